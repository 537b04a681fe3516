// Where the main window puts its skinned controls, in client pixels, and how they are set up.
// The window itself and the bench that measures its repaint both place them from here.
#pragma once

#include <array>

#include "desktop/ui/controls/bitmaps.h"
#include "desktop/ui/controls/slider_model.h"
#include "platform/desktop/canvas.h"

namespace player {

inline constexpr int kMainWidth = 919;
inline constexpr int kMainHeight = 718;

inline constexpr int kSliderThumbWidth = 12;
inline constexpr int kSliderThumbHeight = 18;

struct SliderPlacement {
    int id;
    desktop::Rect rect;
    int channel_bitmap;
    int kind;
};

inline constexpr SliderPlacement kProgressSlider{
    1023, {102, 626, 562, 18}, ui::kSeekChannelBitmap, ui::kSliderSeek};
inline constexpr SliderPlacement kSharpnessSlider{
    1024, {485, 693, 70, 18}, ui::kStepChannelBitmap, ui::kSliderSharpness};
inline constexpr SliderPlacement kBrightnessSlider{
    1097, {399, 693, 70, 18}, ui::kStepChannelBitmap, ui::kSliderBrightness};
inline constexpr SliderPlacement kZoomSlider{
    1034, {1000, 1000, 45, 16}, ui::kStepChannelBitmap, ui::kSliderZoom};
inline constexpr desktop::Rect kZoomSliderShown{785, 61, 70, 18};

inline constexpr int kZoomLabelId = 1099;
inline constexpr int kZoomLabelBitmap = 238;
inline constexpr desktop::Rect kZoomLabelHidden{1000, 1000, 73, 30};
inline constexpr desktop::Rect kZoomLabelShown{765, 61, 96, 20};

// The video picture (the player's output window) and the frame static around the G-sensor view.
inline constexpr int kVideoPanelId = 1000;
inline constexpr desktop::Rect kVideoPanelRect{17, 63, 640, 480};
inline constexpr int kFrameStaticId = 1026;
inline constexpr desktop::Rect kFrameStaticRect{103, 557, 560, 64};

// The buttons, their bitmaps (normal, hover, pressed) and tooltips.
inline constexpr int kButtonMinimise = 1028;
inline constexpr int kButtonMaximise = 1029;
inline constexpr int kButtonClose = 1027;
inline constexpr int kButtonOpen = 1008;
inline constexpr int kButtonStepBack = 1001;
inline constexpr int kButtonPause = 1003;
inline constexpr int kButtonPlay = 1004;
inline constexpr int kButtonStepForward = 1005;
inline constexpr int kButtonAvi = 1010;
inline constexpr int kButtonConfig = 1009;
inline constexpr int kButtonAbout = 1011;
inline constexpr int kButtonMode1 = 1013;
inline constexpr int kButtonMode2 = 1015;
inline constexpr int kButtonMode3 = 1016;
inline constexpr int kButtonMode4 = 1018;
inline constexpr int kButtonMode5 = 1019;
inline constexpr int kButtonFlip = 1020;
inline constexpr int kButtonReverse = 1021;
inline constexpr int kButtonDefault = 1006;
inline constexpr int kButtonFull = 1106;
inline constexpr std::array<int, 5> kModeButtons = {kButtonMode1, kButtonMode2, kButtonMode3,
                                                    kButtonMode4, kButtonMode5};

struct ButtonPlacement {
    int id;
    desktop::Rect rect;
    int normal, hover, pressed;
    const char *tooltip;  // none: nullptr
};
inline constexpr std::array<ButtonPlacement, 20> kButtons = {{
    {kButtonMinimise, {823, 10, 27, 18}, 138, 194, 138, "Min"},
    {kButtonMaximise, {850, 10, 27, 18}, 174, 193, 174, "Max"},
    {kButtonClose, {877, 10, 27, 18}, 175, 192, 175, "Close"},
    {kButtonOpen, {863, 127, 48, 22}, 176, 196, 176, "Open Directory"},
    {kButtonStepBack, {14, 655, 48, 49}, 165, 166, 166, "Prev. Frame"},
    {kButtonPause, {71, 655, 49, 49}, 169, 170, 170, "Pause"},
    {kButtonPlay, {128, 655, 49, 49}, 171, 172, 172, "Play"},
    {kButtonStepForward, {185, 655, 49, 49}, 173, 156, 156, "Next Frame"},
    {kButtonAvi, {693, 657, 49, 50}, 157, 158, 158, "Convert AVI"},
    {kButtonConfig, {765, 657, 49, 50}, 159, 160, 160, "Config"},
    {kButtonAbout, {836, 657, 49, 50}, 163, 164, 164, "Version Info."},
    {kButtonMode1, {665, 84, 30, 29}, 222, 223, 223, nullptr},
    {kButtonMode2, {699, 84, 30, 29}, 224, 225, 225, nullptr},
    {kButtonMode3, {733, 84, 30, 29}, 226, 227, 227, nullptr},
    {kButtonMode4, {767, 84, 30, 29}, 228, 229, 229, nullptr},
    {kButtonMode5, {801, 84, 30, 29}, 230, 231, 231, nullptr},
    {kButtonFlip, {838, 84, 30, 29}, 234, 233, 233, nullptr},
    {kButtonReverse, {871, 84, 30, 29}, 253, 254, 254, nullptr},
    {kButtonDefault,
     {571, 664, 81, 24},
     255,
     256,
     256,
     "Set as default brightness and sharpness value"},
    {kButtonFull, {571, 689, 81, 24}, 265, 264, 264, "Full Screen Mode"},
}};

// Tooltips of the sliders and the list.
inline constexpr char kProgressTip[] = "Progress";
inline constexpr char kSharpnessTip[] = "If you control sharpness, video can be displayed slowly.";
inline constexpr char kBrightnessTip[] = "Display Brightness";
inline constexpr char kZoomTip[] = "Magnification Control";
inline constexpr char kListTip[] = "Double click a file for PLAY";

// The smallest size the window may be given.
inline constexpr int kMinimumWidth = 840;
inline constexpr int kMinimumHeight = 680;

// Where the speed read-out lies, repainted when the speed changes.
inline constexpr desktop::Rect kSpeedRect = desktop::Rect::edges(260, 673, 334, 706);

// The seek bar's range until a recording sets it; the ten-step sliders' range.
inline constexpr int kProgressRange = 1000;
inline constexpr int kStepRange = 10;

// Speed digits (hundreds, tens, units) and the unit picture.
inline constexpr std::array<int, 3> kSpeedDigitIds = {1107, 1108, 1109};
inline constexpr std::array<desktop::Rect, 3> kSpeedDigitRects = {desktop::Rect{260, 673, 24, 33},
                                                                  desktop::Rect{284, 673, 24, 33},
                                                                  desktop::Rect{308, 673, 24, 33}};
inline constexpr int kSpeedUnitId = 1110;
inline constexpr desktop::Rect kSpeedUnitRect{332, 673, 55, 33};
inline constexpr int kDigitImages = 11;
inline constexpr int kNoValueDigit = 10;
inline constexpr int kUnitImages = 2;

// The neutral brightness level and the sharpness the sliders start at.
inline constexpr int kInitialBrightness = 3;
inline constexpr int kInitialSharpness = 0;

// What the three speed digits show for a speed value: an image index each, or -1 for a digit
// moved out of sight (leading zeros). Values outside 0..999 show the no-value glyph three times.
struct SpeedDigits {
    int hundreds, tens, units;
};
constexpr SpeedDigits SpeedDigitsFor(int v) {
    if (v < 0 || v > 999) {
        return {kNoValueDigit, kNoValueDigit, kNoValueDigit};
    }
    return {v >= 100 ? v / 100 : -1, v >= 10 ? (v / 10) % 10 : -1, v % 10};
}

}  // namespace player
