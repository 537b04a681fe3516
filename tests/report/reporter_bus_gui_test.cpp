// TripReckoner as the session bus's automation server, on a private bus (tests/report/private_bus)
// and the test's Xvfb server: the registration switches, and a client of ours that starts the
// program by its bus name and holds the object while the user hides the dialog.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "desktop/report/reporter_start.h"
#include "tests/player/gui_harness.h"
#include "tests/report/reporter_card.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/xshot.h"
#include "tests/tracker/tracker_fixture.h"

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

// The process's state letter (R, S, T, Z ...), or 0 when there is no such process.
char ProcessState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return 0;
    }
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// A process that has ended (the bus reaps the programs it starts).
bool ProcessGone(pid_t pid) {
    const char state = ProcessState(pid);
    return state == 0 || state == 'Z';
}

// Holds a process still for the scope: the events sent meanwhile wait in its queues.
class Stopped {
  public:
    explicit Stopped(pid_t pid) : pid_(pid) {
        stopped_ = pid_ > 0 && ::kill(pid_, SIGSTOP) == 0 &&
                   Eventually([&] { return ProcessState(pid_) == 'T'; });
    }
    ~Stopped() {
        if (pid_ > 0) {
            ::kill(pid_, SIGCONT);
        }
    }
    Stopped(const Stopped &) = delete;
    Stopped &operator=(const Stopped &) = delete;
    bool ok() const { return stopped_; }

  private:
    pid_t pid_;
    bool stopped_ = false;
};

