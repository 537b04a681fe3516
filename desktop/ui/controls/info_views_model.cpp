/*
 * Draws two panels: curves of three-axis samples over a time range with a line at the current
 * position, and a text panel with three axis values and the elapsed and total time. SetData copies
 * the sample blocks into buffers of fixed size; GSensorViewModel::Paint turns them into one point
 * per column and, on the way, keeps the sample nearest the position in current_.
 * InfoViewModel::Paint draws from its own fields and changes nothing in the model.
 */
#include "desktop/ui/controls/info_views_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "desktop/ui/controls/bitmaps.h"

namespace ui {

namespace {

// COLORREF order, blue in the high byte: 0x0000FF is red and 0xFFB400 a light blue.
constexpr uint32_t kAxisColours[3] = {0x0000FF, 0xFFB400, 0x00FF00};
constexpr uint32_t kMarkerColour = 0x8FADC9;
// Block times below this count as 0: the first blocks of a recording start at its beginning.
constexpr int kEarliestBlockTime = 1500;
// The last block has no successor to measure against; its samples are spread 100 msec apart.
constexpr int kLastBlockStep = 100;

constexpr uint32_t kInfoDisabled = 0x9D9D9D;
constexpr uint32_t kInfoTime = 0xD7D7D7;
struct AxisLine {
    char letter;
    int axis;
    int top;
    uint32_t colour;
};
// The second member indexes the values array, so the top row, Z, shows values[2].
constexpr AxisLine kAxisLines[] = {
    {'Z', 2, 10, 0x00FF00},
    {'Y', 1, 27, 0xFFD000},
    {'X', 0, 44, 0x0000FF},
};
constexpr int kLineHeight = 11;
constexpr int kAxisLeft = 17;
constexpr int kTimeTop = 72;
constexpr int kTimeLeft = -1;

// x of a time on a view w pixels wide showing the range; products before the division.
int ColumnOf(int64_t t, int start, int end, int w) {
    // With the range 1000 to 3000 and w 200, time 1500 gives 500 * 200 / 2000 = column 50;
    // dividing first would give 0. An empty range skips the division by zero.
    const int64_t offset = (t - start) * w;
    return static_cast<int>(end == start ? offset : offset / (int64_t{end} - start));
}

}  // namespace

// The buffers get their full size once; SetData relies on it and never grows them.
GSensorViewModel::GSensorViewModel() : times_(kMaxBlocks) {
    for (std::vector<int> &axis : axes_) {
        axis.resize(static_cast<size_t>(kMaxBlocks) * kSamplesPerBlock);
    }
}

void GSensorViewModel::SetData(int count, std::span<const uint32_t> times,
                               const std::array<std::span<const int32_t>, 3> &axes, int range_start,
                               int range_end) {
    range_start_ = range_start;
    range_end_ = range_end;
    size_t blocks = std::min<size_t>(static_cast<size_t>(std::max(count, 0)), kMaxBlocks);
    blocks = std::min(blocks, times.size());
    for (const std::span<const int32_t> &axis : axes) {
        // A block counts only if all its samples are there on each axis, so an axis one sample
        // short costs the whole last block.
        blocks = std::min(blocks, axis.size() / kSamplesPerBlock);
    }
    count_ = static_cast<int>(blocks);
    if (blocks == 0) {
        return;
    }
    for (size_t i = 0; i < blocks; ++i) {
        times_[i] = static_cast<int>(times[i]);
    }
    for (size_t a = 0; a < 3; ++a) {
        std::copy_n(axes[a].begin(), blocks * kSamplesPerBlock, axes_[a].begin());
    }
}

void GSensorViewModel::Paint(desktop::Canvas &canvas, bool enabled_and_shown) {
    canvas.fill(desktop::kBlack);
    if (!enabled_and_shown) {
        // Painting while disabled or hidden also drops the data: the curves stay away until the
        // next SetData.
        count_ = 0;
        return;
    }
    const int w = canvas.width();
    const int h = canvas.height();
    current_ = {0, 0, 0};
    int previous_x = -1;
    // A sample must lie closer to the position than range_end_ to be taken; if none does, current_
    // stays at zero.
    int64_t best = range_end_;
    const int mid = h / 2;
    const int64_t scale = h - 5;
    for (std::vector<desktop::Point> &curve : curves_) {
        curve.clear();
    }
    for (int i = 0; i < count_; ++i) {
        const size_t base = static_cast<size_t>(i) * kSamplesPerBlock;
        const int step =
            i + 1 < count_ ? (times_[static_cast<size_t>(i) + 1] - times_[static_cast<size_t>(i)]) /
                                 kSamplesPerBlock
                           : kLastBlockStep;
        // Block times that repeat, run backwards or lie less than kSamplesPerBlock apart leave no
        // usable step, so the block is not drawn.
        if (step <= 0) {
            continue;
        }
        const int block_time = times_[static_cast<size_t>(i)];
        const int64_t from = block_time >= kEarliestBlockTime ? block_time : 0;
        for (int j = 0; j < kSamplesPerBlock; ++j) {
            const int64_t t = int64_t{j} * step + from;
            const int x = ColumnOf(t, range_start_, range_end_, w);
            // Only the first of neighbouring samples in the same column is used; the others are
            // passed over for current_ as well.
            if (x == previous_x) {
                continue;
            }
            const size_t k = base + static_cast<size_t>(j);
            const int64_t d = std::llabs(t - position_);
            if (d < best) {
                best = d;
                // The third axis is negated here and has the opposite sign in its curve below, so
                // reading and curve agree in direction.
                current_ = {axes_[0][k], axes_[1][k], -axes_[2][k]};
            }
            // With h 105, mid is 52 and scale 100: a sample of 1536 on the second axis gives 52 -
            // 50 = 2, and on the first 32, as that curve sits 30 pixels lower. The 64-bit scale
            // keeps the products from overflowing.
            const int ys[3] = {
                static_cast<int>(mid - axes_[0][k] * scale / 3072 + 30),
                static_cast<int>(mid - axes_[1][k] * scale / 3072),
                static_cast<int>(mid - 5 + axes_[2][k] * scale / 4352),
            };
            for (size_t a = 0; a < 3; ++a) {
                curves_[a].push_back({x, ys[a]});
            }
            previous_x = x;
        }
    }
    for (size_t a = 0; a < 3; ++a) {
        canvas.polyline(curves_[a], FromColorRef(kAxisColours[a]), 1);
    }
    if (count_ != 0) {
        const desktop::Colour marker = FromColorRef(kMarkerColour);
        // Drawn after the curves so that the position line and the two edge lines lie on top.
        canvas.fill_rect({ColumnOf(position_, range_start_, range_end_, w), 0, 1, h}, marker);
        canvas.fill_rect({w - 1, 0, 1, h}, marker);
        canvas.fill_rect({0, 0, 1, h}, marker);
    }
}

void InfoViewModel::Paint(desktop::Canvas &canvas, bool enabled_and_shown) const {
    if (!enabled_and_shown) {
        canvas.fill(FromColorRef(kInfoDisabled));
        return;
    }
    canvas.fill(desktop::kBlack);
    // The black fill stays visible wherever the background is smaller than the canvas.
    if (background.valid()) {
        BlitOpaque(canvas, background, background.bounds(), {0, 0});
    }
    const int w = canvas.width();
    desktop::TextStyle style;
    style.across = desktop::HAlign::Left;
    style.down = desktop::VAlign::Top;
    for (const AxisLine &line : kAxisLines) {
        style.colour = FromColorRef(line.colour);
        canvas.draw_text(
            AxisText(line.letter, values[static_cast<size_t>(line.axis)]),
            desktop::Rect::edges(kAxisLeft, line.top, w + kAxisLeft, line.top + kLineHeight),
            font_pixels, style);
    }
    style.colour = FromColorRef(kInfoTime);
    canvas.draw_text(
        TimeText(elapsed_seconds, total_seconds),
        desktop::Rect::edges(kTimeLeft, kTimeTop, w + kTimeLeft, kTimeTop + kLineHeight),
        font_pixels, style);
}

std::string InfoViewModel::AxisText(char letter, int thousandths) {
    char text[32];
    // The sign is always printed: 1234 for X gives "X +1.234", and -50 gives "X -0.050".
    std::snprintf(text, sizeof text, "%c %+3.3f", letter, thousandths * 0.001);
    return text;
}

std::string InfoViewModel::TimeText(int elapsed_seconds, int total_seconds) {
    char text[48];
    // Minutes do not roll over into hours: 3725 seconds show as 62:05.
    std::snprintf(text, sizeof text, " %02d:%02d / %02d:%02d", elapsed_seconds / 60,
                  elapsed_seconds % 60, total_seconds / 60, total_seconds % 60);
    return text;
}

int FontPixels(int points, int pixels_per_inch) {
    // Adding 36, half of 72, rounds to the nearest pixel: 8 points at 96 per inch are 10.67 and
    // give 11.
    return (points * pixels_per_inch + 36) / 72;
}

}  // namespace ui
