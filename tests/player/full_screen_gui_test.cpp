// DriveReplay's full-screen window as a user meets it, under the test's own Xvfb server: entered
// with FULL while a recording plays, laid out over the whole screen, left open by Esc and Enter,
// following the end of a recording, and left by a double click or by another window taking the
// focus.
#include <gtest/gtest.h>

#include <cstring>

#include "cardformat/byte_reader.h"
#include "cardformat/names.h"
#include "desktop/player/full_screen_model.h"
#include "desktop/player/main_layout.h"
#include "desktop/player/password_gate.h"
#include "desktop/player/recording_list.h"
#include "tests/fixtures/playback_fixture.h"
#include "tests/player/gui_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/xshot.h"

namespace {

using gui_test::Eventually;
using gui_test::Program;
using kxtest::TempDir;

constexpr char kWindowName[] = "Drive Replay";
// The full-screen window has no title.
constexpr char kNoName[] = "^$";
constexpr int kPlayStartSeconds = 20;
constexpr desktop::Rect kMainPicture{17 + 1, 63 + 1, 640, 480};

void Press(const std::vector<std::string> &args) {
    ASSERT_TRUE(gui_test::Xdotool(args));
}

desktop::Canvas Shot(desktop::Rect area) {
    auto shot = xshot::CaptureScreen(area);
    return shot ? std::move(*shot) : desktop::Canvas();
}

double LitShare(desktop::Rect area) {
    const desktop::Canvas shot = Shot(area);
    return shot.valid() ? xshot::Stats(shot, shot.bounds()).non_black_share : 0;
}

bool Differ(const desktop::Canvas &a, const desktop::Canvas &b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return true;
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                return true;
            }
        }
    }
    return false;
}

// Two screenshots of the area a moment apart differ: the picture moves.
bool Moving(desktop::Rect area) {
    return Eventually([&] {
        const desktop::Canvas before = Shot(area);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return Differ(before, Shot(area));
    });
}

class FullScreenRun : public ::testing::Test {
  protected:
    // Two recordings on the card, DriveReplay started unattended, the older (second) row
    // double-clicked and playing in the main window.
    void StartPlaying(int older_seconds, int newer_seconds) {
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
        const auto window = gui_test::WaitForWindowOfSize(kWindowName, 919, 718);
        ASSERT_TRUE(window) << program_->StandardError();
        main_ = *gui_test::WindowGeometry(*window);
        // The second row of the list (rows of the list's font, about 16 pixels high).
        const desktop::Rect list = player::kRecordingListRect;
        ASSERT_TRUE(Eventually([&] { return LitShare(At(list)) > 0.01; }));
        DoubleClick(main_.x + list.x + 40, main_.y + list.y + 24 + 16 / 2);
        ASSERT_TRUE(Eventually([&] { return LitShare(At(kMainPicture)) > 0.3; }, kPlayStartSeconds))
            << program_->StandardError();
    }
    void write(const std::string &name, std::span<const uint8_t> bytes) {
        card_.write(name, std::string(bytes.begin(), bytes.end()));
    }
    desktop::Rect At(desktop::Rect r) const {
        return {main_.x + r.x, main_.y + r.y, r.width, r.height};
    }
    static void DoubleClick(int x, int y) {
        Press({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        Press({"click", "--repeat", "2", "--delay", "120", "1"});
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

    TempDir card_;
    TempDir scratch_;
    std::unique_ptr<Program> program_;
    gui_test::Geometry main_;
};

TEST_F(FullScreenRun, FitsTheScreenFollowsTheNextRowAndLeavesByDoubleClickOrFocus) {
    StartPlaying(4, 30);
    ASSERT_TRUE(Full(1920, 1080)) << program_->StandardError();
    // A 640 x 480 recording on 1920 x 1080 with the 40-pixel bar: the picture's panel at
    // (293, 20), 1333 x 1000, the bar 5 pixels below it in the middle.
    const player::FullScreenLayout l =
        player::LayoutFullScreen({1920, 1080}, {0, 0}, {640, 40}, 0, 0);
    ASSERT_EQ(l.panel, (desktop::Rect{293, 20, 1333, 1000}));
    const desktop::Rect inside{l.panel.x + 20, l.panel.y + 20, l.panel.width - 40,
                               l.panel.height - 40};
    EXPECT_TRUE(Eventually([&] { return LitShare(inside) > 0.5; })) << program_->StandardError();
    const desktop::Canvas bar = Shot(l.bar);
    ASSERT_TRUE(bar.valid());
    const desktop::Colour bar_colour = xshot::Stats(bar, {300, 2, 90, 8}).mean;
    EXPECT_GT(bar_colour.r + bar_colour.g + bar_colour.b, 60) << "the bar's skin under the picture";
    // Left of the picture the window's own dark background.
    const desktop::Colour margin = xshot::Stats(Shot({20, 400, 200, 200}), {0, 0, 200, 200}).mean;
    EXPECT_EQ(margin, (desktop::Colour{0x02, 0x03, 0x03}));

    // Esc and Enter leave it open.
    Press({"key", "Escape"});
    Press({"key", "Return"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(gui_test::WaitForWindowOfSize(kNoName, 1920, 1080));
    EXPECT_FALSE(program_->WaitExit(0));

    // The older recording ends after four seconds: the newer one plays on in full screen.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_TRUE(gui_test::WaitForWindowOfSize(kNoName, 1920, 1080));
    EXPECT_TRUE(Moving(inside)) << program_->StandardError();

    // A double click on the picture returns to the main window, where play goes on.
    DoubleClick(960, 500);
    ASSERT_TRUE(MainShown()) << program_->StandardError();
    EXPECT_TRUE(Moving(At(kMainPicture))) << program_->StandardError();

    // Another window taking the focus ends full screen the same way.
    ASSERT_TRUE(Full(1920, 1080));
    Program other({"/usr/bin/xmessage", "-geometry", "+10+10", "other"}, {},
                  scratch_ / "other.txt");
    const auto other_window = gui_test::WaitForWindows("xmessage");
    ASSERT_FALSE(other_window.empty());
    Press({"windowfocus", other_window.front()});
    ASSERT_TRUE(MainShown()) << program_->StandardError();
    EXPECT_TRUE(Moving(At(kMainPicture))) << program_->StandardError();
    Press({"windowkill", other_window.front()});

    ASSERT_TRUE(
        xshot::CloseWindow(std::stoul(*gui_test::WaitForWindowOfSize(kWindowName, 919, 718))));
    EXPECT_EQ(program_->WaitExit(), 0) << program_->StandardError();
}

}  // namespace
