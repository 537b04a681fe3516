// ZRTracker as a user meets it, under the test's own Xvfb server: the start page, START with its
// notice and the marker file it writes, a click on a marker that opens the popup player, a
// marker whose recording is gone, the placeholders the exit leaves, and the right-click menu. The
// browser reaches only loopback addresses: a dead proxy stands for every other one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <ostream>
#include <regex>
#include <sstream>
#include <thread>

#include "cardformat/byte_reader.h"
#include "cardformat/names.h"
#include "desktop/carddata/card_readers.h"
#include "desktop/tracker/http_server.h"
#include "desktop/tracker/marker_file.h"
#include "desktop/tracker/tracker_settings.h"
#include "platform/desktop/connection.h"
#include "platform/desktop/drives.h"
#include "platform/desktop/notifier.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/player/gui_harness.h"
#include "tests/support/loopback.h"
#include "tests/support/same_pixels.h"
#include "tests/tools/xshot.h"
#include "tests/tracker/tracker_fixture.h"
#include "tests/tracker/tracker_run.h"

namespace {

using gui_test::Program;
using namespace tracker_test;
namespace fs = std::filesystem;
using kxtest::read_file;

// The popup's picture window, and in it the two-camera layout's places at its width (478 x 358
// drawn one pixel in): the front and rear frames and the caption line above them.
constexpr desktop::Rect kPopupPicture{26, 22, 480, 360};
constexpr int kFrontLeft = 1 + 1, kFrontRight = 1 + 478 * 367 / 640;
constexpr int kRearLeft = 1 + 478 * 370 / 640;
constexpr int kCaptionTop = 1 + 358 / 4 - 1 - 35, kCaptionHeight = 25;

// Where a colour's pixels lie in a shot: the bounding box of those that pass the test.
template <class Test>
desktop::Rect InkOf(const desktop::Canvas &shot, Test ink) {
    int left = shot.width(), top = shot.height(), right = -1, bottom = -1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (ink(shot.pixel(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? desktop::Rect{} : desktop::Rect::edges(left, top, right + 1, bottom + 1);
}

// The popup playing a two-camera recording: the front caption shows whole inside its frame and
// the rear one starts at its own frame, so the two stay apart; the text line along the
// picture's bottom shows whole, above the window's edge.
void ExpectCaptionsApartAndTheTextLineWhole(const gui_test::Geometry &popup) {
    const auto picture = xshot::CaptureScreen({popup.x + kPopupPicture.x, popup.y + kPopupPicture.y,
                                               kPopupPicture.width, kPopupPicture.height});
    ASSERT_TRUE(picture);
    const auto yellow = [](desktop::Colour c) { return c.r > 150 && c.g > 130 && c.b < 100; };
    const auto captions = [&](int left, int right) {
        desktop::Canvas band(right - left, kCaptionHeight);
        band.blit(*picture, {left, kCaptionTop, right - left, kCaptionHeight}, band.bounds());
        return InkOf(band, yellow);
    };
    const desktop::Rect front = captions(kFrontLeft, kFrontRight);
    const desktop::Rect rear = captions(kRearLeft, kPopupPicture.width);
    const desktop::Rect between = captions(kFrontRight - 6, kRearLeft);
    EXPECT_FALSE(front.empty());
    EXPECT_FALSE(rear.empty());
    // Whole: a margin of the caption's black line on either side inside the frame.
    EXPECT_GE(front.x, 4) << front.x << " " << front.width;
    EXPECT_LE(front.right(), kFrontRight - kFrontLeft - 4) << front.x << " " << front.width;
    EXPECT_TRUE(between.empty()) << "caption ink between the frames at " << between.x;

    const desktop::Rect bottom_band{0, kPopupPicture.height - 16, kPopupPicture.width, 16};
    desktop::Canvas band(bottom_band.width, bottom_band.height);
    band.blit(*picture, bottom_band, band.bounds());
    const desktop::Rect text =
        InkOf(band, [](desktop::Colour c) { return c.r > 200 && c.g > 200 && c.b > 200; });
    ASSERT_FALSE(text.empty());
    // Digits of the line's 9-pixel font are six rows high; the window's last row stays black.
    EXPECT_GE(text.height, 6);
    EXPECT_LE(text.bottom(), bottom_band.height - 1);
}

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

// The right-click menu on the window's free area, dismissed by Esc and then used for the About
// box: the start page shows again where the menu and the box covered it.
TEST_F(TrackerRun, RightClickMenuLeavesNoHoleWhereItWas) {
    auto program = Start();
    ASSERT_TRUE(program->started());
    ASSERT_NO_FATAL_FAILURE(WaitForStartPage(*program));
    // Inside the first group box, left of its controls; the menu opens down and to the right,
    // over the top of the browser.
    const desktop::Point at{10, 70};
    const desktop::Rect covered{window_.x + at.x, window_.y + 80, 240, 60};
    const auto shot = [&] {
        auto picture = xshot::CaptureScreen(covered);
        return picture ? std::move(*picture) : desktop::Canvas();
    };
    const desktop::Canvas before = shot();
    ASSERT_TRUE(before.valid());
    ASSERT_TRUE(gui_test::Xdotool({"mousemove", "--sync", std::to_string(window_.x + at.x),
                                   std::to_string(window_.y + at.y), "click", "3"}));
    ASSERT_TRUE(Eventually([&] { return !kxtest::SamePixels(before, shot()); }, 10)) << "no menu";
    ASSERT_TRUE(gui_test::Xdotool({"key", "Escape"}));
    EXPECT_TRUE(Eventually([&] { return kxtest::SamePixels(before, shot()); }, 10))
        << "the place of the menu was not repainted";

    // Its item opens the About box; once that is confirmed, neither the menu's place nor the
    // box's shows a hole.
    const desktop::Rect browser{window_.x, window_.y + 80, window_.width, window_.height - 80};
    const auto page = [&] {
        auto picture = xshot::CaptureScreen(browser);
        return picture ? std::move(*picture) : desktop::Canvas();
    };
    const desktop::Canvas page_before = page();
    // A few pixels beside the first place (a move to where the pointer is would never end).
    const desktop::Point again{at.x + 4, at.y};
    ASSERT_TRUE(gui_test::Xdotool({"mousemove", "--sync", std::to_string(window_.x + again.x),
                                   std::to_string(window_.y + again.y), "click", "3"}));
    ASSERT_TRUE(Eventually([&] { return !kxtest::SamePixels(before, shot()); }, 10)) << "no menu";
    // The one item, just below the pointer.
    ASSERT_TRUE(gui_test::Xdotool({"mousemove", "--sync", std::to_string(window_.x + again.x + 40),
                                   std::to_string(window_.y + again.y + 16), "click", "1"}));
    const auto about = WindowsNamed("ZRTracker2ch Information");
    ASSERT_EQ(about.size(), 1u) << program->StandardError();
    ASSERT_TRUE(gui_test::Xdotool({"windowfocus", "--sync", about.front()}));
    ASSERT_TRUE(gui_test::Xdotool({"key", "Return"}));
    EXPECT_TRUE(Eventually([&] { return kxtest::SamePixels(page_before, page()); }, 10))
        << "the places of the menu and the box were not repainted";

    ASSERT_TRUE(xshot::CloseWindow(std::stoul(window_id_)));
    EXPECT_EQ(program->WaitExit(), 0) << program->StandardError();
}

// The start date a day before now, typed into the picker's text, and the interval list moved by
// that many items (up when negative) and closed with Return.
void PickStartDateAndInterval(const gui_test::Geometry &window, uint32_t now, int interval_keys) {
    ASSERT_TRUE(Click(window, 100, 49));
    ASSERT_TRUE(gui_test::Xdotool({"key", "ctrl+a"}));
    ASSERT_TRUE(gui_test::Xdotool({"type", "--delay", "20", PickerDate(now - 86400)}));
    ASSERT_TRUE(gui_test::Xdotool({"key", "Tab"}));
    ASSERT_TRUE(Click(window, 940, 49));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < std::abs(interval_keys); ++i) {
        ASSERT_TRUE(gui_test::Xdotool({"key", interval_keys < 0 ? "Up" : "Down"}));
    }
    ASSERT_TRUE(gui_test::Xdotool({"key", "Return"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
    ASSERT_NO_FATAL_FAILURE(PickStartDateAndInterval(*window, now, -1));
    ASSERT_NO_FATAL_FAILURE(StartAndConfirmTheNotice(*program, *window));

    const std::string expected = ExpectedMarkerFile(now - 86400 + 3600, now, 30);
    ASSERT_FALSE(expected.empty());
    ExpectMarkerFile(*program, expected);

    // The map page centres on the route's one point; a click there opens the popup.
    const std::optional<std::string> popup = OpenPopupFromTheMap(*program, *window);
    ASSERT_TRUE(popup);
    const auto shown = gui_test::WindowGeometry(*popup);
    ASSERT_TRUE(shown);
    const desktop::Rect front{kPopupPicture.x + kFrontLeft + 4, kPopupPicture.y + 100,
                              kFrontRight - kFrontLeft - 8, 100};
    EXPECT_TRUE(Eventually([&] { return ScreenStats(*shown, front).non_black_share > 0.5; }))
        << program->StandardError();
    ExpectCaptionsApartAndTheTextLineWhole(*shown);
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
    Click(*window, window->width / 2, 80 + (window->height - 80) / 2);
    EXPECT_TRUE(Eventually([&] {
        return program->StandardError().find("KX File Loading fail") != std::string::npos;
    }));
    EXPECT_TRUE(Eventually([&] { return !Popup(); }));
    ASSERT_TRUE(xshot::CloseWindow(std::stoul(window_id_)));
    EXPECT_EQ(program->WaitExit(), 0) << program->StandardError();
}

// The markers a marker file gives the map page, by the colour the page draws them in: red for a
// speed over the first label's over-speed value, blue for the rest.
struct MarkerColours {
    int normal = 0;
    int fast = 0;
    bool operator==(const MarkerColours &) const = default;
};

std::ostream &operator<<(std::ostream &out, const MarkerColours &c) {
    return out << c.normal << " blue, " << c.fast << " red";
}

MarkerColours MarkersOfFile(const std::string &xml) {
    std::smatch limit;
    const bool limited = std::regex_search(xml, limit, std::regex("lspeed=\"(-?\\d+)\""));
    MarkerColours colours;
    const std::regex speed("<marker [^>]*\\bspeed=\"(\\d+)\"");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), speed);
         it != std::sregex_iterator(); ++it) {
        const bool fast = limited && std::stoi((*it)[1]) > std::stoi(limit[1]);
        ++(fast ? colours.fast : colours.normal);
    }
    return colours;
}

// The markers the map page shows in a screen picture of it: round patches of the markers' blue
// or red fill, told apart from the lighter blue of the route line beneath them. A patch smaller
// than a marker's fill (an edge, a glyph) is not one.
MarkerColours MarkersOnScreen(const desktop::Canvas &shot) {
    constexpr int kMinPatch = 30;
    const auto near = [](desktop::Colour c, int r, int g, int b) {
        return std::abs(c.r - r) <= 18 && std::abs(c.g - g) <= 16 && std::abs(c.b - b) <= 16;
    };
    // 0: neither; 1: blue marker fill; 2: red marker fill.
    const auto kind = [&](int x, int y) {
        const desktop::Colour c = shot.pixel(x, y);
        return near(c, 54, 131, 231) ? 1 : near(c, 226, 64, 60) ? 2 : 0;
    };
    const int w = shot.width();
    const int h = shot.height();
    std::vector<char> seen(static_cast<size_t>(w) * h, 0);
    MarkerColours found;
    for (int y0 = 0; y0 < h; ++y0) {
        for (int x0 = 0; x0 < w; ++x0) {
            const int k = kind(x0, y0);
            if (k == 0 || seen[static_cast<size_t>(y0) * w + x0]) {
                continue;
            }
            int size = 0;
            std::vector<std::pair<int, int>> todo{{x0, y0}};
            seen[static_cast<size_t>(y0) * w + x0] = 1;
            while (!todo.empty()) {
                const auto [x, y] = todo.back();
                todo.pop_back();
                ++size;
                for (const auto &[dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h &&
                        !seen[static_cast<size_t>(ny) * w + nx] && kind(nx, ny) == k) {
                        seen[static_cast<size_t>(ny) * w + nx] = 1;
                        todo.push_back({nx, ny});
                    }
                }
            }
            if (size >= kMinPatch) {
                ++(k == 1 ? found.normal : found.fast);
            }
        }
    }
    return found;
}

// A route of 36 fixes a second apart, a little further east each time and 5 km/h faster, so
// every marker interval and over-speed value gives other markers, all apart on the map.
void WriteRoute(TempDir &card, uint32_t start) {
    std::vector<GPS> log;
    for (uint32_t i = 0; i < 36; ++i) {
        log.push_back(Fix(start + i, 500 * i, 37330000, 126300000 + 600 * static_cast<int>(i)));
    }
    card.write("data/gps/00000001.log", Bytes(log));
}

// One START as a user gives it: the period from a day before, an interval item reached with
// the arrow keys in the open list, an over-speed value typed into its edit (reached with Tab
// from the list), START, and Return on the notice.
struct StartSetting {
    const char *name;
    int interval_keys;  // arrow presses from the item shown: negative up, positive down
    uint32_t interval;
    int over_speed;
    MarkerColours markers;
};

class TrackerMapRun : public TrackerRun {
  protected:
    void PressStart(const Program &program, const StartSetting &setting, uint32_t now) {
        ASSERT_NO_FATAL_FAILURE(PickStartDateAndInterval(window_, now, setting.interval_keys));
        ASSERT_TRUE(gui_test::Xdotool({"key", "Tab"}));
        ASSERT_TRUE(gui_test::Xdotool({"key", "ctrl+a"}));
        ASSERT_TRUE(
            gui_test::Xdotool({"type", "--delay", "20", std::to_string(setting.over_speed)}));
        ASSERT_NO_FATAL_FAILURE(StartAndConfirmTheNotice(program, window_));
    }

    // The marker file of the setting is written, and the map shows its markers.
    void ExpectTheMapOf(const Program &program, const StartSetting &setting, uint32_t now) {
        SCOPED_TRACE(setting.name);
        const std::string expected =
            ExpectedMarkerFile(now - 86400 + 3600, now, setting.interval, setting.over_speed);
        ASSERT_EQ(MarkersOfFile(expected), setting.markers) << expected;
        const std::string marker_file = fs::path(folder_) / "kx.xml";
        ASSERT_TRUE(Eventually([&] { return read_file(marker_file) == expected; }))
            << read_file(marker_file) << "\n"
            << expected << "\n"
            << program.StandardError();
        // The whole map but its corners' controls; the page keeps every marker 30 pixels in.
        const desktop::Rect map{window_.x + 20, window_.y + 80 + 20, window_.width - 40,
                                window_.height - 80 - 40};
        MarkerColours shown;
        const bool same = Eventually(
            [&] {
                const auto shot = xshot::CaptureScreen(map);
                shown = shot ? MarkersOnScreen(*shot) : MarkerColours{};
                return shown == setting.markers;
            },
            30);
        if (const auto shot = xshot::CaptureScreen(map); shot && !same) {
            // Kept beside the program, so a failure can be looked at.
            shot->write_png(fs::path(folder_) /
                            ("map-" + std::to_string(setting.interval) + "s-test.png"));
        }
        EXPECT_TRUE(same) << "the map shows " << shown << ", the marker file holds "
                          << setting.markers << "\n"
                          << program.StandardError();
    }
};

// START for one setting, START again with another interval and over-speed value, and after a
// restart a third: each time the map shows the markers of the marker file just written, not
// those of an earlier one (the server dates every file years back).
TEST_F(TrackerMapRun, EveryStartShowsTheMarkersOfItsOwnMarkerFile) {
    const uint32_t now = CardNow();
    WriteRoute(card_, now - 2400);
    // Arrow presses count from the item the list shows: " 45 sec. " after a program start, the
    // last one chosen after a START. The over-speed edit starts at the card's 95.
    const StartSetting first{"1 s, over 95", -5, 1, 95, {10, 8}};
    const StartSetting second{"5 s, over 50", +1, 5, 50, {2, 4}};
    const StartSetting third{"10 s, over 150", -3, 10, 150, {3, 1}};

    auto program = Start();
    ASSERT_TRUE(program->started());
    ASSERT_NO_FATAL_FAILURE(WaitForStartPage(*program));
    for (const StartSetting *setting : {&first, &second}) {
        ASSERT_NO_FATAL_FAILURE(PressStart(*program, *setting, now));
        ASSERT_NO_FATAL_FAILURE(ExpectTheMapOf(*program, *setting, now));
    }
    ASSERT_TRUE(xshot::CloseWindow(std::stoul(window_id_)));
    ASSERT_EQ(program->WaitExit(), 0) << program->StandardError();

    auto again = Start();
    ASSERT_TRUE(again->started());
    ASSERT_NO_FATAL_FAILURE(WaitForStartPage(*again));
    ASSERT_NO_FATAL_FAILURE(PressStart(*again, third, now));
    ASSERT_NO_FATAL_FAILURE(ExpectTheMapOf(*again, third, now));
    ASSERT_TRUE(xshot::CloseWindow(std::stoul(window_id_)));
    EXPECT_EQ(again->WaitExit(), 0) << again->StandardError();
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
