// ZRTracker run under the test's own Xvfb server: a card and scratch configuration folders, a
// loopback listener that stands for the connection test's address, the start of the program and
// the wait for its start page, clicks at window places, the popup player's window.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cardformat/names.h"
#include "desktop/carddata/card_readers.h"
#include "desktop/tracker/marker_file.h"
#include "platform/desktop/drives.h"
#include "platform/desktop/notifier.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/player/gui_harness.h"
#include "tests/support/loopback.h"
#include "tests/support/scoped_env.h"
#include "tests/tools/xshot.h"
#include "tests/tracker/tracker_fixture.h"

namespace tracker_test {

using gui_test::Program;

inline constexpr char kTitle[] = "ZRTracker2ch";
inline constexpr int kPopupWidth = 533;
inline constexpr int kPopupHeight = 450;

// A loopback socket that listens and never answers: enough for the connection test.
class Listener {
  public:
    ~Listener() {
        socket_.Shutdown();
        if (closer_.joinable()) {
            closer_.join();
        }
    }
    uint16_t port() const { return socket_.port(); }
    int fd() const { return socket_.fd(); }

    // From now on every connection is closed at once, before any reply.
    void CloseEveryConnection() {
        closer_ = std::thread([this] {
            for (int c; (c = ::accept(socket_.fd(), nullptr, nullptr)) >= 0;) {
                ::close(c);
            }
        });
    }

  private:
    kxtest::LoopbackListener socket_;
    std::thread closer_;
};

// A loopback port nobody listens on at the moment.
inline uint16_t FreePort() {
    Listener probe;
    return probe.port();
}

// Runs the check until it holds or the limit passes.
template <class Check>
inline bool Eventually(Check check, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// The visible windows of that name; a window that vanishes during the search (the browser makes
// and drops some while it starts) makes the search fail, so it is repeated.
inline std::vector<std::string> WindowsNamed(const std::string &name) {
    std::vector<std::string> windows;
    Eventually([&] {
        windows = gui_test::WaitForWindows(name);
        return !windows.empty();
    });
    return windows;
}

inline xshot::RegionStats ScreenStats(const gui_test::Geometry &window, desktop::Rect region) {
    const auto shot = xshot::CaptureScreen(
        {window.x + region.x, window.y + region.y, region.width, region.height});
    return shot ? xshot::Stats(*shot, shot->bounds()) : xshot::RegionStats{};
}

// The card time of the present local wall-clock time.
inline uint32_t CardNow() {
    const time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return cardformat::build_card_time(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                       local.tm_hour, local.tm_min, local.tm_sec);
}

// The date pickers' text for a card time ("MM/DD/YYYY").
inline std::string PickerDate(uint32_t card_time) {
    const std::tm t = cardformat::break_down(card_time);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    return text;
}

inline bool Click(const gui_test::Geometry &window, int x, int y) {
    return gui_test::Xdotool({"mousemove", "--sync", std::to_string(window.x + x),
                              std::to_string(window.y + y), "click", "1"});
}

// START, and Return on the notice it brings up.
inline void StartAndConfirmTheNotice(const Program &program, const gui_test::Geometry &window) {
    ASSERT_TRUE(Click(window, 689, 42));
    std::optional<std::string> notice;
    ASSERT_TRUE(Eventually([&] {
        for (const auto &w : gui_test::WaitForWindows(kTitle)) {
            const auto g = gui_test::WindowGeometry(w);
            if (g && g->width < 800) {
                notice = w;
            }
        }
        return notice.has_value();
    })) << program.StandardError();
    ASSERT_TRUE(gui_test::Xdotool({"windowfocus", "--sync", *notice}));
    ASSERT_TRUE(gui_test::Xdotool({"key", "Return"}));
}

// The popup player's window when it is up now.
inline std::optional<std::string> Popup() {
    const auto found = gui_test::Run({"xdotool", "search", "--onlyvisible", "--name", "ZRTracker"});
    std::istringstream lines(found.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        const auto g = gui_test::WindowGeometry(line);
        if (g && g->width == kPopupWidth && g->height == kPopupHeight) {
            return line;
        }
    }
    return std::nullopt;
}

class TrackerRun : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::path(KX_ZRTRACKER_PATH).parent_path().string();
        card_.write("_kx.cfg", Settings(95, 0, "12GA3456"));
        UseServerPort(FreePort());
    }

    void UseServerPort(uint16_t port) {
        scratch_.write("config/kx/ZRTracker.ini",
                       "[Tracker]\nConnectionTestAddress=http://127.0.0.1:" +
                           std::to_string(listener_.port()) +
                           "/\nServerPort=" + std::to_string(port) + "\n");
    }

