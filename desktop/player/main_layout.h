// Where the main window puts its skinned controls, in client pixels, and how they are set up.
// The window itself and the bench that measures its repaint both place them from here.
#pragma once

#include <array>

#include "desktop/player/controls/bitmaps.h"
#include "desktop/player/controls/slider_model.h"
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
    1023, {102, 626, 562, 18}, kSeekChannelBitmap, kSliderSeek};
inline constexpr SliderPlacement kSharpnessSlider{
    1024, {485, 693, 70, 18}, kStepChannelBitmap, kSliderSharpness};
inline constexpr SliderPlacement kBrightnessSlider{
    1097, {399, 693, 70, 18}, kStepChannelBitmap, kSliderBrightness};
inline constexpr SliderPlacement kZoomSlider{
    1034, {1000, 1000, 45, 16}, kStepChannelBitmap, kSliderZoom};
inline constexpr desktop::Rect kZoomSliderShown{785, 61, 70, 18};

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