// Empty for an answer, else the bus error's name (or the failure's text); takes both.
std::string ErrorName(GVariant *reply, GError *error) {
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
        return ErrorName(reply, error);
    }

    // Sends a call without waiting for its answer; *outcome gets what Call would return once
    // the answer is in (see WaitForAnswers).
    void Send(const char *method, std::optional<std::string> *outcome) {
        g_dbus_connection_call(
            connection_, report::kBusName, report::kObjectPath, report::kApplicationInterface,
            method, nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
            [](GObject *source, GAsyncResult *result, gpointer out) {
                GError *error = nullptr;
                GVariant *reply =
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                *static_cast<std::optional<std::string> *>(out) = ErrorName(reply, error);
            },
            outcome);
    }

    // Runs the answers of Send in until the condition holds (at most 30 s).
    template <class Condition>
    static bool WaitForAnswers(Condition done) {
        return Eventually(
            [&] {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                return done();
            },
            30);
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

    int RunSwitch(const std::string &word, const std::string &program_path = KX_TRIPRECKONER_PATH) {
        Program program({program_path, word}, {}, scratch_ / "switch.txt");
        const auto status = program.WaitExit(30);
        EXPECT_TRUE(status) << word << " did not end";
        return status.value_or(-1);
    }

    // The program as a copy of its own in a folder of the given name.
    std::string ProgramInFolder(const std::string &folder) {
        const std::filesystem::path place = scratch_.path() / "programs" / folder;
        std::filesystem::create_directories(place);
        const std::filesystem::path program = place / "TripReckoner";
        std::error_code ec;
        std::filesystem::create_hard_link(KX_TRIPRECKONER_PATH, program, ec);
        if (ec) {
            std::filesystem::copy_file(KX_TRIPRECKONER_PATH, program);
        }
        return program.string();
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

// The command the bus would run for the service file: its Exec value read as a desktop-entry
// value, then split as the bus splits it.
std::vector<std::string> ServiceCommand(const std::string &text) {
    std::vector<std::string> words;
    GKeyFile *file = g_key_file_new();
    if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
        gchar *exec = g_key_file_get_string(file, "D-BUS Service", "Exec", nullptr);
        gchar **argv = nullptr;
        if (exec != nullptr && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
            for (gchar **word = argv; *word != nullptr; ++word) {
                words.emplace_back(*word);
            }
        }
        g_strfreev(argv);
        g_free(exec);
    }
    g_key_file_free(file);
    return words;
}

TEST_F(ReporterBus, RegserverFromAFolderOfAnyTextNameWritesTheExactPathOrRefuses) {
    const std::string service = report::ServiceFilePath();
    struct Case {
        const char *what;
        std::string folder;
        bool held;
    };
    const Case cases[] = {
        {"plain", "kx-1.0_bin", true},
        {"blank", "my programs", true},
        {"quote", "it's", true},
        {"double quote", "say \"hi\"", true},
        {"backslash", "back\\slash\\n", true},
        {"line break", "two\nlines", true},
        {"tab and carriage return", "a\tb\rc", true},
        {"shell characters", "$HOME `id` #x ;&|<>*?~", true},
        {"desktop-entry escapes", "\\s\\t=[x]", true},
        {"not ASCII", "카드 Überblick", true},
        {"not UTF-8", "card\xff\xfe", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(service);
        const std::string program = ProgramInFolder(c.folder);
        if (c.held) {
            EXPECT_EQ(RunSwitch("/Regserver", program), 0);
            EXPECT_EQ(ServiceCommand(kxtest::read_file(service)),
                      (std::vector<std::string>{program, "/Embedding"}));
        } else {
            EXPECT_EQ(RunSwitch("/Regserver", program), 1);
            EXPECT_FALSE(std::filesystem::exists(service));
            EXPECT_NE(kxtest::read_file(scratch_ / "switch.txt").find("is not UTF-8 text"),
                      std::string::npos)
                << kxtest::read_file(scratch_ / "switch.txt");
        }
        EXPECT_FALSE(VisibleWindow());
    }
    EXPECT_EQ(RunSwitch("/Unregserver"), 0);
}

TEST_F(ReporterBus, TheBusStartsTheProgramFromAFolderWithQuotesBackslashesAndALineBreak) {
    const std::string program = ProgramInFolder("it's a \"back\\slash\"\nfolder");
    ASSERT_EQ(RunSwitch("/Regserver", program), 0);
    BusClient client;
    ASSERT_EQ(client.Call("Hold"), "") << "the bus starts the program by its name";
    const pid_t pid = client.Owner();
    ASSERT_NE(pid, 0);
    std::error_code ec;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string(),
              program);
    HideWithEscape(client, pid);
    EXPECT_EQ(client.Call("Release"), "");
    EXPECT_TRUE(Eventually([&] { return ProcessGone(pid); })) << "the program ends";
    EXPECT_EQ(RunSwitch("/Unregserver"), 0);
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

TEST_F(ReporterBus, AHoldAfterTheProgramDecidedToEndIsRefusedAndTheNextCallStartsANewOne) {
    ASSERT_EQ(RunSwitch("/Regserver"), 0);
    BusClient client;
    ASSERT_EQ(client.Call("Hold"), "");
    const pid_t first = client.Owner();
    ASSERT_NE(first, 0);
    HideWithEscape(client, first);
    // The last Release ends the hidden program; a Hold right behind it, sent before the Release
    // is answered, reaches a program that has already decided to end. The bus hands a call to
    // whoever owns the name when the call arrives, so the program is held still until both calls
    // are in its queue: else the Hold may come after the name was given up and start a new one.
    std::optional<std::string> released;
    std::optional<std::string> held;
    {
        Stopped stopped(first);
        ASSERT_TRUE(stopped.ok());
        client.Send("Release", &released);
        client.Send("Hold", &held);
        // The bus takes this connection's calls in order: both went to the first program.
        EXPECT_EQ(client.Owner(), first);
    }
    ASSERT_TRUE(BusClient::WaitForAnswers([&] { return released && held; }));
    EXPECT_EQ(*released, "");
    EXPECT_NE(*held, "") << "a program that ends never accepts a hold";
    EXPECT_TRUE(Eventually([&] { return ProcessGone(first); })) << "the program ends";
    // Called again, the bus starts a new instance, which holds.
    ASSERT_EQ(client.Call("Hold"), "");
    const pid_t second = client.Owner();
    ASSERT_NE(second, 0);
    EXPECT_NE(second, first);
    HideWithEscape(client, second);
    EXPECT_EQ(client.Call("Release"), "");
    EXPECT_TRUE(Eventually([&] { return ProcessGone(second); }));
    EXPECT_EQ(RunSwitch("/Unregserver"), 0);
}

// The share of the window's width that its progress bar shows filled (the bar lies along the
// bottom; its fill is clearly more blue than red, as the theme draws it).
double ShownProgress(const std::string &window) {
    const auto g = gui_test::WindowGeometry(window);
    if (!g || g->width <= 0) {
        return 0;
    }
    constexpr int kBand = 40;
    const auto shot = xshot::CaptureScreen({g->x, g->y + g->height - kBand, g->width, kBand});
    if (!shot) {
        return 0;
    }
    int filled = 0;
    for (int x = 0; x < shot->width(); ++x) {
        for (int y = 0; y < shot->height(); ++y) {
            const auto c = shot->pixel(x, y);
            if (c.b > c.r + 60) {
                ++filled;
                break;
            }
        }
    }
    return static_cast<double>(filled) / shot->width();
}

// The name of the card's n-th GPS log.
std::string LogName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "%08d.log", n);
    return name;
}