    // A two-camera recording and a GPS log whose route stays at one point, both in the hour
    // before start.
    void WriteCard(uint32_t start) {
        fixtures::FixturePlan plan = fixtures::two_camera_plan(fixtures::Cameras::Dual);
        plan.start_time = start;
        plan.seconds = 20;
        const fixtures::Fixture recording = fixtures::make_recording(plan);
        recording_ = card_.write("data/normal/00000001-rec.kx",
                                 std::string(recording.bytes.begin(), recording.bytes.end()));
        std::vector<GPS> log;
        for (uint32_t t = start; t <= start + 20; ++t) {
            log.push_back(Fix(t, 4000, 37330000, 126580000));
        }
        card_.write("data/gps/00000001.log", Bytes(log));
    }

    std::unique_ptr<Program> Start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {KX_ZRTRACKER_PATH, "--unattended"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<Program>(
            args,
            std::vector<std::string>{
                "KX_DRIVES=" + card_.path().string(), "XDG_CONFIG_HOME=" + (scratch_ / "config"),
                "XDG_DATA_HOME=" + (scratch_ / "data"), "XDG_CACHE_HOME=" + (scratch_ / "cache"),
                "HOME=" + (scratch_ / "home"), "GTK_A11Y=none", "NO_AT_BRIDGE=1",
                "SDL_AUDIODRIVER=dummy", "http_proxy=http://127.0.0.1:9",
                "https_proxy=http://127.0.0.1:9", "no_proxy=127.0.0.1"},
            scratch_ / "stderr.txt", scratch_ / "stdout.txt");
    }

    // The main window once the start page shows on it: its picture's grey text on black below
    // the control rows.
    void WaitForStartPage(const Program &program) {
        const auto windows = WindowsNamed(kTitle);
        ASSERT_FALSE(windows.empty()) << program.StandardError();
        window_id_ = windows[0];
        const auto geometry = gui_test::WindowGeometry(window_id_);
        ASSERT_TRUE(geometry);
        window_ = *geometry;
        ASSERT_TRUE(Eventually([&] {
            const auto page = ScreenStats(window_, {0, 90, window_.width, window_.height - 100});
            return page.non_black_share > 0.001 && page.non_black_share < 0.5;
        })) << program.StandardError();
    }

    // What the core writes into the marker file for this card, period and filter (the card's
    // over-speed value unless one is given); empty when it writes no marker.
    std::string ExpectedMarkerFile(uint32_t from, uint32_t to, uint32_t interval,
                                   std::optional<int> over_speed = std::nullopt) {
        desktop::RecordingNotifier notifier;
        carddata::CardSettings settings;
        carddata::RecordingIndex index;
        carddata::ConfigReaderOptions options;
        const ScopedEnv drives(desktop::kDrivesVariable, card_.path().string());
        options.drives = [] { return desktop::RemovableDrives(); };
        tracker::MarkerRun run;
        if (carddata::ReadDeviceConfig(settings, notifier, &run.over_speed, options) != 1) {
            return {};
        }
        carddata::ReadCard(settings, index);
        carddata::GpsLogLoader loader(notifier, {.folder = [&] { return settings.card_folder; }});
        run.miles = settings.cfg.unitType != 0;
        run.period_start = from;
        run.period_end = to;
        run.interval = interval;
        run.over_speed = over_speed.value_or(run.over_speed);
        std::string expected = "<markers>";
        if (tracker::WriteMarkerXml(run, loader, index, expected) <= 0) {
            return {};
        }
        return expected + "</markers>";
    }

    // Waits until the program's marker file holds the expected text.
    void ExpectMarkerFile(const Program &program, const std::string &expected) {
        const std::string marker_file = std::filesystem::path(folder_) / "kx.xml";
        EXPECT_TRUE(Eventually([&] { return kxtest::read_file(marker_file) == expected; }))
            << kxtest::read_file(marker_file) << "\n"
            << expected << "\n"
            << program.StandardError();
    }

    // The map page centres on the route's one point; a click there opens the popup player,
    // whose window this gives (nullopt when none came up).
    std::optional<std::string> OpenPopupFromTheMap(const Program &program,
                                                   const gui_test::Geometry &window) {
        const int centre_x = window.width / 2;
        const int centre_y = 80 + (window.height - 80) / 2;
        std::optional<std::string> popup;
        EXPECT_TRUE(Eventually(
            [&] {
                Click(window, centre_x, centre_y);
                popup = Popup();
                return popup.has_value();
            },
            30))
            << program.StandardError();
        return popup;
    }

    std::string window_id_;
    gui_test::Geometry window_;
    std::string folder_;
    std::string recording_;
    Listener listener_;
    TempDir card_;
    TempDir scratch_;
};

}  // namespace tracker_test
