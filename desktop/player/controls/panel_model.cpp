/*
 * Turns mouse presses and moves over a zoomed picture into changes of the zoom centre, and reports
 * them to the parent as messages. press picks what a drag will move: in the navigator, the
 * picture's top-left corner, it sets dragging; elsewhere it only keeps the point. move shifts the
 * centre by the distance from last_x and last_y, then makes the new point the next start, so it
 * relies on an earlier press. The centre lives in shared atomic values, and the owner's
 * UpdateZoomWindow runs after each change.
 */
#include "desktop/player/controls/panel_model.h"

#include "desktop/playback/play_state.h"
#include "platform/desktop/canvas.h"

namespace player {

namespace {
constexpr float kNavigatorScale = 0.25f;
constexpr int kPictureSpeedDivisor = 4;
constexpr int kLayoutTwoCameras = 1;
constexpr int kLayoutTwoCamerasSwapped = 2;
}  // namespace

// Gates both press and move: false at factor 1 or in the PLAY_START state. The point is tested as
// it came in, before the callers subtract the picture's origin.
bool PanelModel::zooming_at(int x, int y) const {
    if (values_.zoom_factor.load(std::memory_order_relaxed) == 1.0f ||
        play_state_.load(std::memory_order_relaxed) == PLAY_START) {
        return false;
    }
    const desktop::Rect display{
        0, 0, static_cast<int>(values_.display_width.load(std::memory_order_relaxed)),
        static_cast<int>(values_.display_height.load(std::memory_order_relaxed))};
    return display.contains({x, y});
}

void PanelModel::post(uint32_t id, int x, int y) {
    click_flag = 1;
    if (parent_ != nullptr) {
        parent_->post({id, MK_LBUTTON, PackPoint(x, y)});
    }
}

void PanelModel::press(int x, int y, int client_width, int client_height) {
    if (values_.full_screen.load(std::memory_order_relaxed) || !zooming_at(x, y)) {
        return;
    }
    const int px = x - values_.origin_x.load(std::memory_order_relaxed);
    const int py = y - values_.origin_y.load(std::memory_order_relaxed);
    const int display_w = static_cast<int>(values_.display_width.load(std::memory_order_relaxed));
    const int display_h = static_cast<int>(values_.display_height.load(std::memory_order_relaxed));
    // A quarter of each side: a 704 x 480 display gives a navigator of 176 x 120.
    const desktop::Rect navigator{0, 0, static_cast<int>(display_w * kNavigatorScale),
                                  static_cast<int>(display_h * kNavigatorScale)};
    if (navigator.contains({px, py})) {
        const desktop::Rect zoom_rect =
            desktop::Rect::edges(values_.navigator_left.load(std::memory_order_relaxed),
                                 values_.navigator_top.load(std::memory_order_relaxed),
                                 values_.navigator_right.load(std::memory_order_relaxed),
                                 values_.navigator_bottom.load(std::memory_order_relaxed));
        if (zoom_rect.contains({px, py})) {
            last_x = px;
            last_y = py;
        } else {
            values_.centre_x.store(static_cast<float>(px), std::memory_order_relaxed);
            values_.centre_y.store(static_cast<float>(py), std::memory_order_relaxed);
            if (owner != nullptr) {
                owner->UpdateZoomWindow();
            }
            // Read back rather than taken from px and py, so the drag starts from wherever
            // UpdateZoomWindow left the centre.
            last_x = static_cast<int>(values_.centre_x.load(std::memory_order_relaxed));
            last_y = static_cast<int>(values_.centre_y.load(std::memory_order_relaxed));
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
    const int px = x - values_.origin_x.load(std::memory_order_relaxed);
    const int py = y - values_.origin_y.load(std::memory_order_relaxed);
    float cx = values_.centre_x.load(std::memory_order_relaxed);
    float cy = values_.centre_y.load(std::memory_order_relaxed);
    if (dragging) {
        cx += static_cast<float>(px - last_x);
        cy += static_cast<float>(py - last_y);
    } else {
        // Outside the navigator the centre moves against the pointer, at a quarter of its speed.
        // Each position is divided before subtracting, so slow drags are not lost: from 3 to 4
        // gives 1 - 0 = 1, where (4 - 3) / 4 would give 0 at every one-pixel step.
        cx -= static_cast<float>(px / kPictureSpeedDivisor - last_x / kPictureSpeedDivisor);
        cy -= static_cast<float>(py / kPictureSpeedDivisor - last_y / kPictureSpeedDivisor);
    }
    values_.centre_x.store(cx, std::memory_order_relaxed);
    values_.centre_y.store(cy, std::memory_order_relaxed);
    last_x = px;
    last_y = py;
    if (owner != nullptr) {
        owner->UpdateZoomWindow();
    }
    post(WM_MOUSEMOVE, px, py);
}

}  // namespace player
