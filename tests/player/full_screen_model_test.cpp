// The full-screen window's geometry and speed read-out, computed without a display.
#include "desktop/player/full_screen_model.h"

#include <gtest/gtest.h>

namespace {

using desktop::Rect;
using player::PictureFit;
using player::PictureSize;

// Checks the chain of calculations behind the full-screen window, plain numbers in and rectangles
// out. A mode and composition layout give a natural picture size, that size decides how much of
// the desktop the window takes, and the window then fixes the places of the picture, the control
// bar and the speed digits. The tests share no state and run from tables whose rows can be worked
// out by hand.
TEST(FullScreenModel, NaturalSizeByModeAndCompositionLayout) {
    struct Case {
        int mode, layout;
        std::optional<PictureSize> size;
    };
    // Mode 6 takes its size from the layout, while mode 2 with layout 3 still gives 1024 x 768. A
    // pair without a size, 6/5 included, must give nullopt and not a default.
    const Case cases[] = {
        {0, 0, PictureSize{960, 720}},  {1, 0, PictureSize{1920, 720}},
        {2, 3, PictureSize{1024, 768}}, {3, 0, PictureSize{1024, 576}},
        {4, 0, PictureSize{1080, 720}}, {5, 0, PictureSize{1536, 864}},
        {6, 0, PictureSize{960, 720}},  {6, 1, PictureSize{1024, 768}},
        {6, 2, PictureSize{960, 720}},  {6, 3, PictureSize{1024, 576}},
        {6, 4, PictureSize{960, 720}},  {6, 5, std::nullopt},
        {7, 0, std::nullopt},           {-1, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.layout);
        EXPECT_EQ(player::NaturalPictureSize(c.mode, c.layout), c.size);
    }
}

TEST(FullScreenModel, WindowTakesTheDesktopOrFortyFiveLessOrTheMinimum) {
    struct Case {
        Rect desktop;
        int mode, layout;
        Rect window;
    };
    // Counts in the mode 9 row: 1100 + 120 = 1220 is wider than 1000, so the height becomes 800 -
    // 45 = 755.
    const PictureSize start{1100, 900};
    // Width and height must both fit for the window to take the whole area: 1143 against 1144
    // costs 45 rows of height and leaves the width alone. The minimum replaces both sides
    // together, so 800 x 479, wide enough but too low, also drops to 640 across.
    const Case cases[] = {
        // Natural 1024 + 120 by 768 + 80 fits the desktop.
        {{0, 0, 1920, 1080}, 2, 0, {0, 0, 1920, 1080}},
        {{0, 0, 1024, 768}, 2, 0, {0, 0, 1024, 723}},
        {{0, 0, 1144, 848}, 2, 0, {0, 0, 1144, 848}},
        {{0, 0, 1143, 848}, 2, 0, {0, 0, 1143, 803}},
        // Mode 1 is 1920 + 120 wide.
        {{0, 0, 1920, 1080}, 1, 0, {0, 0, 1920, 1035}},
        // A mode outside the table keeps the window's own size for the test.
        {{0, 0, 1000, 800}, 9, 0, {0, 0, 1000, 755}},
        {{0, 30, 1920, 1050}, 2, 0, {0, 30, 1920, 1050}},
        // Below the minimum: 640 x 480 at the area's origin.
        {{0, 0, 600, 400}, 2, 0, {0, 0, 640, 480}},
        {{0, 0, 800, 479}, 2, 0, {0, 0, 640, 480}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.desktop.width << "x" << c.desktop.height);
        EXPECT_EQ(player::FullScreenWindowRect(c.desktop, start, 40, c.mode, c.layout), c.window);
    }
}

TEST(FullScreenModel, FitByAspectWithTheCompositionReduction) {
    struct Case {
        PictureSize window;
        int mode, layout;
        PictureFit fit;
    };
    // A is the window's width less 120, B its height less 80. Spare room is halved in whole pixels
    // and added to margins of 60 and 20: in the second row A = 904 and x = 60 + (904 - 857) / 2 =
    // 83; in the 1280 x 1080 row y = 20 + (1000 - 653) / 2 = 193.
    const Case cases[] = {
        // A = 1800, B = 1000: 1.333 x 1000 + 0.5 truncates to 1333.
        {{1920, 1080}, 2, 0, {{1333, 1000}, 293, 20}},
        {{1024, 723}, 2, 0, {{857, 643}, 83, 20}},
        // Wide: B x 1.777777 = 1777.777 < 1800 takes the full height.
        {{1920, 1080}, 3, 0, {{1778, 1000}, 71, 20}},
        // 1280 x 1080: A = 1160 < 1778, the full width, height 1160 / 1.777777 = 652.5.
        {{1280, 1080}, 3, 0, {{1160, 653}, 60, 193}},
        // Mode 6 layout 0 takes 20 off the width candidate; layout 3 does not.
        {{1920, 1080}, 6, 0, {{1758, 1000}, 81, 20}},
        {{1920, 1080}, 6, 3, {{1778, 1000}, 71, 20}},
        {{1920, 1080}, 6, 1, {{1333, 1000}, 293, 20}},
        // Exactly the window's aspect: neither candidate is smaller, the whole area.
        {{640 + 120, 480 + 80}, 0, 0, {{640, 480}, 60, 20}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width << "x" << c.window.height << " mode "
                                        << c.mode << "/" << c.layout);
        EXPECT_EQ(player::FitPicture(c.window, 40, c.mode, c.layout), c.fit);
    }
}

TEST(FullScreenModel, LayoutPlacesThePanelAndTheBarControls) {
    struct Case {
        PictureSize frame;
        Rect panel;
    };
    // Half the frame comes off the panel's origin and its size stays: 293 - 8 / 2 = 289, 20 - 30 /
    // 2 = 5.
    for (const Case &c :
         {Case{{0, 0}, {293, 20, 1333, 1000}}, Case{{8, 30}, {289, 5, 1333, 1000}}}) {
        SCOPED_TRACE(c.frame.height);
        const player::FullScreenLayout l =
            player::LayoutFullScreen({1920, 1080}, c.frame, {640, 40}, 2, 0);
        EXPECT_EQ(l.panel, c.panel);
        // The bar is centred on the window whatever the frame, but hangs 5 pixels under the panel,
        // so y is 1025, then 1010.
        const int x = 1920 / 2 - 320, y = c.panel.y + 1000 + 5;
        EXPECT_EQ(l.bar, (Rect{x, y, 640, 40}));
        EXPECT_EQ(l.digits[0], (Rect{x + 4, y + 4, 24, 33}));
        EXPECT_EQ(l.digits[1], (Rect{x + 28, y + 4, 24, 33}));
        EXPECT_EQ(l.digits[2], (Rect{x + 52, y + 4, 24, 33}));
        EXPECT_EQ(l.unit, (Rect{x + 76, y + 4, 55, 33}));
        EXPECT_EQ(l.brightness, (Rect{x + 442, y + 11, 70, 18}));
        EXPECT_EQ(l.sharpness, (Rect{x + 559, y + 11, 70, 18}));
        EXPECT_EQ(l.step_backward, (Rect{x + 244, y + 1, 38, 38}));
        EXPECT_EQ(l.pause, (Rect{x + 282, y + 1, 38, 38}));
        EXPECT_EQ(l.play, (Rect{x + 320, y + 1, 38, 38}));
        EXPECT_EQ(l.step_forward, (Rect{x + 358, y + 1, 38, 38}));
        EXPECT_EQ(l.exit, (Rect{x + 137, y + 5, 30, 30}));
        EXPECT_EQ(l.default_button, (Rect{x + 170, y + 5, 69, 32}));
    }
}

TEST(FullScreenModel, SpeedDigitsNarrowParkedAndUnit) {
    const desktop::Point bar{100, 200};
    // Where an unused leading digit goes, far off the bar; its image is -1.
    const Rect parked{5000, 5000, 19, 30};
    struct Case {
        int v, unit_flag;
        std::array<Rect, 3> digits;
        std::array<int, 3> images;
        int unit_image;
    };
    // Values of -1 and 1000 do not fit three digits and give narrow cells 19 apart, all with image
    // 10. Leading zeros are parked, but the last digit stays, so 0 still shows one 0.
    const Case cases[] = {
        {-1, 0, {Rect{104, 204, 19, 30}, {123, 204, 19, 30}, {142, 204, 19, 30}}, {10, 10, 10}, 0},
        {1000,
         1,
         {Rect{104, 204, 19, 30}, {123, 204, 19, 30}, {142, 204, 19, 30}},
         {10, 10, 10},
         1},
        {120, 0, {Rect{104, 204, 24, 33}, {128, 204, 24, 33}, {152, 204, 24, 33}}, {1, 2, 0}, 0},
        {74, 1, {parked, {128, 204, 24, 33}, {152, 204, 24, 33}}, {-1, 7, 4}, 1},
        {0, 0, {parked, parked, {152, 204, 24, 33}}, {-1, -1, 0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v);
        const player::FullScreenSpeed s = player::FullScreenSpeedDigits(c.v, c.unit_flag, bar);
        EXPECT_EQ(s.digits, c.digits);
        EXPECT_EQ(s.images, c.images);
        // This is 78 right of the bar's corner, where LayoutFullScreen puts the unit at 76.
        EXPECT_EQ(s.unit, (Rect{178, 204, 55, 33}));
        EXPECT_EQ(s.unit_image, c.unit_image);
    }
    // Three wide cells, 3 x 24 = 72, which also cover the narrow ones and end short of the unit.
    EXPECT_EQ(player::FullScreenSpeedArea(bar), (Rect{104, 204, 72, 33}));
}

}  // namespace
