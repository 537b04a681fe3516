// The behaviour of the two views under the video picture, without a toolkit.
//
// GSensorViewModel draws the three accelerometer axes of the whole recording as curves over time
// with a marker line at the playback position, and picks the samples nearest to that position
// (the current values, the third axis negated). InfoViewModel prints those values and the
// elapsed and total playing time over its background bitmap. Both paint a whole canvas of the
// view's client size; the window layer copies it to the screen.
//
// User interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop/canvas.h"

namespace ui {

inline constexpr int kInfoBackgroundBitmap = 177;

class GSensorViewModel {
  public:
    // One block per GPS frame (a second of recording), 40 samples per block and axis.
    static constexpr int kMaxBlocks = 350;
    static constexpr int kSamplesPerBlock = 40;

    GSensorViewModel();

    // Stores the range (msec from the start of the recording) and the blocks. A count above
    // kMaxBlocks is cut to it, as the arrays hold no more; the copies never read past the
    // spans handed over.
    void SetData(int count, std::span<const uint32_t> times,
                 const std::array<std::span<const int32_t>, 3> &axes, int range_start,
                 int range_end);
    void SetPosition(int msec) { position_ = msec; }

    // Paints the client area. A disabled or hidden view paints black and forgets its blocks
    // (they must be handed over again).
    void Paint(desktop::Canvas &canvas, bool enabled_and_shown);

    int count() const { return count_; }
    int position() const { return position_; }
    // The samples nearest to the position at the last paint, in thousandths of g as stored;
    // the third is negated.
    const std::array<int, 3> &current() const { return current_; }

  private:
    int count_ = 0;
    int range_start_ = 0;
    int range_end_ = 0;
    std::vector<int> times_;
    std::array<std::vector<int>, 3> axes_;
    int position_ = 0;
    std::array<int, 3> current_{};
    std::array<std::vector<desktop::Point>, 3> curves_;  // reused between paints
};

struct InfoViewModel {
    int elapsed_seconds = 0;
    int total_seconds = 0;
    std::array<int, 3> values{};  // first, second and third axis in thousandths
    int font_pixels = 13;
    desktop::Canvas background;  // bitmap 177

    // Paints the client area; disabled or hidden, only the grey fill.
    void Paint(desktop::Canvas &canvas, bool enabled_and_shown) const;

    // "X +4.498": the axis letter, a blank and the value with sign and three decimals.
    static std::string AxisText(char letter, int thousandths);
    // " 01:15 / 05:01".
    static std::string TimeText(int elapsed_seconds, int total_seconds);
};

// A font's line height in pixels for a point size on a screen of that many pixels per inch,
// rounded as the display rounds it.
int FontPixels(int points, int pixels_per_inch);

}  // namespace ui
