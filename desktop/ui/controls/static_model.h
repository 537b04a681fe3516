// The behaviour of the coloured text label CKXStatic, without a toolkit: the background filled
// with its colour and the text on one line, vertically centred and left-aligned, in the text
// colour, in the dialog's regular shell face. Colours are COLORREF values (0x00BBGGRR) as the
// owners set them.
//
// User interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/desktop/canvas.h"

namespace ui {

// Line height of the dialogs' 8-point shell font on a 96-dpi screen.
inline constexpr int kDialogFontPixels = 13;

struct StaticModel {
    uint32_t background = 0xFFFFFF;
    uint32_t text_colour = 0x000000;
    std::string text;

    // Paints the whole canvas (the client area).
    void Paint(desktop::Canvas &canvas, int font_pixels = kDialogFontPixels) const;
};

}  // namespace ui
