/*
 * Fills the canvas before drawing the text over it; both colours are converted at each paint, so
 * changed fields show at the next one.
 */
#include "desktop/ui/controls/static_model.h"

#include "desktop/ui/controls/bitmaps.h"

namespace ui {

void StaticModel::Paint(desktop::Canvas &canvas, int font_pixels) const {
    canvas.fill(FromColorRef(background));
    desktop::TextStyle style;
    style.colour = FromColorRef(text_colour);
    style.across = desktop::HAlign::Left;
    style.down = desktop::VAlign::Centre;
    style.bold = false;
    canvas.draw_text(text, canvas.bounds(), font_pixels, style);
}

}  // namespace ui
