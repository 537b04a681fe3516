/*
 * Converts mouse pixels to a position and the position back to pixels, scaling between range_span
 * and channel_length. A gesture runs from press through move to release; capture_changed then
 * sends one notice if the position differs from the one noted at the press. SetSkin and SetRangeTo
 * must come before SetSelectionTo and SetMarkerTo, which compute their pixels once from the
 * channel length and range in force at that time. Paint only reads this state.
 */
#include "desktop/ui/controls/slider_model.h"

#include <algorithm>

namespace ui {

namespace {

// Channel bitmap rows.
constexpr int kRowEmpty = 0;
constexpr int kRowElapsed = 1;
constexpr int kRowAfterMarker = 2;
constexpr int kRowBeforeMarker = 3;
constexpr int kRowElapsedAfterMarker = 4;

// Thumb strip images.
constexpr int kThumbImage = 0;
constexpr int kMarkerImage = 3;

// The elapsed part reaches this far past the thumb's left edge, under the thumb.
constexpr int kElapsedOverlap = 3;
// Where the elapsed-after-marker row is read from.
constexpr int kElapsedAfterMarkerSourceX = 10;

int scaled(int64_t value, int64_t multiplier, int64_t divisor) {
    if (divisor == 0) {
        return 0;
    }
    return static_cast<int>(value * multiplier / divisor);
}

}  // namespace

uint32_t SliderMessage(int kind) {
    switch (kind) {
        case kSliderSharpness:
            return desktop::WM_KX_SHARPNESS;
        case kSliderSeek:
            return desktop::WM_KX_SEEK;
        case kSliderBrightness:
            return desktop::WM_KX_BRIGHTNESS;
        case kSliderZoom:
            return desktop::WM_KX_ZOOM;
        default:
            return 0;
    }
}

desktop::Message SliderNotice(SliderVariant variant, int kind, int position) {
    if (variant == SliderVariant::kTracker) {
        if (kind == kSliderSharpness) {
            // Position 7 gives 0, position 0 gives -35 and position 10 gives 15.
            return {desktop::WM_KX_SHARPNESS, intptr_t{position} * 5 - 35, 0};
        }
        return {desktop::WM_KX_SEEK, position, 0};
    }
    return {SliderMessage(kind), position, 0};
}

void SliderModel::SetSkin(const BitmapSource &bitmaps, int channel_bitmap, int thumb_w,
                          int thumb_h) {
    const bool tracker = variant == SliderVariant::kTracker;
    thumbs_ = bitmaps.load(tracker ? kTrackerThumbStripBitmap : kThumbStripBitmap);
    channel_ = bitmaps.load(tracker ? kTrackerChannelBitmap : channel_bitmap);
    thumb_width = thumb_w;
    thumb_height = thumb_h;
    if (channel_.valid()) {
        // At least 1, because the mouse code divides by the channel length.
        channel_length = std::max(1, channel_.width() - thumb_width);
    }
}

void SliderModel::ReleaseSkin() {
    channel_ = desktop::Canvas();
}

void SliderModel::SetRangeTo(int n) {
    if (n == 0) {
        range_min = 0;
        // An empty range becomes 0 to 1, so the span is never zero.
        range_max = 1;
    } else if (n > 0) {
        range_min = 0;
        range_max = n;
    } else {
        range_min = n;
        range_max = 0;
    }
    range_span = range_max - range_min;
    // The selection is only narrowed here: cut to 50 by a shorter range, it stays at 50 when the
    // range grows to 200, until SetSelectionTo widens it. Its pixel ends are not recomputed
    // either.
    selection_max = std::min(selection_max, range_max);
    selection_min = std::max(selection_min, range_min);
    clamp_position_into_selection();
}

void SliderModel::SetSelectionTo(int n) {
    selection_min = n >= 0 ? 0 : n;
    selection_max = n >= 0 ? n : 0;
    selection_max = std::min(selection_max, range_max);
    selection_min = std::max(selection_min, range_min);
    selection_start_pixel = value_pixel(selection_min);
    selection_end_pixel = value_pixel(selection_max);
    selection_enabled = true;
    clamp_position_into_selection();
}

void SliderModel::clamp_position_into_selection() {
    // A disabled slider keeps its position even when that lies outside the new selection.
    if (!enabled) {
        return;
    }
    const int before = position;
    if (position < selection_min) {
        position =
            selection_enabled && selection_min > selection_max ? selection_max : selection_min;
    } else if (position > selection_max) {
        position =
            selection_enabled && selection_max < selection_min ? selection_min : selection_max;
    }
    if (position != before) {
        repaint();
    }
}

int SliderModel::clamp_to_selection(int p) const {
    if (!selection_enabled) {
        return p;
    }
    if (p < selection_min) {
        return selection_min;
    }
    if (p > selection_max) {
        return selection_max;
    }
    return p;
}

void SliderModel::SetPosTo(int p) {
    // While the user holds the slider, positions set from outside are dropped, so they cannot pull
    // the thumb away from the mouse.
    if (p == position || !enabled || capturing) {
        return;
    }
    position = clamp_to_selection(p);
    repaint();
}

void SliderModel::EnableSlider(bool flag) {
    enabled = flag;
    if (enable_window_) {
        enable_window_(flag);
    }
}

void SliderModel::SetMarkerTo(int value) {
    marker_value = value;
    marker_pixel = value_pixel(value);
}

int SliderModel::value_pixel(int value) const {
    // Half a thumb is added to point at the thumb's centre: value 50 of 0 to 100 on a 200-pixel
    // channel with a 10-pixel thumb gives 100 + 5 + 1 = 106. The extra 1 keeps the lowest value
    // above 0, which as marker_pixel means no marker.
    return scaled(int64_t{value} - range_min, channel_length, range_span) + thumb_width / 2 + 1;
}

int SliderModel::thumb_left() const {
    return scaled(position, channel_length, range_span);
}

void SliderModel::move_to(int p) {
    if (p != position && enabled) {
        position = clamp_to_selection(p);
        repaint();
    }
}

void SliderModel::press(int x) {
    position_at_press = position;
    capturing = true;
    if (dragging) {
        return;
    }
    repaint();
    const int left = thumb_left();
    // A press on the thumb only grabs it; the offset kept here stops the thumb from jumping to the
    // mouse on the first move.
    if (left < x && x < left + thumb_width) {
        grab_offset = x - left;
        dragging = true;
        return;
    }
    const int v = x - thumb_width / 2;
    if (v < 0 || v > channel_length) {
        return;
    }
    // Half a step is added only for a press right of the thumb's left edge. With span 10 and
    // channel length 200 a step is 20 pixels: v = 95 gives (95 + 10) * 10 / 200 = 5 coming from
    // the left, but 95 * 10 / 200 = 4 coming from the right.
    const int bias = v > left ? (channel_length / std::max(range_span, 1)) / 2 : 0;
    // This jump does not start a drag, so later moves are ignored; the notice still goes out at
    // the release.
    move_to(scaled(int64_t{v} + bias, range_span, channel_length));
}

void SliderModel::move(int x) {
    if (!dragging) {
        return;
    }
    const int d = x - grab_offset;
    int p;
    if (d > channel_length) {
        p = range_max;
    } else if (d < 0) {
        p = range_min;
    } else {
        const int half_step = (channel_length / std::max(range_span, 1)) / 2;
        // Rounds to the nearest step: d = 150 with span 10 and channel length 200 gives (150 + 10)
        // * 10 / 200 = 8.
        p = scaled(int64_t{d} + half_step, range_span, channel_length);
    }
    move_to(p);
}

void SliderModel::capture_changed() {
    if (position == position_at_press) {
        return;
    }
    // Updated before sending, so a second capture change during the parent's handler finds nothing
    // new and sends no second notice.
    position_at_press = position;
    const desktop::Message notice = SliderNotice(variant, kind, position);
    if (notice.id != 0 && parent_ != nullptr) {
        parent_->send(notice);
    }
}

void SliderModel::release() {
    // Runs before capturing is cleared, so a SetPosTo made by the parent's handler has no effect.
    capture_changed();
    capturing = false;
    if (dragging) {
        dragging = false;
        repaint();
    }
}

void SliderModel::release(int x) {
    move(x);
    release();
}

void SliderModel::capture_lost() {
    // After an ordinary release capturing is already false, so the loss of capture that follows
    // does nothing.
    if (!capturing) {
        return;
    }
    release();
}

void SliderModel::repaint() const {
    if (repaint_) {
        repaint_();
    }
}

void SliderModel::Paint(desktop::Canvas &buffer) const {
    if (!channel_.valid() || !buffer.valid()) {
        return;
    }
    const int w = buffer.width();
    const int h = buffer.height();
    const int left = thumb_left();
    // Copies the columns [from, to) of a channel row, starting at source column source_x.
    auto row = [&](int from, int to, int row_index, int source_x) {
        if (to > from) {
            BlitOpaque(buffer, channel_, {source_x, row_index * thumb_height, to - from, h},
                       {from, 0});
        }
    };
    if (!enabled) {
        row(0, w, kRowEmpty, 0);
    } else if (selection_start_pixel < selection_end_pixel && marker_pixel != 0) {
        const int m = marker_pixel;
        row(0, m, kRowBeforeMarker, 0);
        row(m, w, kRowAfterMarker, m);
        if (left > m) {
            row(0, m, kRowElapsed, 0);
            // With the marker at 106 and the thumb at 150, the elapsed row covers 0 to 106 and
            // this one 106 to 153.
            row(m, left + kElapsedOverlap, kRowElapsedAfterMarker, kElapsedAfterMarkerSourceX);
        } else {
            row(0, left + kElapsedOverlap, kRowElapsed, 0);
        }
        BlitTransparent(buffer, thumbs_, {kMarkerImage * thumb_width, 0, thumb_width, thumb_height},
                        {m - thumb_width / 2, 0});
    } else {
        row(0, w, kRowEmpty, 0);
        row(0, left + kElapsedOverlap, kRowElapsed, 0);
    }
    BlitTransparent(buffer, thumbs_, {kThumbImage * thumb_width, 0, thumb_width, thumb_height},
                    {left, 0});
}

}  // namespace ui
