/*
 * Keeps a bitmap strip and an index into it, and copies the indexed image to the canvas on each
 * paint.
 */
#include "desktop/ui/controls/picture_model.h"

namespace ui {

void PictureModel::SetImage(const BitmapSource &bitmaps, int bitmap, int count, int width,
                            int height) {
    strip_ = bitmaps.load(bitmap);
    count_ = count;
    width_ = width;
    height_ = height;
}

void PictureModel::SetIndex(int index) {
    index_ = index;
    if (invalidate_) {
        invalidate_();
    }
}

void PictureModel::Paint(desktop::Canvas &canvas) const {
    if (index_ < 0 || index_ >= count_) {
        return;
    }
    // Images lie side by side: index 2 at width 16 starts at column 32.
    BlitTransparent(canvas, strip_, {index_ * width_, 0, width_, height_}, {0, 0});
}

}  // namespace ui
