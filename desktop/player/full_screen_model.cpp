/*
 * Computes the full-screen geometry as pure functions of sizes, mode and layout, with no state
 * between calls. FullScreenWindowRect sizes the window first; LayoutFullScreen then fits the
 * picture into it through FitPicture and hangs the bar and its controls below.
 * FullScreenSpeedDigits later moves the speed cells again for each new value, from the bar origin
 * that the layout gave.
 */
#include "desktop/player/full_screen_model.h"

#include "desktop/player/main_layout.h"

namespace player {
namespace {

// The aspects are single-precision constants; 1.333 is what the pictures are fitted with, not 4/3.
constexpr float kNarrowAspect = 1.333f;
constexpr float kWideAspect = 1.777777f;
constexpr int kDualWideReduction = 20;
constexpr int kShortDesktopReduction = 45;

// Indexed by display mode 0 to 5. Mode 6 has no entry here and goes by layout type through the
// next table.
constexpr std::array<PictureSize, 6> kNaturalByMode = {
    PictureSize{960, 720}, {1920, 720}, {1024, 768}, {1024, 576}, {1080, 720}, {1536, 864}};
constexpr std::array<PictureSize, 5> kNaturalByLayout = {
    PictureSize{960, 720}, {1024, 768}, {960, 720}, {1024, 576}, {960, 720}};
constexpr int kCompositionMode = 6;

struct Aspect {
    float value;
    int width_reduction;
};

// Unlike NaturalPictureSize this has an answer for any mode: whatever is not listed as wide gets
// the narrow aspect. Only mode 6 with layout 0 also loses 20 pixels of width.
Aspect AspectFor(int display_mode, int layout) {
    if (display_mode == kCompositionMode) {
        if (layout == 0) {
            return {kWideAspect, kDualWideReduction};
        }
        return {layout == 3 ? kWideAspect : kNarrowAspect, 0};
    }
    return {display_mode >= 3 && display_mode <= 5 ? kWideAspect : kNarrowAspect, 0};
}

// Bar offsets of the controls.
constexpr int kDigitTop = 4;
constexpr std::array<int, 3> kDigitLeft = {4, 28, 52};
constexpr int kDigitWidth = 24, kDigitHeight = 33;
constexpr std::array<int, 3> kNarrowDigitLeft = {4, 23, 42};
constexpr int kNarrowDigitWidth = 19, kNarrowDigitHeight = 30;
constexpr desktop::Point kParked{5000, 5000};
// The layout puts the unit at 76; the read-out moves it to 78 when it next places the digits.
constexpr int kLayoutUnitLeft = 76, kReadOutUnitLeft = 78;
constexpr int kUnitWidth = 55, kUnitHeight = 33;
constexpr int kSliderTop = 11, kSliderWidth = 70, kSliderHeight = 18;
constexpr int kBrightnessLeft = 442, kSharpnessLeft = 559;
constexpr int kTransportTop = 1, kTransportSize = 38;
constexpr std::array<int, 4> kTransportLeft = {244, 282, 320, 358};
constexpr desktop::Rect kExitOffset{137, 5, 30, 30};
constexpr desktop::Rect kDefaultOffset{170, 5, 69, 32};
constexpr int kBarGap = 5;

desktop::Rect At(desktop::Point origin, desktop::Rect offset) {
    return {origin.x + offset.x, origin.y + offset.y, offset.width, offset.height};
}

}  // namespace

std::optional<PictureSize> NaturalPictureSize(int display_mode, int layout) {
    if (display_mode == kCompositionMode) {
        // Checked while still signed, because a negative layout cast to size_t would become a huge
        // index.
        if (layout < 0 || layout >= static_cast<int>(kNaturalByLayout.size())) {
            return std::nullopt;
        }
        return kNaturalByLayout[static_cast<size_t>(layout)];
    }
    if (display_mode < 0 || display_mode >= static_cast<int>(kNaturalByMode.size())) {
        return std::nullopt;
    }
    return kNaturalByMode[static_cast<size_t>(display_mode)];
}

// With a 40 pixel bar, mode 0 needs 3 * 40 + 960 = 1080 by 2 * 40 + 720 = 800. A 1920 x 1040 area
// holds that and is filled; a 1024 x 768 area is too narrow, so the window becomes 1024 x 723.
desktop::Rect FullScreenWindowRect(const desktop::Rect &desktop_area, PictureSize window,
                                   int bar_height, int display_mode, int layout) {
    if (desktop_area.width < kFullScreenMinimum.width ||
        desktop_area.height < kFullScreenMinimum.height) {
        return {desktop_area.x, desktop_area.y, kFullScreenMinimum.width,
                kFullScreenMinimum.height};
    }
    // For a mode without a natural size the current window size is the one tested.
    PictureSize natural = window;
    if (const auto picture = NaturalPictureSize(display_mode, layout)) {
        natural = {3 * bar_height + picture->width, 2 * bar_height + picture->height};
    }
    const bool holds = desktop_area.width >= natural.width && desktop_area.height >= natural.height;
    return {desktop_area.x, desktop_area.y, desktop_area.width,
            holds ? desktop_area.height : desktop_area.height - kShortDesktopReduction};
}

// Tries the full height first, then the full width. A 1920 x 1080 window with a 40 pixel bar
// leaves 1800 x 1000; in mode 0 the width for that height is 1333, which fits, so the picture is
// 1333 x 1000. At 640 x 480 the 520 x 400 left would need a width of 533, so the full width is
// used and the height becomes 390.
PictureFit FitPicture(PictureSize window, int bar_height, int display_mode, int layout) {
    const int available_width = window.width - 3 * bar_height;
    const int available_height = window.height - 2 * bar_height;
    const Aspect a = AspectFor(display_mode, layout);
    // Adding 0.5 before the cast, which cuts off the fraction, rounds to the nearest pixel.
    const int candidate_width =
        static_cast<int>(static_cast<float>(available_height) * a.value + 0.5 - a.width_reduction);
    const int candidate_height =
        static_cast<int>(static_cast<float>(available_width) / a.value + 0.5);
    PictureFit fit;
    if (candidate_width < available_width) {
        fit.picture = {candidate_width, available_height};
    } else if (candidate_height < available_height) {
        fit.picture = {available_width, candidate_height};
    } else {
        fit.picture = {available_width, available_height};
    }
    fit.ox = (window.width - fit.picture.width) / 2;
    // Centres the picture and the bar as one block: (1080 - 1000 - 40) / 2 = 20.
    fit.oy = (window.height - fit.picture.height - bar_height) / 2;
    return fit;
}

FullScreenLayout LayoutFullScreen(PictureSize window, PictureSize frame, PictureSize bar,
                                  int display_mode, int layout) {
    FullScreenLayout l;
    l.fit = FitPicture(window, bar.height, display_mode, layout);
    // Half the frame is taken off to turn window offsets into client ones.
    l.panel = {l.fit.ox - frame.width / 2, l.fit.oy - frame.height / 2, l.fit.picture.width,
               l.fit.picture.height};
    // For that 1920 x 1080 window the 640 pixel bar starts at x 960 - 320 = 640 and y 20 + 1000 +
    // 5 = 1025.
    const desktop::Point b{window.width / 2 - bar.width / 2,
                           l.panel.y + l.fit.picture.height + kBarGap};
    l.bar = {b.x, b.y, bar.width, bar.height};
    for (size_t i = 0; i < l.digits.size(); ++i) {
        l.digits[i] = At(b, {kDigitLeft[i], kDigitTop, kDigitWidth, kDigitHeight});
    }
    l.unit = At(b, {kLayoutUnitLeft, kDigitTop, kUnitWidth, kUnitHeight});
    l.brightness = At(b, {kBrightnessLeft, kSliderTop, kSliderWidth, kSliderHeight});
    l.sharpness = At(b, {kSharpnessLeft, kSliderTop, kSliderWidth, kSliderHeight});
    // Must keep the order of kTransportLeft, whose steps of 38 equal the button size, so the
    // buttons touch.
    desktop::Rect *transport[] = {&l.step_backward, &l.pause, &l.play, &l.step_forward};
    for (size_t i = 0; i < kTransportLeft.size(); ++i) {
        *transport[i] = At(b, {kTransportLeft[i], kTransportTop, kTransportSize, kTransportSize});
    }
    l.exit = At(b, kExitOffset);
    l.default_button = At(b, kDefaultOffset);
    return l;
}

FullScreenSpeed FullScreenSpeedDigits(int v, int unit_flag, desktop::Point bar_origin) {
    const SpeedDigits shown = SpeedDigitsFor(v);
    FullScreenSpeed s;
    s.images = {shown.hundreds, shown.tens, shown.units};
    // Without a value the three cells move to the narrow 19 pixel spacing; otherwise each cell is
    // either wide or parked, by its own image.
    const bool no_value = v < 0 || v > 999;
    for (size_t i = 0; i < s.digits.size(); ++i) {
        if (no_value) {
            s.digits[i] = At(bar_origin, {kNarrowDigitLeft[i], kDigitTop, kNarrowDigitWidth,
                                          kNarrowDigitHeight});
        } else if (s.images[i] < 0) {
            s.digits[i] = {kParked.x, kParked.y, kNarrowDigitWidth, kNarrowDigitHeight};
        } else {
            s.digits[i] = At(bar_origin, {kDigitLeft[i], kDigitTop, kDigitWidth, kDigitHeight});
        }
    }
    s.unit = At(bar_origin, {kReadOutUnitLeft, kDigitTop, kUnitWidth, kUnitHeight});
    s.unit_image = unit_flag != 0 ? 1 : 0;
    return s;
}

// Spans the three wide cells, 3 * 24 = 72 by 33 pixels. The unit lies to the right and is not
// included.
desktop::Rect FullScreenSpeedArea(desktop::Point bar_origin) {
    return desktop::Rect::edges(bar_origin.x + 4, bar_origin.y + 4, bar_origin.x + 76,
                                bar_origin.y + 37);
}

}  // namespace player
