// DriveReplay's full-screen window as a user meets it, under the test's own Xvfb server: entered
// with FULL while a recording plays, laid out over the whole screen, left open by Esc and Enter,
// following the end of a recording, and left by a double click or by another window taking the
// focus; and fitted again to a new screen size.
#include <gtest/gtest.h>

#include "desktop/player/full_screen_model.h"
#include "tests/player/full_screen_run.h"

namespace {

using namespace full_screen_test;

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
    EXPECT_EQ(MeanColour({20, 400, 200, 200}), kBackground);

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

    CloseMain();
}

// A new resolution while full screen (RandR, as a display settings change makes it): the window
// takes the smaller screen as it does on opening and the picture is fitted to it; play goes on.
TEST_F(FullScreenRun, RefitsToANewScreenSize) {
    ASSERT_NO_FATAL_FAILURE(StartPlaying(30, 4));
    const auto full = Full(1920, 1080);
    ASSERT_TRUE(full) << program_->StandardError();
    const player::FullScreenLayout before =
        player::LayoutFullScreen({1920, 1080}, {0, 0}, {640, 40}, 0, 0);
    ASSERT_TRUE(Eventually([&] { return LitShare(Inset(before.panel, 20)) > 0.5; }));

    // The pointer stays over the window: a server without a window manager gives the focus to
    // the window under the pointer, and losing it would end full screen.
    Press({"mousemove", "--sync", "640", "300"});
    ASSERT_TRUE(xshot::ResizeScreen(1280, 720));
    // 1280 x 720 is too low for the natural 1080 x 800: the window leaves 45 pixels of it.
    const desktop::Rect place =
        player::FullScreenWindowRect({0, 0, 1280, 720}, {1920, 1080}, 40, 0, 0);
    ASSERT_EQ(place, (desktop::Rect{0, 0, 1280, 675}));
    ASSERT_TRUE(gui_test::WaitForWindowOfSize(kNoName, place.width, place.height))
        << program_->StandardError();
    const auto g = gui_test::WindowGeometry(*full);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->x, 0);
    EXPECT_EQ(g->y, 0);

    const player::FullScreenLayout after =
        player::LayoutFullScreen({place.width, place.height}, {0, 0}, {640, 40}, 0, 0);
    ASSERT_EQ(after.panel, (desktop::Rect{243, 20, 793, 595}));
    EXPECT_TRUE(Eventually([&] { return LitShare(Inset(after.panel, 20)) > 0.5; }));
    // Right of the new picture, where the old one lay, only the window's background.
    EXPECT_TRUE(Eventually([&] { return MeanColour({1060, 100, 200, 400}) == kBackground; }));
    EXPECT_TRUE(Eventually([&] { return BarShowsAt({after.bar.x, after.bar.y}); }));
    EXPECT_TRUE(Moving(Inset(after.panel, 20))) << program_->StandardError();

    DoubleClick(after.panel.x + after.panel.width / 2, after.panel.y + after.panel.height / 2);
    ASSERT_TRUE(MainShown()) << program_->StandardError();
    CloseMain();
}

}  // namespace
