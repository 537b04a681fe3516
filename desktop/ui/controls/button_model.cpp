/*
 * Chooses which of three images a button shows and asks for a repaint when its look may have
 * changed. SetBitmaps loads the images and starts the hover state, which mouse moves and leaves
 * then switch; DrawItem only reads the result.
 */
#include "desktop/ui/controls/button_model.h"

namespace ui {

namespace {
constexpr int kHoverOut = 1;
constexpr int kHoverIn = 2;
}  // namespace

void ButtonModel::SetBitmaps(const BitmapSource &bitmaps, int normal, int hover, int pressed) {
    hover_state_ = kHoverOut;
    ids_[kImageNormal] = normal;
    ids_[kImageHover] = hover;
    ids_[kImagePressed] = pressed;
    for (int i = 0; i < 3; ++i) {
        images_[i] = bitmaps.load(ids_[i]);
    }
    repaint();
}

void ButtonModel::SetChecked(bool flag) {
    if (flag != checked_) {
        checked_ = flag;
        repaint();
    }
}

void ButtonModel::mouse_move() {
    // Only the first move after a leave asks for a repaint. The callback runs before hover_state_
    // changes, so it should schedule the painting, not draw at once.
    if (hover_state_ == kHoverOut) {
        repaint();
    }
    hover_state_ = kHoverIn;
}

void ButtonModel::mouse_leave() {
    if (hover_state_ == kHoverIn) {
        repaint();
    }
    hover_state_ = kHoverOut;
}

// Disabled wins over everything, then selected or checked, and hover counts last.
int ButtonModel::image(bool window_enabled, bool selected) const {
    if (!window_enabled) {
        return kImageNormal;
    }
    if (selected) {
        return kImagePressed;
    }
    if (checked_) {
        return kImagePressed;
    }
    return hover_state_ == kHoverIn ? kImageHover : kImageNormal;
}

void ButtonModel::DrawItem(desktop::Canvas &canvas, bool window_enabled, bool selected) const {
    const desktop::Canvas &face = images_[image(window_enabled, selected)];
    BlitTransparent(canvas, face, face.bounds(), {0, 0});
}

void ButtonModel::repaint() const {
    if (repaint_) {
        repaint_();
    }
}

}  // namespace ui