// The files of a folder that some process opened, as the system reports each opening.
class FileOpens {
  public:
    explicit FileOpens(const std::string &folder) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (fd_ >= 0) {
            ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
        }
    }
    ~FileOpens() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileOpens(const FileOpens &) = delete;
    FileOpens &operator=(const FileOpens &) = delete;

    // Waits until the file was opened (the limit is a hang check).
    bool WaitFor(const std::string &name, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!Seen(name)) {
            if (fd_ < 0 || std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            pollfd ready{fd_, POLLIN, 0};
            ::poll(&ready, 1, 100);
        }
        return true;
    }

    // Whether the file was opened so far.
    bool Seen(const std::string &name) {
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; fd_ >= 0 && (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (const char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->len > 0) {
                    seen_.insert(event->name);
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        return seen_.count(name) > 0;
    }

  private:
    int fd_;
    std::set<std::string> seen_;
};

TEST_F(ReporterBus, AReleaseDuringARunEndsTheProgramOnlyOnceTheWorksheetIsWhole) {
    // A card of many logs, one record each, 61 s apart: one row per log.
    constexpr int kLogs = 1000;
    kxtest::TempDir card;
    card.write("_kx.cfg", report_test::CardSettings("12GA3456"));
    for (int i = 0; i < kLogs; ++i) {
        card.write("data/gps/" + LogName(i + 1),
                   tracker_test::Bytes({tracker_test::Fix(tracker_test::At(10, 0, 30) + 61 * i)}));
    }
    // The desktop's opener of the finished worksheet, which does nothing here.
    const std::string opener = scratch_.write("bin/xdg-open", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const std::string output = scratch_ / "report.xls";
    // The program's opening of each log, as the system reports it.
    FileOpens opens(card / "data/gps");
    // 14 December 00:00 to 23:59 on the PC (UTC) is 09:00 to 08:59 the next day on the card.
    Program program({KX_TRIPRECKONER_PATH, report::kEmbeddingSwitch, "--report", "2026-12-14 00:00",
                     "2026-12-14 23:59", output},
                    {"KX_DRIVES=" + card.path().string(), "TZ=UTC0",
                     "PATH=" + (scratch_ / "bin") + ":" + std::getenv("PATH")},
                    scratch_ / "stderr.txt", scratch_ / "stdout.txt");
    ASSERT_TRUE(program.started());
    BusClient client;

    // The run is under way: it opens the 200th log. The program is held still while a client
    // holds the object, the close button is pressed and the client releases the object, so
    // all of these reach it with most of the logs still to read.
    ASSERT_TRUE(opens.WaitFor(LogName(200), 60)) << "the run did not start";
    pid_t pid = 0;
    ASSERT_TRUE(Eventually([&] { return (pid = client.Owner()) != 0; })) << "no bus name";
    std::optional<std::string> held;
    std::optional<std::string> released;
    std::string window;
    {
        Stopped stopped(pid);
        ASSERT_TRUE(stopped.ok());
        const auto windows = gui_test::WaitForWindows(kWindowName);
        ASSERT_EQ(windows.size(), 1u);
        window = windows.front();
        // The screen shows the bar partly drawn.
        const double shown = ShownProgress(window);
        EXPECT_GT(shown, 0.02);
        EXPECT_LT(shown, 0.6);
        client.Send("Hold", &held);
        ASSERT_TRUE(xshot::CloseWindow(std::stoul(window)));
        client.Send("Release", &released);
        // The bus takes this connection's calls in order: both went to the program.
        EXPECT_EQ(client.Owner(), pid);
    }
    ASSERT_TRUE(BusClient::WaitForAnswers([&] { return held && released; }));
    EXPECT_EQ(*held, "");
    EXPECT_EQ(*released, "");
    {
        // All three were taken in, and the dialog is on the screen and the program keeps its bus
        // name: it has not decided to end.
        Stopped stopped(pid);
        ASSERT_TRUE(stopped.ok());
        EXPECT_TRUE(VisibleWindow()) << "the dialog left the screen during the run";
        EXPECT_EQ(client.Owner(), pid) << "the program gave up its name during the run";
        // This check was made during the run: the last log was not opened yet.
        EXPECT_FALSE(opens.Seen(LogName(kLogs)));
    }

    // The run went on to its end: the whole worksheet, then the program ended.
    EXPECT_EQ(program.WaitExit(120), 0) << program.StandardError();
    EXPECT_EQ(program.StandardOutput(),
              "rows: " + std::to_string(kLogs) + "\nreport: " + output + "\n");
    const auto cells = gui_test::Run(
        {"/usr/bin/python3", std::string(KX_REPORT_SCRIPTS) + "/xls_cells.py", output});
    ASSERT_TRUE(cells);
    EXPECT_NE(cells->find("1,0 text 2026-12-14\n1,1 text 10:00\n"), std::string::npos) << *cells;
    const std::string last = std::to_string(kLogs);
    EXPECT_NE(cells->find(last + ",0 text 2026-12-15\n" + last + ",1 text 02:56\n"),
              std::string::npos)
        << *cells;
    EXPECT_NE(cells->find(last + ",7 text 12GA3456\n"), std::string::npos) << *cells;
    EXPECT_EQ(cells->find(std::to_string(kLogs + 1) + ",0"), std::string::npos) << *cells;
}

}  // namespace
