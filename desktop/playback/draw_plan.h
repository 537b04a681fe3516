// Where and how the playback engine draws a picture for its output window: the destination
// size and origin by display mode, full screen and the window, the second origin of the
// two-camera composition, where the picture begins, and which drawing operation applies. A pure
// function of its inputs.
#pragma once

#include <optional>

#include "desktop/playback/image_display.h"
#include "desktop/playback/vesk_player.h"

namespace playback {

struct DrawInputs {
    int display_mode = 0;
    WindowSize window;  // the output window's client size
    bool two_channel = false;
    int layout = 0;
    bool tracker = false;  // ZRTracker: no full screen, no zoom
    bool full_screen = false;
    Size full_screen_size;  // the full-screen dialog's picture size
    float zoom_factor = 1.0f;
    bool raise_second_origin = false;  // a redraw keeps the second origin at 1 or below
};

struct DrawPlan {
    DrawRequest request;
    std::optional<int> second_origin_y;  // none in full screen (it stays as it was)
    // Where the picture begins in the window: the origin, moved to where a zoomed picture and
    // its navigator start (the zoom renderer's (1, 1), the two-camera layout 3 at the second
    // origin's height). A press on the picture is measured from here.
    desktop::Point picture_origin;
};

// nullopt for a display mode without a picture size.
std::optional<DrawPlan> PlanDraw(const DrawInputs &in);

}  // namespace playback
