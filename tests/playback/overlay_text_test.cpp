/*
 * Checks the caption line along the bottom of a video picture, from text building to drawn pixels.
 * Tables of inputs drive the text and font-height functions, with rows placed on either side of a
 * rule or limit. The later tests share one record from values(), so their expected strings can be
 * fixed literals. The drawing test takes its permitted band from OverlayFontHeight and so follows
 * a changed height, while the height table pins the numbers.
 */
#include "desktop/playback/overlay_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using playback::OverlayKind;
using playback::OverlayValues;

// A coordinate of exactly zero on either axis counts as no fix, so 127.5 with latitude 0 gives the
// no gps text. The sign only picks the letter: -122.25 becomes W122.250000. The last row needs
// unsigned seconds, since 0xFFFFFFFF read as signed 32-bit would be -1 and fall in 1969.
TEST(OverlayText, PositionTextForms) {
    struct Case {
        uint32_t time;
        float longitude, latitude;
        bool plain_date;
        const char *want;
    } cases[] = {
        {0, 127.5f, 37.25f, false, "1970-01-01 00:00:00 [ E127.500000 : N37.250000 ]"},
        {1700000000, -122.25f, 37.5f, false, "2023-11-14 22:13:20 [ W122.250000 : N37.500000 ]"},
        {1700000000, 151.25f, -33.75f, false, "2023-11-14 22:13:20 [ E151.250000 : S33.750000 ]"},
        {1700000000, -58.5f, -34.5f, false, "2023-11-14 22:13:20 [ W58.500000 : S34.500000 ]"},
        {0, 127.5f, 0.0f, false, "1970-01-01 00:00:00 [ no gps ]"},
        {0, 0.0f, 37.25f, false, "1970-01-01 00:00:00 [ no gps ]"},
        {0, 0.0f, 0.0f, true, "1970-01-01 00:00:00"},
        // The plain date replaces only the no-fix text.
        {0, 127.5f, 37.25f, true, "1970-01-01 00:00:00 [ E127.500000 : N37.250000 ]"},
        {0xFFFFFFFF, 1.0f, 1.0f, false, "2106-02-07 06:28:15 [ E1.000000 : N1.000000 ]"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(playback::PositionText(c.time, c.longitude, c.latitude, c.plain_date), c.want);
    }
}

// The last row covers scaling by dpi: Plain at width 638 gives 12 at 96 dpi and 12 * 144 / 96 = 18
// at 144.
TEST(OverlayText, FontHeightsAt96Dpi) {
    struct Case {
        OverlayKind kind;
        int width, dpi, want;
    } cases[] = {
        {OverlayKind::Plain, 638, 96, 12},       {OverlayKind::Plain, 1278, 96, 35},
        {OverlayKind::Composition, 638, 96, 16}, {OverlayKind::Composition, 1278, 96, 33},
        {OverlayKind::Zoomed, 638, 96, 19},      {OverlayKind::Zoomed, 320, 96, 15},
        {OverlayKind::Zoomed, 1278, 96, 39},     {OverlayKind::Plain, 638, 144, 18},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(playback::OverlayFontHeight(c.kind, c.width, c.dpi), c.want)
            << int(c.kind) << " " << c.width << " " << c.dpi;
    }
}

OverlayValues values(bool exporting) {
    OverlayValues v;
    v.time = 0;
    v.longitude = 127.5f;
    v.latitude = 37.25f;
    v.export_mark = exporting ? 1 : 0;
    // Copies the 15 characters without a terminator, so the memo's end rests on the byte already
    // stored after them.
    std::memcpy(v.memo.data(), "SEOUL 12GA 3456", 15);
    return v;
}

// The export mark's place in each operation, and which texts the zoom renderer keeps.
TEST(OverlayText, TextsPerOperation) {
    const std::string pos = "1970-01-01 00:00:00 [ E127.500000 : N37.250000 ]";
    const std::string memo = "SEOUL 12GA 3456";
    using desktop::HAlign;
    using playback::OverlayTexts;
    // Widths 400 and 399 pin the zoom limit. At 400 both texts and the mark appear; at 399 the
    // origin decides, 99 keeping only the position and 100 only the memo with a left-aligned mark.
    // Composition joins the mark to the position text and leaves the mark field empty.
    struct Case {
        OverlayKind kind;
        int width, origin_x;
        bool exporting;
        OverlayTexts want;
    } cases[] = {
        {OverlayKind::Plain, 638, 1, false, {pos, memo, "", HAlign::Centre}},
        {OverlayKind::Plain, 638, 1, true, {pos, memo, "[AVI Recording]", HAlign::Centre}},
        {OverlayKind::Composition, 638, 1, true, {pos + "  [AVI Recording]", memo, ""}},
        {OverlayKind::Composition, 638, 1, false, {pos, memo, ""}},
        {OverlayKind::Zoomed, 400, 1, true, {pos, memo, "[AVI Recording]", HAlign::Centre}},
        {OverlayKind::Zoomed, 399, 99, true, {pos, "", "", HAlign::Centre}},
        {OverlayKind::Zoomed, 399, 100, true, {"", memo, "[AVI Recording]", HAlign::Left}},
        {OverlayKind::Zoomed, 399, 100, false, {"", memo, "", HAlign::Left}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.width << " " << c.origin_x);
        const OverlayTexts t = playback::OverlayLineTexts(values(c.exporting), c.kind,
                                                          {c.width, 478, c.origin_x}, false);
        EXPECT_EQ(t.left, c.want.left);
        EXPECT_EQ(t.right, c.want.right);
        EXPECT_EQ(t.mark, c.want.mark);
        // An empty mark has no place on the line, so alignment counts only when a mark is
        // expected.
        if (!c.want.mark.empty()) {
            EXPECT_EQ(t.mark_across, c.want.mark_across);
        }
    }
}

// A full memo leaves no room for a terminator, so reading must stop at the field's size.
TEST(OverlayText, MemoOfThirtyTwoBytesWithoutZeroShowsThirtyTwoCharacters) {
    OverlayValues v = values(false);
    std::memset(v.memo.data(), 'M', v.memo.size());
    const auto t = playback::OverlayLineTexts(v, OverlayKind::Plain, {638, 478, 1}, false);
    EXPECT_EQ(t.right, std::string(32, 'M'));
}

bool differs(const desktop::Canvas &a, const desktop::Canvas &b, int x, int y) {
    return a.pixel(x, y) != b.pixel(x, y);
}

// White text with a black outline, only inside the band along the bottom edge, for every
// operation at its own height.
TEST(OverlayText, DrawnOnlyInsideTheBottomBand) {
    if (!desktop::Canvas::text_face_available()) {
        GTEST_SKIP() << "no text face";
    }
    // Mid grey differs from both the white text and the black outline, so either shows up against
    // the untouched canvas.
    constexpr desktop::Colour kGrey{90, 90, 90};
    for (OverlayKind kind : {OverlayKind::Plain, OverlayKind::Composition, OverlayKind::Zoomed}) {
        SCOPED_TRACE(int(kind));
        const int W = 638;
        const int H = 478;
        desktop::Canvas before(W, H);
        before.fill(kGrey);
        desktop::Canvas c(W, H);
        c.fill(kGrey);
        playback::DrawOverlayLine(c, values(true), kind, {W, H, 1}, false, 96);
        const int h = playback::OverlayFontHeight(kind, W, 96);
        int white = 0;
        int black = 0;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                if (!differs(before, c, x, y)) {
                    continue;
                }
                // The box is (5, H - h - 1) to (W - 10, H - 1); the outline reaches one more.
                ASSERT_GE(y, H - h - 2) << x;
                ASSERT_LT(y, H) << x;
                ASSERT_GE(x, 4) << y;
                ASSERT_LT(x, W - 9) << y;
                white += c.pixel(x, y) == desktop::kWhite;
                const desktop::Colour px = c.pixel(x, y);
                black += px.r < 40 && px.g < 40 && px.b < 40;
            }
        }
        EXPECT_GT(white, 100);
        EXPECT_GT(black, 100);
        // The memo sits at the right end, the position at the left.
        bool right_end = false;
        bool left_end = false;
        // Scans 40 columns at each end of the box: 5 to 44 on the left, 588 to 627 on the right.
        for (int y = H - h - 1; y < H; ++y) {
            for (int x = 0; x < 40; ++x) {
                left_end |= c.pixel(5 + x, y) == desktop::kWhite;
                right_end |= c.pixel(W - 11 - x, y) == desktop::kWhite;
            }
        }
        EXPECT_TRUE(left_end);
        EXPECT_TRUE(right_end);
    }
}

// Comparing with kBlack without a fill relies on a new canvas starting out black.
TEST(OverlayText, ZoomRendererDrawsNothingUpTo200Wide) {
    desktop::Canvas c(200, 150);
    playback::DrawOverlayLine(c, values(true), OverlayKind::Zoomed, {200, 150, 1}, false, 96);
    for (int y = 0; y < 150; ++y) {
        for (int x = 0; x < 200; ++x) {
            ASSERT_EQ(c.pixel(x, y), desktop::kBlack);
        }
    }
}

}  // namespace
