/*
 * Turns mouse presses and moves on a zoomed picture into changes of the shared zoom centre. Both
 * handlers first ask zooming_at, then shift the point by the picture origin, change the centre,
 * let the owner recompute the zoom window, and post the point on. last_x, last_y and dragging
 * carry the gesture from press to move, until release ends the grab.
 */
#include "desktop/ui/controls/panel_model.h"

#include "desktop/playback/play_state.h"
#include "platform/desktop/canvas.h"

namespace ui {

namespace {
constexpr float kNavigatorScale = 0.25f;
constexpr int kPictureSpeedDivisor = 4;
constexpr int kLayoutTwoCameras = 1;
constexpr int kLayoutTwoCamerasSwapped = 2;
}  // namespace

bool PanelModel::zooming_at(int x, int y) const {
    if (values_.zoom_factor() == 1.0f ||
        play_state_.load(std::memory_order_relaxed) == PLAY_START) {
        // No zoom gesture starts at factor 1 or in the PLAY_START state, so such input is neither
        // handled nor posted.
        return false;
    }
    const desktop::Rect display{0, 0, static_cast<int>(values_.display_width()),
                                static_cast<int>(values_.display_height())};
    return display.contains({x, y});
}

void PanelModel::post(uint32_t id, int x, int y) {
    // The flag is set even when no parent is there to receive the message.
    click_flag = 1;
    if (parent_ != nullptr) {
        parent_->post({id, MK_LBUTTON, PackPoint(x, y)});
    }
}

void PanelModel::press(int x, int y, int client_width, int client_height) {
    if (values_.full_screen() || !zooming_at(x, y)) {
        return;
    }
    const int px = x - values_.picture_origin_x();
    const int py = y - values_.picture_origin_y();
    const int display_w = static_cast<int>(values_.display_width());
    const int display_h = static_cast<int>(values_.display_height());
    const desktop::Rect navigator{0, 0, static_cast<int>(display_w * kNavigatorScale),
                                  static_cast<int>(display_h * kNavigatorScale)};
    if (navigator.contains({px, py})) {
        const playback::ZoomRect n = values_.zoom_navigator();
        const desktop::Rect zoom_rect = desktop::Rect::edges(n.left, n.top, n.right, n.bottom);
        if (zoom_rect.contains({px, py})) {
            last_x = px;
            last_y = py;
        } else {
            values_.set_zoom_centre(static_cast<float>(px), static_cast<float>(py));
            if (owner != nullptr) {
                owner->UpdateZoomWindow();
            }
            // The owner may have moved the centre, so it is read back; later moves are measured
            // from where the centre really is, not from the mouse.
            last_x = static_cast<int>(values_.zoom_centre_x());
            last_y = static_cast<int>(values_.zoom_centre_y());
        }
        dragging = true;
    } else {
        last_x = px;
        last_y = py;
    }
    post(WM_LBUTTONDOWN, px, py);
    const desktop::Rect top_right_quarter = desktop::Rect::edges(
        client_width - client_width / 4 - 1, 0, client_width, client_height / 4);
    if (owner != nullptr && top_right_quarter.contains({px, py})) {
        if (owner->layout_type() == kLayoutTwoCameras) {
            // The else-if allows one layout command per press, even if this one changes the layout
            // type.
            owner->run_layout_button(kModeButton3);
        } else if (owner->layout_type() == kLayoutTwoCamerasSwapped) {
            owner->run_layout_button(kModeButton2);
        }
    }
}

void PanelModel::move(int x, int y, bool left_button_down) {
    if (!left_button_down || !zooming_at(x, y)) {
        return;
    }
    const int px = x - values_.picture_origin_x();
    const int py = y - values_.picture_origin_y();
    float cx = values_.zoom_centre_x();
    float cy = values_.zoom_centre_y();
    if (dragging) {
        cx += static_cast<float>(px - last_x);
        cy += static_cast<float>(py - last_y);
    } else {
        // Each coordinate is divided before subtracting, so slow drags still add up: from 103 to
        // 104 gives 26 - 25 = 1, where (104 - 103) / 4 would give 0 on every one-pixel move.
        cx -= static_cast<float>(px / kPictureSpeedDivisor - last_x / kPictureSpeedDivisor);
        cy -= static_cast<float>(py / kPictureSpeedDivisor - last_y / kPictureSpeedDivisor);
    }
    values_.set_zoom_centre(cx, cy);
    last_x = px;
    last_y = py;
    if (owner != nullptr) {
        owner->UpdateZoomWindow();
    }
    post(WM_MOUSEMOVE, px, py);
}

}  // namespace ui
