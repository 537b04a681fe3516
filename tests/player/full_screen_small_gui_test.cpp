// DriveReplay's full-screen window on a 600 x 400 screen, smaller than the window's 640 x 480
// minimum: the window keeps the minimum at the screen's origin and is laid out at that size.
#include <gtest/gtest.h>

#include "desktop/player/full_screen_model.h"
#include "tests/player/full_screen_run.h"

namespace {

using namespace full_screen_test;

TEST_F(FullScreenRun, TakesTheMinimumSizeOnASmallerScreen) {
    ASSERT_EQ(screen_.width, 600);
    ASSERT_EQ(screen_.height, 400);
    // The 919 x 718 main window does not fit: moved up and left so that both the list and the
    // picture show.
    ASSERT_NO_FATAL_FAILURE(StartPlaying(30, 4, desktop::Point{-150, -100}));

    // A double click on the picture enters full screen as FULL does.
    const desktop::Rect picture = MainPicture();
    DoubleClick(picture.x + picture.width / 2, picture.y + picture.height / 2);
    const auto full = gui_test::WaitForWindowOfSize(kNoName, 640, 480);
    ASSERT_TRUE(full) << program_->StandardError();
    const auto g = gui_test::WindowGeometry(*full);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->x, 0);
    EXPECT_EQ(g->y, 0);

    const player::FullScreenLayout l =
        player::LayoutFullScreen({640, 480}, {0, 0}, {640, 40}, 0, 0);
    ASSERT_EQ(l.panel, (desktop::Rect{60, 25, 520, 390}));
    ASSERT_EQ(l.bar, (desktop::Rect{0, 420, 640, 40}));
    const desktop::Rect shown{l.panel.x + 20, l.panel.y + 20, l.panel.width - 40,
                              screen_.height - l.panel.y - 40};
    EXPECT_TRUE(Eventually([&] { return LitShare(shown) > 0.5; })) << program_->StandardError();
    EXPECT_EQ(MeanColour({10, 100, 40, 200}), kBackground);

    // The bar lies below the screen's edge: the window dragged up shows it under the picture.
    constexpr int kUp = 80;
    Press({"windowmove", "--sync", *full, "0", std::to_string(-kUp)});
    EXPECT_TRUE(Eventually([&] { return BarShowsAt({l.bar.x, l.bar.y - kUp}); }));
    EXPECT_GT(LitShare({shown.x, shown.y, shown.width, l.panel.bottom() - kUp - 20 - shown.y}),
              0.5);

    // A double click leaves; play goes on in the main window (shown again within the screen).
    DoubleClick(l.panel.x + l.panel.width / 2, l.panel.y - kUp + l.panel.height / 2);
    ASSERT_TRUE(MainBack()) << program_->StandardError();
    EXPECT_TRUE(Moving(MainPicture())) << program_->StandardError();
    ASSERT_TRUE(xshot::CloseWindow(std::stoul(gui_test::WaitForWindows(kWindowName).front())));
    EXPECT_EQ(program_->WaitExit(), 0) << program_->StandardError();
}

}  // namespace
