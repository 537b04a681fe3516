// The full-screen window's geometry and speed read-out, without a toolkit: the natural picture
// size of each display mode, the window's place on the desktop, the fit of the picture into the
// window above the control bar, where the bar and its controls go, and what the bar's speed
// digits show. The wx dialog (full_screen_dlg.*) places its controls from these.
#pragma once

#include <array>
#include <optional>

#include "platform/desktop/canvas.h"

namespace player {

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize &) const = default;
};

// The window is never smaller than this.
inline constexpr PictureSize kFullScreenMinimum{640, 480};

// The picture's natural size for a display mode (mode 6 by layout type); nothing for a mode the
// table does not hold.
std::optional<PictureSize> NaturalPictureSize(int display_mode, int layout);

// Where the window goes on the desktop area (the client area of the display holding the main
// window). The natural window is the current window grown to the natural picture with the bar
// around it; when the desktop holds it the window takes the whole area, else 45 pixels less in
// height. A desktop below the minimum gives the minimum size at the area's origin.
desktop::Rect FullScreenWindowRect(const desktop::Rect &desktop_area, PictureSize window,
                                   int bar_height, int display_mode, int layout);

// The picture's size and offsets in a window of width x height with a bar of bar_height.
struct PictureFit {
    PictureSize picture;
    int ox = 0;
    int oy = 0;
    bool operator==(const PictureFit &) const = default;
};
PictureFit FitPicture(PictureSize window, int bar_height, int display_mode, int layout);

// Every control the layout places, in window client pixels.
struct FullScreenLayout {
    PictureFit fit;
    desktop::Rect panel;  // the picture panel; its size is the full-screen picture size
    desktop::Rect bar;    // the control bar
    std::array<desktop::Rect, 3> digits;
    desktop::Rect unit;
    desktop::Rect brightness;
    desktop::Rect sharpness;
    desktop::Rect step_backward, pause, play, step_forward;
    desktop::Rect exit;
    desktop::Rect default_button;
};
// window: the window's outer size; frame: outer less client size in each direction.
FullScreenLayout LayoutFullScreen(PictureSize window, PictureSize frame, PictureSize bar,
                                  int display_mode, int layout);

// Where the speed digits and the unit picture go and what they show for a read-out value (-1 or
// above 999: no value), the bar at bar_origin. A digit with image -1 keeps its image and is
// parked out of sight.
struct FullScreenSpeed {
    std::array<desktop::Rect, 3> digits;
    std::array<int, 3> images;
    desktop::Rect unit;
    int unit_image = 0;
};
FullScreenSpeed FullScreenSpeedDigits(int v, int unit_flag, desktop::Point bar_origin);

// The part of the bar the speed read-out repaints.
desktop::Rect FullScreenSpeedArea(desktop::Point bar_origin);

}  // namespace player
