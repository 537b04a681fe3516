// What the full-screen gui tests share: DriveReplay started on a fixture card with a recording
// playing in the main window, under the test's own Xvfb server, and screenshots of what shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cardformat/byte_reader.h"
#include "cardformat/names.h"
#include "desktop/player/main_layout.h"
#include "desktop/player/password_gate.h"
#include "desktop/player/recording_list.h"
#include "desktop/resources/artwork/artwork.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/player/gui_harness.h"
#include "tests/support/same_pixels.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/xshot.h"

namespace full_screen_test {

using gui_test::Eventually;
using gui_test::Program;

inline constexpr char kWindowName[] = "Drive Replay";
// The full-screen window has no title.
inline constexpr char kNoName[] = "^$";
inline constexpr int kPlayStartSeconds = 20;
inline constexpr desktop::Rect kMainPicture{17 + 1, 63 + 1, 640, 480};
// The window's own background around the picture and the bar.
inline constexpr desktop::Colour kBackground{0x02, 0x03, 0x03};

inline void Press(const std::vector<std::string> &args) {
    ASSERT_TRUE(gui_test::Xdotool(args));
}

inline desktop::Canvas Shot(desktop::Rect area) {
    auto shot = xshot::CaptureScreen(area);
    return shot ? std::move(*shot) : desktop::Canvas();
}

inline double LitShare(desktop::Rect area) {
    const desktop::Canvas shot = Shot(area);
    return shot.valid() ? xshot::Stats(shot, shot.bounds()).non_black_share : 0;
}

inline desktop::Colour MeanColour(desktop::Rect area) {
    const desktop::Canvas shot = Shot(area);
    return shot.valid() ? xshot::Stats(shot, shot.bounds()).mean : desktop::Colour{};
}

// Two screenshots of the area a moment apart differ: the picture moves.
inline bool Moving(desktop::Rect area) {
    return Eventually([&] {
        const desktop::Canvas before = Shot(area);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return !kxtest::SamePixels(before, Shot(area));
    });
}

// Whether the control bar's skin shows with its top left corner at bar (screen pixels): a strip
// of the bar no control covers has the skin's colour, and the gap above the bar the window's
// background.
inline bool BarShowsAt(desktop::Point bar) {
    constexpr desktop::Rect kFree{400, 2, 40, 36};
    const desktop::Colour skin =
        xshot::Stats(artwork::DrawArtwork(artwork::Program::DriveReplay, 239), kFree).mean;
    const desktop::Colour shown =
        MeanColour({bar.x + kFree.x, bar.y + kFree.y, kFree.width, kFree.height});
    const auto near = [](int a, int b) { return std::abs(a - b) <= 6; };
    return near(skin.r, shown.r) && near(skin.g, shown.g) && near(skin.b, shown.b) &&
           MeanColour({bar.x + 100, bar.y - 5, 440, 5}) == kBackground;
}

inline desktop::Rect Inset(desktop::Rect r, int by) {
    return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

inline void DoubleClick(int x, int y) {
    Press({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    Press({"click", "--repeat", "2", "--delay", "120", "1"});
}

class FullScreenRun : public ::testing::Test {
  protected:
    // Two recordings on the card, DriveReplay started unattended, the older (second) row
    // double-clicked and playing in the main window. With main_at the main window is first
    // moved there (on a screen too small for all of it).
    void StartPlaying(int older_seconds, int newer_seconds,
                      std::optional<desktop::Point> main_at = std::nullopt) {
        fixtures::FixturePlan plan;
        plan.seconds = older_seconds;
        write("data/" + cardformat::recording_name(1, 1700000000, 0, "kx"),
              fixtures::make_recording(plan).bytes);
        plan.seconds = newer_seconds;
        write("data/" + cardformat::recording_name(2, 1700000100, 0, "kx"),
              fixtures::make_recording(plan).bytes);
        SYSCFG settings = player::DefaultSettings();
        const auto bytes = cardformat::record_bytes(settings);
        write(player::kSettingsFileName, bytes);
        program_ = std::make_unique<Program>(
            std::vector<std::string>{KX_DRIVEREPLAY_PATH, "--unattended"},
            std::vector<std::string>{
                "KX_DRIVES=" + card_.path().string(), "XDG_CONFIG_HOME=" + (scratch_ / "config"),
                "XDG_DATA_HOME=" + (scratch_ / "data"), "GTK_A11Y=none", "NO_AT_BRIDGE=1"},
            scratch_ / "stderr.txt");
        ASSERT_TRUE(program_->started());
        if (main_at) {
            // The toolkit keeps a new window within the screen: on a smaller one the main window
            // comes up cut to the screen's size. Given its size back, it is moved to main_at.
            const auto windows = gui_test::WaitForWindows(kWindowName);
            ASSERT_EQ(windows.size(), 1u) << program_->StandardError();
            Press({"windowsize", "--sync", windows.front(), "919", "718"});
            Press({"windowmove", "--sync", windows.front(), std::to_string(main_at->x),
                   std::to_string(main_at->y)});
        }
        const auto window = gui_test::WaitForWindowOfSize(kWindowName, 919, 718);
        ASSERT_TRUE(window) << program_->StandardError();
        main_ = *gui_test::WindowGeometry(*window);
        // The second row of the list (rows of the list's font, about 16 pixels high).
        const desktop::Rect list = player::kRecordingListRect;
        ASSERT_TRUE(Eventually([&] { return LitShare(At(list)) > 0.01; }));
        DoubleClick(main_.x + list.x + 40, main_.y + list.y + 24 + 16 / 2);
        ASSERT_TRUE(Eventually([&] { return LitShare(MainPicture()) > 0.3; }, kPlayStartSeconds))
            << program_->StandardError();
    }
    void write(const std::string &name, std::span<const uint8_t> bytes) {
        card_.write(name, std::string(bytes.begin(), bytes.end()));
    }
    desktop::Rect At(desktop::Rect r) const {
        return {main_.x + r.x, main_.y + r.y, r.width, r.height};
    }
    // The part of the main window's picture that shows: inside the window and on the screen.
    desktop::Rect MainPicture() const {
        const desktop::Rect r = At(kMainPicture);
        const int left = std::max({r.x, main_.x, 0}), top = std::max({r.y, main_.y, 0});
        const int right = std::min({r.right(), main_.x + main_.width, screen_.width});
        const int bottom = std::min({r.bottom(), main_.y + main_.height, screen_.height});
        return desktop::Rect::edges(left, top, std::max(left, right), std::max(top, bottom));
    }
    // Whether the main window shows again, at any size; its place is kept in main_.
    bool MainBack() {
        const auto windows = gui_test::WaitForWindows(kWindowName);
        const auto g = windows.empty() ? std::nullopt : gui_test::WindowGeometry(windows.front());
        if (g) {
            main_ = *g;
        }
        return g.has_value();
    }
    // FULL, and the full-screen window of that size once it shows.
    std::optional<std::string> Full(int width, int height) {
        for (const auto &b : player::kButtons) {
            if (b.id == player::kButtonFull) {
                Press({"mousemove", "--sync", std::to_string(main_.x + b.rect.x + 20),
                       std::to_string(main_.y + b.rect.y + 10)});
                Press({"click", "1"});
            }
        }
        return gui_test::WaitForWindowOfSize(kNoName, width, height);
    }
    bool MainShown() const {
        return gui_test::WaitForWindowOfSize(kWindowName, 919, 718).has_value();
    }
    // Closes the main window and expects the program to end well.
    void CloseMain() {
        ASSERT_TRUE(
            xshot::CloseWindow(std::stoul(*gui_test::WaitForWindowOfSize(kWindowName, 919, 718))));
        EXPECT_EQ(program_->WaitExit(), 0) << program_->StandardError();
    }

    kxtest::TempDir card_;
    kxtest::TempDir scratch_;
    std::unique_ptr<Program> program_;
    gui_test::Geometry main_;
    // The test server's screen (the size kx_add_test gives it).
    gui_test::Geometry screen_ = ScreenSize();

  private:
    static gui_test::Geometry ScreenSize() {
        gui_test::Geometry g;
        const auto text = gui_test::Run({"xdotool", "getdisplaygeometry"});
        if (text) {
            std::sscanf(text->c_str(), "%d %d", &g.width, &g.height);
        }
        return g;
    }
};

}  // namespace full_screen_test
