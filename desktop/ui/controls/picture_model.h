// The behaviour of CKXPicture, without a toolkit: one image of a bitmap strip (the speed digits
// and the speed unit), or nothing at index -1.
//
// User interface thread only.
#pragma once

#include <functional>

#include "desktop/ui/controls/bitmaps.h"

namespace ui {

class PictureModel {
  public:
    // Called when the whole control must be invalidated with erase.
    void set_invalidate(std::function<void()> invalidate) { invalidate_ = std::move(invalidate); }

    // Takes the strip of `count` images of width x height; the previous strip is freed.
    void SetImage(const BitmapSource &bitmaps, int bitmap, int count, int width, int height);
    void SetIndex(int index);

    int index() const { return index_; }
    int image_width() const { return width_; }
    int image_height() const { return height_; }
    int image_count() const { return count_; }

    // Draws the current image at (0, 0) in the transparent style; nothing for a negative index
    // or one past the strip, so the erased background stays.
    void Paint(desktop::Canvas &canvas) const;

  private:
    desktop::Canvas strip_;
    int width_ = 0;
    int height_ = 0;
    int count_ = 0;
    int index_ = -1;
    std::function<void()> invalidate_;
};

}  // namespace ui
