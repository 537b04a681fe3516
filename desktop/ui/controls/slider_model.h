// The behaviour of the bitmap slider CKXSliderCtrl, without a toolkit: range, selection,
// position and marker, the mouse gesture (press, drag, release, capture change) with its one
// message to the parent, and the five-row channel paint into a canvas.
//
// Pixel arithmetic runs in 64 bits: a seek bar's range is in milliseconds, and a channel length
// times a range of more than about 65 minutes does not fit 32 bits. Divisions truncate toward
// zero.
//
// The skin (thumb strip and channel bitmap) is owned by the model as canvases; ReleaseSkin and
// the destructor free it, each canvas exactly once.
//
// User interface thread only. The parent's handler runs inside the capture change, while
// `capturing` is still 1.
#pragma once

#include <cstdint>
#include <functional>

#include "desktop/ui/controls/bitmaps.h"
#include "platform/desktop/canvas.h"
#include "platform/desktop/messages.h"

namespace ui {

// Slider kinds: which message a slider sends.
inline constexpr int kSliderSharpness = 0;
inline constexpr int kSliderSeek = 1;
inline constexpr int kSliderBrightness = 2;
inline constexpr int kSliderZoom = 3;

// The message a kind sends, 0 for none.
uint32_t SliderMessage(int kind);

// ZRTracker's slider: kind 0 sends WM_KX_SHARPNESS with position x 5 - 35, every other kind
// WM_KX_SEEK with the position; its skin is always channel 146 with thumb strip 147.
inline constexpr int kTrackerChannelBitmap = 146;
inline constexpr int kTrackerThumbStripBitmap = 147;
enum class SliderVariant { kPlayer, kTracker };

// The message a gesture that ended at the position sends; id 0 for none.
desktop::Message SliderNotice(SliderVariant variant, int kind, int position);

class SliderModel {
  public:
    SliderModel() = default;
    SliderModel(const SliderModel &) = delete;
    SliderModel &operator=(const SliderModel &) = delete;

    // Where the kind's message goes (the parent window); may stay unset (nothing is sent).
    void set_parent(desktop::MessageTarget *parent) { parent_ = parent; }
    // Called whenever the slider must be repainted without erase.
    void set_repaint(std::function<void()> repaint) { repaint_ = std::move(repaint); }
    // Called by EnableSlider with its flag: the slider's window is enabled or disabled with the
    // flag, so a slider that may move also takes the mouse.
    void set_enable_window(std::function<void(bool)> enable) { enable_window_ = std::move(enable); }

    // Loads thumb strip 132 and the channel bitmap from the source (the tracker's variant: its
    // own two bitmaps).
    void SetSkin(const BitmapSource &bitmaps, int channel_bitmap, int thumb_width,
                 int thumb_height);
    void ReleaseSkin();
    bool has_skin() const { return channel_.valid(); }

    void SetRangeTo(int n);
    void SetSelectionTo(int n);
    void SetPosTo(int p);
    void EnableSlider(bool flag);
    void SetMarkerTo(int value);
    void ClearMarker() { marker_pixel = 0; }

    // Mouse input in client pixels. The view captures the mouse on a press and releases it on
    // a release; `release` runs the capture change itself, as releasing the capture does.
    void press(int x);
    void move(int x);
    void release();
    // A release at x: the thumb ends where it was let go. The desktop may merge motion, so the
    // last move before a release can come after it or not at all; the release's own place is
    // the one the user chose.
    void release(int x);
    // The capture was taken by another window. The gesture ends here, as a release would end
    // it, so a stolen capture cannot leave the slider deaf to SetPosTo.
    void capture_lost();

    // Paints the client area (the buffer's size) into buffer.
    void Paint(desktop::Canvas &buffer) const;

    // The thumb's left pixel for the current position.
    int thumb_left() const;
    // The pixel of a value on the channel (selection ends, marker).
    int value_pixel(int value) const;

    // Fields the owners read (and the kind, which they set before use).
    int selection_start_pixel = 0;
    int selection_end_pixel = 0;
    int range_min = 0;
    int range_max = 1;
    int range_span = 1;
    int selection_min = 0;
    int selection_max = 0;
    int marker_value = 0;
    int marker_pixel = 0;
    int grab_offset = 0;
    int position = 0;
    int position_at_press = 0;
    int channel_length = 1;
    int thumb_width = 0;
    int thumb_height = 0;
    bool selection_enabled = false;
    bool enabled = false;
    bool dragging = false;
    bool capturing = false;
    int kind = kSliderSeek;
    SliderVariant variant = SliderVariant::kPlayer;

  private:
    void clamp_position_into_selection();
    int clamp_to_selection(int p) const;
    void move_to(int p);
    void capture_changed();
    void repaint() const;

    desktop::MessageTarget *parent_ = nullptr;
    std::function<void()> repaint_;
    std::function<void(bool)> enable_window_;
    desktop::Canvas thumbs_;
    desktop::Canvas channel_;
};

}  // namespace ui
