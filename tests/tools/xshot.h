// Screen captures and window closing for the GUI tests, on the X display named by $DISPLAY
// (the tests' Xvfb server). Captures read the root window through cairo's Xlib surface, so they
// show what is on the screen, windows without a frame included. Pictures are compared by content
// (mean colour, share of non-black pixels), never pixel by pixel.
#pragma once

#include <optional>
#include <string>

#include "platform/desktop/canvas.h"

namespace xshot {

// The screen's pixels in the area; nullopt without a display.
std::optional<desktop::Canvas> CaptureScreen(desktop::Rect area);

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
bool CloseWindow(unsigned long window);

// Changes the screen's size through RandR, as a new display resolution does: the one output
// takes a mode of that size and the screen shrinks or grows to it. The server's first size is
// the largest it allows. Whether the screen has that size afterwards.
bool ResizeScreen(int width, int height);

// The text of the PRIMARY selection (what a text field has selected), as UTF-8; nullopt when
// nobody owns it or the owner did not answer within two seconds.
std::optional<std::string> PrimarySelection();

struct RegionStats {
    desktop::Colour mean;
    double non_black_share = 0;  // pixels whose channels are not all below 16
};
RegionStats Stats(const desktop::Canvas &picture, desktop::Rect region);

}  // namespace xshot
