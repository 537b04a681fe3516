// ZRTracker as a user meets it, under the test's own Xvfb server: the start page, START with its
// notice and the marker file it writes, a click on a marker that opens the popup player, a
// marker whose recording is gone, and the placeholders the exit leaves. The browser reaches only
// loopback addresses: a dead proxy stands for every other one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

#include "cardformat/byte_reader.h"
#include "cardformat/names.h"
#include "desktop/tracker/card_readers.h"
#include "desktop/tracker/http_server.h"
#include "desktop/tracker/marker_file.h"
#include "desktop/tracker/tracker_settings.h"
#include "platform/desktop/connection.h"
#include "platform/desktop/drives.h"
#include "platform/desktop/notifier.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/player/gui_harness.h"
#include "tests/tools/xshot.h"
#include "tests/tracker/tracker_fixture.h"
#include "tests/tracker/tracker_run.h"

namespace {

using gui_test::Program;
using namespace tracker_test;
namespace fs = std::filesystem;
using kxtest::read_file;

TEST_F(TrackerRun, StartPageShowsAndTheExitWritesThePlaceholders) {
    auto program = Start();
    ASSERT_TRUE(program->started());
    ASSERT_NO_FATAL_FAILURE(WaitForStartPage(*program));
    const gui_test::Geometry *window = &window_;
    if (const auto shot =
            xshot::CaptureScreen({window->x, window->y, window->width, window->height})) {
        shot->write_png(scratch_ / "start.png");
        std::error_code ignored;
        fs::copy_file(scratch_ / "start.png", fs::path(folder_) / "start-test.png",
                      fs::copy_options::overwrite_existing, ignored);
    }
    const std::string page = read_file(fs::path(folder_) / "kx.html");
    EXPECT_NE(page.find("After setting [Tracking Period]"), std::string::npos);

    ASSERT_TRUE(xshot::CloseWindow(std::stoul(window_id_)));
    EXPECT_EQ(program->WaitExit(), 0) << program->StandardError();
    const auto settings = tracker::LoadTrackerSettings(
        desktop::ProgramSettings::AtPath(scratch_ / "config/kx/ZRTracker.ini"));
    EXPECT_EQ(read_file(fs::path(folder_) / "kx.html"),
              tracker::StartPageText(settings.picture_address, true));
    EXPECT_EQ(read_file(fs::path(folder_) / "kx.xml"), tracker::http::kMarkerPlaceholder);
}

// A period from a day before to now, interval 30 s, START and Return on the notice; the map
// page with the route's markers, a click on them plays the recording in the popup, and a marker
// whose recording was removed only says so.
TEST_F(TrackerRun, StartWritesTheMarkerFileAndAMarkerClickPlaysItsRecording) {
    const uint32_t now = CardNow();
    WriteCard(now - 2400);
    auto program = Start();
    ASSERT_TRUE(program->started());
    ASSERT_NO_FATAL_FAILURE(WaitForStartPage(*program));
    const gui_test::Geometry *window = &window_;

    // Start date: a day before (typed into the picker's text); interval: one item up.
    ASSERT_TRUE(Click(*window, 100, 49));
    ASSERT_TRUE(gui_test::Xdotool({"key", "ctrl+a"}));
    ASSERT_TRUE(gui_test::Xdotool({"type", "--delay", "20", PickerDate(now - 86400)}));
    ASSERT_TRUE(gui_test::Xdotool({"key", "Tab"}));
    ASSERT_TRUE(Click(*window, 940, 49));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(gui_test::Xdotool({"key", "Up"}));
    ASSERT_TRUE(gui_test::Xdotool({"key", "Return"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(Click(*window, 689, 42));

    std::optional<std::string> notice;
    ASSERT_TRUE(Eventually([&] {
        for (const auto &w : gui_test::WaitForWindows(kTitle)) {
            const auto g = gui_test::WindowGeometry(w);
            if (g && g->width < 800) {
                notice = w;
            }
        }
        return notice.has_value();
    })) << program->StandardError();
    ASSERT_TRUE(gui_test::Xdotool({"windowfocus", "--sync", *notice}));
    ASSERT_TRUE(gui_test::Xdotool({"key", "Return"}));

    // What the core writes for this card and period.
    desktop::RecordingNotifier notifier;
    tracker::CardSettings settings;
    tracker::RecordingIndex index;
    tracker::ConfigReaderOptions options;
    const ScopedEnv drives(desktop::kDrivesVariable, card_.path().string());
    options.drives = [] { return desktop::RemovableDrives(); };
    tracker::MarkerRun run;
    ASSERT_EQ(tracker::ReadDeviceConfig(settings, notifier, &run.over_speed, options), 1);
    tracker::ReadCard(settings, index);
    tracker::GpsLogLoader loader(notifier, {.folder = [&] { return settings.card_folder; }});
    run.period_start = now - 86400 + 3600;
    run.period_end = now;
    run.interval = 30;
    std::string expected = "<markers>";
    ASSERT_GT(tracker::WriteMarkerXml(run, loader, index, expected), 0);
    expected += "</markers>";
    const std::string marker_file = fs::path(folder_) / "kx.xml";
    EXPECT_TRUE(Eventually([&] { return read_file(marker_file) == expected; }))
        << read_file(marker_file) << "\n"
        << expected << "\n"
        << program->StandardError();

    // The map page centres on the route's one point; a click there opens the popup.
    const int centre_x = window->width / 2;
    const int centre_y = 80 + (window->height - 80) / 2;
    std::optional<std::string> popup;
    ASSERT_TRUE(Eventually(
        [&] {
            Click(*window, centre_x, centre_y);
            popup = Popup();
            return popup.has_value();
        },
        30))
        << program->StandardError();
    const auto shown = gui_test::WindowGeometry(*popup);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(Eventually([&] {
        return ScreenStats(*shown, {26, 28, 480, 352}).non_black_share > 0.5;
    })) << program->StandardError();
    if (const auto shot =
            xshot::CaptureScreen({window->x, window->y, window->width, window->height})) {
        std::error_code ignored;
        shot->write_png(scratch_ / "popup.png");
        fs::copy_file(scratch_ / "popup.png", fs::path(folder_) / "popup-test.png",
                      fs::copy_options::overwrite_existing, ignored);
    }
    const desktop::Rect status{shown->x + 10, shown->y + kPopupHeight - 38, 170, 35};
    const auto first = xshot::CaptureScreen(status);
    ASSERT_TRUE(first);
    EXPECT_TRUE(Eventually([&] {
        const auto later = xshot::CaptureScreen(status);
        if (!later) {
            return false;
        }
        for (int y = 0; y < later->height(); ++y) {
            for (int x = 0; x < later->width(); ++x) {
                if (later->pixel(x, y) != first->pixel(x, y)) {
                    return true;
                }
            }
        }
        return false;
    }));
    // The close button; the map stays.
    ASSERT_TRUE(Click(*shown, kPopupWidth - 17, 14));
    ASSERT_TRUE(Eventually([&] { return !Popup(); }));

    fs::remove(recording_);
    Click(*window, centre_x, centre_y);
    EXPECT_TRUE(Eventually([&] {
        return program->StandardError().find("KX File Loading fail") != std::string::npos;
    }));
    EXPECT_TRUE(Eventually([&] { return !Popup(); }));
    ASSERT_TRUE(xshot::CloseWindow(std::stoul(window_id_)));
    EXPECT_EQ(program->WaitExit(), 0) << program->StandardError();
}

// The unattended marker run: the count and the file on standard output, the file kept before
// the exit replaces it; a period without GPS data ends with the core's message and status 1.
TEST_F(TrackerRun, MarkerRunPrintsTheCountKeepsTheFileAndEnds) {
    const uint32_t start = At(10, 0);
    WriteCard(start);
    const std::string kept = scratch_ / "kept.xml";
    auto program = Start({"--markers", "2026-12-14 09:59", "2026-12-14 10:01", "--keep", kept});
    ASSERT_EQ(program->WaitExit(60), 0) << program->StandardError();
    const std::string marker_file = (fs::path(folder_) / "kx.xml").string();
    EXPECT_EQ(program->StandardOutput(), "markers: 1\nmarker file: " + marker_file + "\n");
    EXPECT_NE(read_file(kept).find("<marker findex=\"" + recording_ + "\""), std::string::npos)
        << read_file(kept);
    EXPECT_EQ(read_file(marker_file), tracker::http::kMarkerPlaceholder);

    auto empty = Start({"--markers", "2026-12-15 09:59", "2026-12-15 10:01"});
    ASSERT_EQ(empty->WaitExit(60), 1) << empty->StandardError();
    EXPECT_EQ(empty->StandardOutput(), "");
    EXPECT_NE(empty->StandardError().find("No GPS Data found in the selected period."),
              std::string::npos)
        << empty->StandardError();
}

// A server port another program holds: the notice, then on without a map; the map page's
// failed load ends the unattended run at once (the failed navigation ends the busy state too).
TEST_F(TrackerRun, WithoutItsServerTheProgramSaysSoAndGoesOnWithoutAMap) {
    WriteCard(At(10, 0));
    Listener taken;
    taken.CloseEveryConnection();
    UseServerPort(taken.port());
    auto program = Start({"--markers", "2026-12-14 09:59", "2026-12-14 10:01"});
    ASSERT_EQ(program->WaitExit(60), 1) << program->StandardError();
    const std::string errors = program->StandardError();
    EXPECT_NE(errors.find("The local map server could not be started."), std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("The map page did not load."), std::string::npos) << errors;
    EXPECT_EQ(program->StandardOutput(), "");
}

}  // namespace
