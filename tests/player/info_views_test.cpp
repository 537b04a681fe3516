// The G-sensor view's curves and nearest samples, and the info view's lines.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "desktop/ui/controls/bitmaps.h"
#include "desktop/ui/controls/info_views_model.h"
#include "tests/player/artwork_bitmaps.h"

namespace {

using ui::FromColorRef;
using ui::GSensorViewModel;
using ui::InfoViewModel;

// Feeds made-up sample blocks to the G-sensor view and paints it, and the info view, on canvases
// in memory, so that results can be read back as values and pixels. For the G-sensor view the
// order is SetData, SetPosition, Paint and then current(), because the samples to choose from are
// those the paint draws, and that depends on the canvas width. The info view's text is checked as
// strings first, and its painting by a few pixels.
constexpr int kPerBlock = GSensorViewModel::kSamplesPerBlock;

// Blocks whose samples tell where they come from: sample j of block b is 100 b + j on the
// first axis, one more on the second and two more on the third.
struct Blocks {
    std::vector<uint32_t> times;
    // Each axis holds kPerBlock values for every entry of times, block after block.
    std::array<std::vector<int32_t>, 3> axes;

    explicit Blocks(std::vector<uint32_t> block_times) : times(std::move(block_times)) {
        for (size_t b = 0; b < times.size(); ++b) {
            for (int j = 0; j < kPerBlock; ++j) {
                for (int a = 0; a < 3; ++a) {
                    // Sample 5 of block 1 is 105, 106 and 107 on the three axes, so a wrong block,
                    // sample or axis shows in the result.
                    axes[static_cast<size_t>(a)].push_back(static_cast<int32_t>(100 * b) + j + a);
                }
            }
        }
    }
    void hand_to(GSensorViewModel &view, int start, int end) const {
        view.SetData(static_cast<int>(times.size()), times, {axes[0], axes[1], axes[2]}, start,
                     end);
    }
};

// What current() gives for a sample whose first axis is v: the third axis comes back negated, so
// 39 gives 39, 40, -41.
std::array<int, 3> CurrentOf(int v) {
    return {v, v + 1, -(v + 2)};
}

TEST(GSensorViewModel, PicksTheNearestDrawnSample) {
    struct Case {
        const char *what;
        std::vector<uint32_t> times;
        int range_end;
        int width;
        int position;
        std::array<int, 3> expected;
    };
    // A block's 40 samples are spread evenly up to the next block's time. In the second row the
    // step is (2000 - 1000) / 40 = 25 counted from 0, which puts sample 39 at 975. In the fourth a
    // column is 100 msec wide, so sample 1 at 2025 shares the column of sample 0 and is passed
    // over, though it is nearer to 2030.
    const Case cases[] = {
        {"a step under 40 msec is not drawn", {2000, 2039, 4000}, 5000, 500, 2000, CurrentOf(100)},
        {"block times below 1500 count as 0", {1000, 2000}, 5000, 500, 975, CurrentOf(39)},
        {"the last block spreads over 4 s", {2000}, 10000, 1000, 5900, CurrentOf(39)},
        {"a sample in the previous one's column is skipped",
         {2000, 3000},
         4000,
         40,
         2030,
         CurrentOf(0)},
        {"a position beyond the range end leaves 0", {2000}, 5000, 500, 20000, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GSensorViewModel view;
        // The temporary Blocks is gone before Paint, so this test needs the view to hold its own
        // values.
        Blocks(c.times).hand_to(view, 0, c.range_end);
        view.SetPosition(c.position);
        desktop::Canvas canvas(c.width, 64);
        view.Paint(canvas, true);
        EXPECT_EQ(view.current(), c.expected);
    }
}

TEST(GSensorViewModel, DrawsCurvesMarkerAndBordersAndForgetsItsBlocksWhenDisabled) {
    GSensorViewModel view;
    Blocks blocks({2000, 3000});
    for (std::vector<int32_t> &axis : blocks.axes) {
        std::fill(axis.begin(), axis.end(), 0);  // flat curves at their zero lines
    }
    blocks.hand_to(view, 0, 5500);
    view.SetPosition(4000);
    // A column is 5500 / 550 = 10 msec, so position 4000 puts the marker at column 400, and column
    // 150 is 1500 msec, before the first block at 2000.
    desktop::Canvas canvas(550, 64);
    view.Paint(canvas, true);
    const desktop::Colour marker = FromColorRef(0x8FADC9);
    EXPECT_EQ(canvas.pixel(400, 10), marker);
    EXPECT_EQ(canvas.pixel(0, 10), marker);
    EXPECT_EQ(canvas.pixel(549, 10), marker);
    // Mid 32, scale 59: the zero of the first axis is 30 rows lower, the third's 5 higher.
    EXPECT_EQ(canvas.pixel(250, 62), FromColorRef(0x0000FF));
    EXPECT_EQ(canvas.pixel(250, 32), FromColorRef(0xFFB400));
    EXPECT_EQ(canvas.pixel(250, 27), FromColorRef(0x00FF00));
    EXPECT_EQ(canvas.pixel(150, 32), desktop::kBlack) << "nothing before the first block";

    // A disabled paint drops the blocks and clears curves, marker and borders alike.
    view.Paint(canvas, false);
    EXPECT_EQ(view.count(), 0);
    for (const desktop::Point p : {desktop::Point{0, 10}, {250, 32}, {400, 10}}) {
        EXPECT_EQ(canvas.pixel(p.x, p.y), desktop::kBlack);
    }
}

TEST(GSensorViewModel, CutsACountAboveItsArrays) {
    std::vector<uint32_t> times(400);
    // Block b starts at b seconds.
    std::iota(times.begin(), times.end(), 0u);
    for (uint32_t &t : times) {
        t *= 1000;
    }
    GSensorViewModel view;
    Blocks(times).hand_to(view, 0, 400000);
    EXPECT_EQ(view.count(), GSensorViewModel::kMaxBlocks);
    // 100 msec a column; the last kept block ends at 352,900, the blocks cut off went on.
    desktop::Canvas canvas(4000, 64);
    view.SetPosition(353900);
    view.Paint(canvas, true);
    // 34939 is sample 39 of block 349, the last one kept, and 1000 msec before the position. With
    // the later blocks still there, sample 36 of block 353 would match exactly and give 35336.
    EXPECT_EQ(view.current(), CurrentOf(34939));
}

TEST(InfoViewModel, LinesAndDisabledLook) {
    EXPECT_EQ(InfoViewModel::AxisText('X', 4498), "X +4.498");
    // The sign has to come from the whole value, as the part before the point is 0 here.
    EXPECT_EQ(InfoViewModel::AxisText('Y', -500), "Y -0.500");
    EXPECT_EQ(InfoViewModel::AxisText('Z', 0), "Z +0.000");
    EXPECT_EQ(InfoViewModel::TimeText(75, 301), " 01:15 / 05:01");
    // Points to pixels at 72 points an inch: 10 x 96 / 72 = 13.3 gives 13.
    EXPECT_EQ(ui::FontPixels(10, 96), 13);
    EXPECT_EQ(ui::FontPixels(7, 96), 9);

    player_test::ArtworkBitmaps bitmaps;
    InfoViewModel info;
    info.background = bitmaps.load(ui::kInfoBackgroundBitmap);
    ASSERT_TRUE(info.background.valid());
    EXPECT_EQ(info.background.width(), 93);
    EXPECT_EQ(info.background.height(), 94);
    desktop::Canvas canvas(93, 94);
    info.Paint(canvas, false);
    EXPECT_EQ(canvas.pixel(46, 47), FromColorRef(0x9D9D9D));

    info.Paint(canvas, true);
    EXPECT_EQ(canvas.pixel(1, 1), info.background.pixel(1, 1));
    // Without a text face no glyphs can be expected. With one, any green pixel in the line's band
    // will do, since glyph shapes depend on the face.
    if (desktop::Canvas::text_face_available()) {
        int green = 0;
        for (int y = 10; y < 21; ++y) {
            for (int x = 17; x < 93; ++x) {
                green += canvas.pixel(x, y) == FromColorRef(0x00FF00) ? 1 : 0;
            }
        }
        EXPECT_GT(green, 0) << "the Z line";
    }
}

}  // namespace
