// The picture values that the dialogs set and the drawing reads: mirroring, full screen, zoom
// and the second origin of the two-camera composition. One set per process.
//
// Threads: the user interface thread writes them (the engine writes the second origin), the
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
    std::atomic<int> origin_x_{1};
    std::atomic<int> origin_y_{1};
    std::atomic<int> full_width_{0};
    std::atomic<int> full_height_{0};
};

}  // namespace playback
