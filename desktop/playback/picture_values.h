// The picture values that the dialogs set and the drawing reads: mirroring, full screen, zoom
// (factor, centre, rectangles and the display size they were computed for), the second origin of
// the two-camera composition and the origin the picture was last drawn at. One set per process:
// the engine's drawing, the dialogs and the video panel all work on it.
//
// Threads: the user interface thread writes them (the engine writes the two origins), the
// thread that draws reads them; each is a single word, accessed with relaxed atomics.
#pragma once

#include <atomic>

namespace playback {

// A rectangle as left, top, right and bottom.
struct ZoomRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const ZoomRect &) const = default;
};

class PictureValues {
  public:
    static PictureValues &process();

    bool flip() const { return flip_.load(std::memory_order_relaxed); }
    void set_flip(bool on) { flip_.store(on, std::memory_order_relaxed); }
    bool reverse() const { return reverse_.load(std::memory_order_relaxed); }
    void set_reverse(bool on) { reverse_.store(on, std::memory_order_relaxed); }
    bool full_screen() const { return full_screen_.load(std::memory_order_relaxed); }
    void set_full_screen(bool on) { full_screen_.store(on, std::memory_order_relaxed); }
    // 1.0 is no zoom.
    float zoom_factor() const { return zoom_factor_.load(std::memory_order_relaxed); }
    void set_zoom_factor(float factor) { zoom_factor_.store(factor, std::memory_order_relaxed); }
    // Where the navigator frame is drawn on the thumbnail, and which part of the picture is
    // shown enlarged (picture pixels).
    ZoomRect zoom_navigator() const { return load(navigator_); }
    void set_zoom_navigator(const ZoomRect &r) { store(navigator_, r); }
    ZoomRect zoom_source() const { return load(source_); }
    void set_zoom_source(const ZoomRect &r) { store(source_, r); }
    // The centre of the zoom rectangle in navigator pixels; (0, 0) until a zoom places it.
    float zoom_centre_x() const { return centre_x_.load(std::memory_order_relaxed); }
    float zoom_centre_y() const { return centre_y_.load(std::memory_order_relaxed); }
    void set_zoom_centre(float x, float y) {
        centre_x_.store(x, std::memory_order_relaxed);
        centre_y_.store(y, std::memory_order_relaxed);
    }
    // The picture size the zoom rectangles were computed for: 640 wide, 640 / aspect high. The
    // navigator is its top-left quarter.
    float display_width() const { return display_width_.load(std::memory_order_relaxed); }
    float display_height() const { return display_height_.load(std::memory_order_relaxed); }
    void set_display_size(float width, float height) {
        display_width_.store(width, std::memory_order_relaxed);
        display_height_.store(height, std::memory_order_relaxed);
    }
    // Where the picture (and the navigator on it) begins inside the output window, as the engine
    // last drew it.
    int picture_origin_x() const { return picture_x_.load(std::memory_order_relaxed); }
    int picture_origin_y() const { return picture_y_.load(std::memory_order_relaxed); }
    void set_picture_origin(int x, int y) {
        picture_x_.store(x, std::memory_order_relaxed);
        picture_y_.store(y, std::memory_order_relaxed);
    }
    // The origin of the 1280 x 960 two-camera composition in its window.
    int second_origin_x() const { return origin_x_.load(std::memory_order_relaxed); }
    int second_origin_y() const { return origin_y_.load(std::memory_order_relaxed); }
    void set_second_origin(int x, int y) {
        origin_x_.store(x, std::memory_order_relaxed);
        origin_y_.store(y, std::memory_order_relaxed);
    }

    // The picture size the full-screen dialog's layout computed (the full-screen dialog writes
    // it; the engine draws at (1, 1) with this size less 2).
    int full_screen_width() const { return full_width_.load(std::memory_order_relaxed); }
    int full_screen_height() const { return full_height_.load(std::memory_order_relaxed); }
    void set_full_screen_size(int width, int height) {
        full_width_.store(width, std::memory_order_relaxed);
        full_height_.store(height, std::memory_order_relaxed);
    }

  private:
    struct Words {
        std::atomic<int> left{0}, top{0}, right{0}, bottom{0};
    };
    static ZoomRect load(const Words &w) {
        return {w.left.load(std::memory_order_relaxed), w.top.load(std::memory_order_relaxed),
                w.right.load(std::memory_order_relaxed), w.bottom.load(std::memory_order_relaxed)};
    }
    static void store(Words &w, const ZoomRect &r) {
        w.left.store(r.left, std::memory_order_relaxed);
        w.top.store(r.top, std::memory_order_relaxed);
        w.right.store(r.right, std::memory_order_relaxed);
        w.bottom.store(r.bottom, std::memory_order_relaxed);
    }

    std::atomic<bool> flip_{false};
    std::atomic<bool> reverse_{false};
    std::atomic<bool> full_screen_{false};
    std::atomic<float> zoom_factor_{1.0f};
    Words navigator_;
    Words source_;
    std::atomic<float> centre_x_{0.0f};
    std::atomic<float> centre_y_{0.0f};
    std::atomic<float> display_width_{640.0f};
    std::atomic<float> display_height_{480.0f};
    std::atomic<int> picture_x_{0};
    std::atomic<int> picture_y_{0};
    std::atomic<int> origin_x_{1};
    std::atomic<int> origin_y_{1};
    std::atomic<int> full_width_{0};
    std::atomic<int> full_height_{0};
};

}  // namespace playback
