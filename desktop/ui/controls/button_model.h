// The behaviour of the owner-drawn skinned button CKXButton, without a toolkit: which of its
// three images it shows, and the hover state that mouse moves and leaves drive.
//
// The hover notification that the button re-arms every 250 msec while the mouse rests on it
// changes nothing that is drawn; only the leave notification does, so the view reports moves and
// leaves and the model needs no timer. The view re-checks on that period whether the pointer is
// still on the button and reports a leave when not: a window that takes the input (a modal
// dialog, a menu) can keep the leave itself from ever arriving.
//
// User interface thread only.
#pragma once

#include <functional>

#include "desktop/ui/controls/bitmaps.h"

namespace ui {

inline constexpr int kButtonHoverTimeMs = 250;

enum ButtonImage { kImageNormal = 0, kImageHover = 1, kImagePressed = 2 };

class ButtonModel {
  public:
    // Called whenever the button must be repainted without erase.
    void set_repaint(std::function<void()> repaint) { repaint_ = std::move(repaint); }

    // Loads the three images from the source; they must share the normal image's size.
    void SetBitmaps(const BitmapSource &bitmaps, int normal, int hover, int pressed);
    void SetChecked(bool flag);
    bool checked() const { return checked_; }

    void mouse_move();
    void mouse_leave();

    // The image DrawItem shows for the window's enabled state and the item's selected bit.
    int image(bool window_enabled, bool selected) const;
    // Draws that image at (0, 0) of the canvas in the transparent style.
    void DrawItem(desktop::Canvas &canvas, bool window_enabled, bool selected) const;

    int hover_state() const { return hover_state_; }
    int bitmap_id(int image_index) const { return ids_[image_index]; }
    int width() const { return images_[kImageNormal].width(); }
    int height() const { return images_[kImageNormal].height(); }

  private:
    void repaint() const;

    int hover_state_ = 0;
    int ids_[3] = {0, 0, 0};
    bool checked_ = false;
    desktop::Canvas images_[3];
    std::function<void()> repaint_;
};

}  // namespace ui
