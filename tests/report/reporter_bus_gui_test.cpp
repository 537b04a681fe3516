// TripReckoner as the session bus's automation server, on a private bus (tests/report/private_bus)
// and the test's Xvfb server: the registration switches, and a client of ours that starts the
// program by its bus name and holds the object while the user hides the dialog.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/report/reporter_start.h"
#include "tests/player/gui_harness.h"
#include "tests/support/temp_dir.h"

namespace {

using gui_test::Program;

constexpr char kWindowName[] = "TripReckoner";

template <class Condition>
bool Eventually(Condition done, int seconds = 15) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool VisibleWindow() {
    return gui_test::Run({"xdotool", "search", "--onlyvisible", "--name", kWindowName}).has_value();
}

// A process that has ended (the bus reaps the programs it starts).
bool ProcessGone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return true;
    }
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A client connection of its own to the session bus: closing it is the client vanishing.
class BusClient {
  public:
    BusClient() {
        GError *error = nullptr;
        gchar *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address != nullptr) {
            connection_ = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        if (error != nullptr) {
            ADD_FAILURE() << "no session bus: " << error->message;
            g_error_free(error);
        }
    }
    ~BusClient() { Close(); }

    // Calls a method of the application's interface, starting the program when needed; the
    // bus error's name, or empty on success.
    std::string Call(const char *method) {
        GError *error = nullptr;
        GVariant *reply = g_dbus_connection_call_sync(
            connection_, report::kBusName, report::kObjectPath, report::kApplicationInterface,
            method, nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
        if (reply != nullptr) {
            g_variant_unref(reply);
            return {};
        }
        gchar *name = g_dbus_error_get_remote_error(error);
        std::string out = name != nullptr ? name : error->message;
        g_free(name);
        g_error_free(error);
        return out;
    }

    // The process that owns the application's bus name, or 0.
    pid_t Owner() {
        GVariant *reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", report::kBusName),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply == nullptr) {
            return 0;
        }
        guint32 pid = 0;
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
        return static_cast<pid_t>(pid);
    }

    void Close() {
        if (connection_ != nullptr) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
            connection_ = nullptr;
        }
    }

  private:
    GDBusConnection *connection_ = nullptr;
};

class ReporterBus : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *data = std::getenv("XDG_DATA_HOME");
        ASSERT_TRUE(data != nullptr && std::string(data).find("kx-bus.") != std::string::npos)
            << "runs only on the private bus of tests/report/private_bus";
    }

    int RunSwitch(const std::string &word) {
        Program program({KX_TRIPRECKONER_PATH, word}, {}, scratch_ / "switch.txt");
        const auto status = program.WaitExit(30);
        EXPECT_TRUE(status) << word << " did not end";
        return status.value_or(-1);
    }

    // The dialog of a program the bus started, hidden with Escape; the process stays.
    void HideWithEscape(BusClient &client, pid_t pid) {
        const auto windows = gui_test::WaitForWindows(kWindowName);
        ASSERT_EQ(windows.size(), 1u);
        ASSERT_TRUE(gui_test::Xdotool({"windowfocus", "--sync", windows.front()}));
        ASSERT_TRUE(gui_test::Xdotool({"key", "Escape"}));
        ASSERT_TRUE(Eventually([] { return !VisibleWindow(); })) << "Escape hides the dialog";
        // A call that the program answers shows it is still there.
        EXPECT_EQ(client.Call("Hold"), "");
        EXPECT_EQ(client.Call("Release"), "");
        EXPECT_FALSE(ProcessGone(pid));
    }

    kxtest::TempDir scratch_;
};

TEST_F(ReporterBus, RegserverWritesTheServiceFileWithoutAWindowAndUnregserverRemovesIt) {
    const std::string service = report::ServiceFilePath();
    ASSERT_FALSE(std::filesystem::exists(service));
    EXPECT_EQ(RunSwitch("/Regserver"), 0);
    EXPECT_EQ(kxtest::read_file(service), report::ServiceFileText(KX_TRIPRECKONER_PATH));
    EXPECT_FALSE(VisibleWindow());
    EXPECT_EQ(RunSwitch("-Unregserver"), 0);
    EXPECT_FALSE(std::filesystem::exists(service));
}

TEST_F(ReporterBus, WithoutASessionBusAnAutomationStartSaysSoAndEnds) {
    for (const char *word : {"/Embedding", "-Automation"}) {
        Program program(
            {"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (scratch_ / "none"),
             KX_TRIPRECKONER_PATH, word, "--unattended"},
            {}, scratch_ / "stderr.txt");
        EXPECT_EQ(program.WaitExit(30), 1) << word;
        EXPECT_NE(program.StandardError().find("OLE initialization failed.  Make sure that the OLE "
                                               "libraries are the correct version."),
                  std::string::npos)
            << program.StandardError();
    }
}

TEST_F(ReporterBus, AHeldObjectKeepsTheHiddenProgramUntilReleasedOrItsHolderVanishes) {
    ASSERT_EQ(RunSwitch("/Regserver"), 0);
    for (const bool release : {true, false}) {
        SCOPED_TRACE(release ? "Release" : "holder vanishes");
        BusClient client;
        ASSERT_EQ(client.Call("Hold"), "") << "the bus starts the program by its name";
        const pid_t pid = client.Owner();
        ASSERT_NE(pid, 0);
        {
            BusClient stranger;
            EXPECT_EQ(stranger.Call("Release"), "KXReporter.Error.NotHeld");
        }
        HideWithEscape(client, pid);
        if (release) {
            EXPECT_EQ(client.Call("Release"), "");
        } else {
            client.Close();
        }
        EXPECT_TRUE(Eventually([&] { return ProcessGone(pid); })) << "the program ends";
    }
    EXPECT_EQ(RunSwitch("/Unregserver"), 0);
}

}  // namespace
