// Brightness and sharpness of the pictures the desktop players show. Both work on the luma
// plane only, just before a picture is scaled and converted for drawing: the display's draw
// operations call ApplyImageFilters with the decoder's unfiltered luma copy as source and its
// current luma plane as destination.
//
// One instance per process (PictureFilters::process()). The levels are plain words written by
// the user interface thread's message handlers; the table is rebuilt, and the filters run,
// under the display mutex, so a draw never sees a half-built table. Nothing here locks.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace playback {

class PictureFilters {
  public:
    // ZRTracker's dispatcher ignores the play state and the neutral brightness level.
    enum class Variant { DriveReplay, Tracker };

    static constexpr int kNeutralLevel = 3;

    explicit PictureFilters(Variant variant = Variant::DriveReplay);

    static PictureFilters &process();

    // The brightness message handler sets the level, then rebuilds the table.
    void set_brightness_level(int level) { level_.store(level, std::memory_order_relaxed); }
    int brightness_level() const { return level_.load(std::memory_order_relaxed); }
    // A sharpness from a slider message also marks the sharpness as set; one from elsewhere
    // does not.
    void set_sharpness(int sharpness, bool from_slider = true);
    int sharpness() const { return sharpness_.load(std::memory_order_relaxed); }
    bool sharpness_set() const { return sharpness_set_.load(std::memory_order_relaxed); }
    // The dialog's reset: sharpness 0 and not set.
    void reset_sharpness();

    // Rebuilds the 256-entry tone curve from the brightness level.
    void BuildBrightnessTable();
    const std::array<uint8_t, 256> &table() const { return table_; }

    // The dispatcher: source is the unfiltered luma, destination the current luma plane, both
    // width x height bytes with rows width bytes apart.
    void ApplyImageFilters(const uint8_t *source, uint8_t *destination, int width,
                           int height) const;
    void SharpenPlane(const uint8_t *source, uint8_t *destination, int width, int height) const;
    void ApplyBrightnessTable(uint8_t *plane, int width, int height) const;

  private:
    Variant variant_;
    std::atomic<int> level_{kNeutralLevel};
    std::atomic<int> sharpness_{0};
    std::atomic<bool> sharpness_set_{false};
    std::array<uint8_t, 256> table_{};
};

}  // namespace playback
