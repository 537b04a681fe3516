/*
 * Checks the desktop drawing surface pixel by pixel: pictures copied upright, mirrored and scaled,
 * clipping, lines, edges, text and export. The picture tests share one path: colour_at names a
 * colour for each upright pixel, bottom_up_bytes stores those colours in the decoder's row order,
 * a blit puts them on a canvas, and expect_pixels compares the result with the same formula under
 * shifted or mirrored coordinates. Text is judged by where its ink lands, as measured by
 * painted_area, or by comparing one drawing with another. Each test makes its own canvases, so no
 * drawing state passes between tests.
 */
#include "platform/desktop/canvas.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using desktop::BottomUpPicture;
using desktop::Canvas;
using desktop::Colour;
using desktop::kBlack;
using desktop::kWhite;
using desktop::Rect;
using desktop::Scaling;

// A distinct colour for every upright pixel of a small picture.
Colour colour_at(int x, int y) {
    // Red follows the column and green the row, so a swapped, shifted or mirrored axis shows up as
    // a wrong colour. Both fit a byte for coordinates up to 6 (10 + 40 * 6 = 250); a larger
    // picture would wrap and repeat colours.
    return {static_cast<uint8_t>(10 + 40 * x), static_cast<uint8_t>(10 + 40 * y), 100};
}

// A bottom-up 32-bit picture as the decoder writes it: first row in memory = bottom row.
std::vector<uint8_t> bottom_up_bytes(int width, int height) {
    std::vector<uint8_t> bytes(static_cast<size_t>(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = colour_at(x, y);
            // The row is counted from the bottom and the bytes run blue, green, red. In a 4 by 3
            // picture the upright pixel (1, 0) lies in memory row 2, at byte (2 * 4 + 1) * 4 = 36.
            uint8_t *p = &bytes[static_cast<size_t>(((height - 1 - y) * width + x) * 4)];
            p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 0x7F;  // the fourth byte is ignored
        }
    }
    return bytes;
}

// Every pixel of the canvas inside `area` must equal expected(x, y); outside, `outside`.
template <class Expected>
void expect_pixels(const Canvas &canvas, Rect area, Expected expected, Colour outside = kBlack) {
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const Colour want = area.contains({x, y}) ? expected(x, y) : outside;
            // A failed ASSERT returns from this helper only, so one bad pixel is reported instead
            // of hundreds, and the calling test carries on.
            ASSERT_EQ(canvas.pixel(x, y), want) << "at " << x << "," << y;
        }
    }
}

// The smallest rectangle holding every pixel that is not `background`.
Rect painted_area(const Canvas &canvas, Colour background = kBlack) {
    // The bounds start inside out, so the first painted pixel sets all four of them. If none is
    // found, right stays -1, which marks an empty result.
    int left = canvas.width(), top = canvas.height(), right = -1, bottom = -1;
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (canvas.pixel(x, y) != background) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    // right and bottom hold the last painted column and row, while a Rect's far edges are
    // exclusive, hence the + 1. A single pixel at (9, 9) gives edges 9, 9, 10, 10.
    return right < 0 ? Rect{} : Rect::edges(left, top, right + 1, bottom + 1);
}

TEST(Canvas, StartsBlackAndRefusesImpossibleSizes) {
    Canvas canvas(3, 2);
    ASSERT_TRUE(canvas.valid());
    // Three pixels of four bytes need 12 bytes; the check allows a longer row, so code that walks
    // the rows must step by stride() and not by width * 4.
    EXPECT_GE(canvas.stride(), 12);
    expect_pixels(canvas, canvas.bounds(), [](int, int) { return kBlack; });
    // A zero side, a negative side and a side one past the limit each have to give an invalid
    // canvas whose methods can still be called.
    for (const auto &[w, h] : {std::pair{0, 5}, {5, -1}, {Canvas::kMaxSide + 1, 1}}) {
        Canvas bad(w, h);
        EXPECT_FALSE(bad.valid());
        bad.fill(kWhite);  // draws nothing, and does not crash
        bad.draw_text("x", {0, 0, 10, 10}, 8, {});
        EXPECT_EQ(bad.pixel(0, 0), kBlack);
    }
}

TEST(Canvas, DrawsABottomUpPictureUpright) {
    const auto bytes = bottom_up_bytes(4, 3);
    const BottomUpPicture picture{bytes, 4, 3};
    Canvas canvas(6, 5);
    // The first rectangle is the part of the source, the second its place on the canvas. The
    // one-pixel margin left around the picture must stay black, which shows that nothing is
    // written outside the target.
    canvas.blit(picture, {0, 0, 4, 3}, {1, 1, 4, 3});
    expect_pixels(canvas, {1, 1, 4, 3}, [](int x, int y) { return colour_at(x - 1, y - 1); });

    // A part of the picture, named in upright coordinates.
    Canvas part(2, 2);
    // Upright rows 1 and 2 are memory rows 1 and 0. Taking y as a memory row would pick rows 1 and
    // 2 there, which are upright rows 1 and 0, and the colours would not match.
    part.blit(picture, {2, 1, 2, 2}, {0, 0, 2, 2});
    expect_pixels(part, part.bounds(), [](int x, int y) { return colour_at(x + 2, y + 1); });
}

// A negative width or height in the source rectangle mirrors that axis. The origin is then the
// exclusive far edge: {4, 0, -4, 3} covers columns 3 down to 0, so target column 0 shows source
// column 3.
TEST(Canvas, MirroredBlitsOfABottomUpPicture) {
    const auto bytes = bottom_up_bytes(4, 3);
    const BottomUpPicture picture{bytes, 4, 3};
    struct Case {
        const char *name;
        Rect from;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        Colour (*expected)(int, int);
    };
    const Case cases[] = {
        {"left to right", {4, 0, -4, 3}, [](int x, int y) { return colour_at(3 - x, y); }},
        {"upside down", {0, 3, 4, -3}, [](int x, int y) { return colour_at(x, 2 - y); }},
        {"both", {4, 3, -4, -3}, [](int x, int y) { return colour_at(3 - x, 2 - y); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(4, 3);
        canvas.blit(picture, c.from, {0, 0, 4, 3});
        expect_pixels(canvas, canvas.bounds(), c.expected);
    }
}

TEST(Canvas, MirrorsARegionInPlaceAndLeavesTheRestAlone) {
    const auto bytes = bottom_up_bytes(4, 3);
    // The first flag swaps top and bottom, the second left and right; the last pair does both at
    // once.
    for (const auto &[flip, reverse] : {std::pair{true, false}, {false, true}, {true, true}}) {
        Canvas canvas(6, 5);
        canvas.fill(kWhite);
        canvas.blit(BottomUpPicture{bytes, 4, 3}, {0, 0, 4, 3}, {1, 1, 4, 3});
        canvas.mirror({1, 1, 4, 3}, flip, reverse);
        expect_pixels(
            canvas, {1, 1, 4, 3},
            [&](int x, int y) {
                // The region starts at (1, 1), so 1 is taken off to get picture coordinates before
                // mirroring. With reverse set, canvas column 1 is picture column 0 and must show
                // column 3.
                return colour_at(reverse ? 3 - (x - 1) : x - 1, flip ? 2 - (y - 1) : y - 1);
            },
            kWhite);
    }
}

TEST(Canvas, AMirrorTakenFromTheLastColumnIsOnePixelOver) {
    // Stretching (x + w - 1, -w) onto (x, w) reads one column left of the region: the source's
    // own edge column repeats where it runs off the canvas.
    const auto bytes = bottom_up_bytes(4, 1);
    Canvas canvas(4, 1);
    canvas.blit(BottomUpPicture{bytes, 4, 1}, {0, 0, 4, 1}, {0, 0, 4, 1});
    // Target columns 0 to 3 read source columns 2, 1, 0 and -1, and the last is held at column 0.
    // Source and target are the same canvas, so the old pixels must be read before they are
    // overwritten: otherwise target column 2 would read column 0 after it had already changed.
    canvas.blit(canvas, {3, 0, -4, 1}, {0, 0, 4, 1});
    const Colour expected[] = {colour_at(2, 0), colour_at(1, 0), colour_at(0, 0), colour_at(0, 0)};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(canvas.pixel(x, 0), expected[x]) << x;
    }
}

TEST(Canvas, NearestScalingRepeatsAndDropsPixels) {
    const auto bytes = bottom_up_bytes(2, 2);
    Canvas up(4, 4);
    up.blit(BottomUpPicture{bytes, 2, 2}, {0, 0, 2, 2}, {0, 0, 4, 4}, Scaling::Nearest);
    // Each source pixel becomes a 2 by 2 block: target columns 0 and 1 show column 0, columns 2
    // and 3 show column 1.
    expect_pixels(up, up.bounds(), [](int x, int y) { return colour_at(x / 2, y / 2); });

    Canvas down(2, 2);
    // Halving the enlarged picture must give the first one back. Each block has a single colour,
    // so the test does not depend on which of its four pixels is kept.
    down.blit(up, {0, 0, 4, 4}, {0, 0, 2, 2}, Scaling::Nearest);
    expect_pixels(down, down.bounds(), [](int x, int y) { return colour_at(x, y); });
}

TEST(Canvas, SmoothScalingBlendsWhereNearestDoesNot) {
    Canvas source(2, 1);
    source.fill_rect({1, 0, 1, 1}, kWhite);  // black, white
    Canvas nearest(8, 1), smooth(8, 1);
    nearest.blit(source, {0, 0, 2, 1}, {0, 0, 8, 1}, Scaling::Nearest);
    smooth.blit(source, {0, 0, 2, 1}, {0, 0, 8, 1}, Scaling::Smooth);
    int blended = 0;
    for (int x = 0; x < 8; ++x) {
        // Black, white and the greys between them have equal channels, so green alone is enough to
        // judge a pixel.
        const uint8_t n = nearest.pixel(x, 0).g;
        EXPECT_TRUE(n == 0 || n == 255);
        const uint8_t s = smooth.pixel(x, 0).g;
        // The comparison adds 1 for each pixel that is neither black nor white.
        blended += s > 0 && s < 255;
        if (x > 0) {
            EXPECT_GE(s, smooth.pixel(x - 1, 0).g) << "a smooth ramp";
        }
    }
    // Smooth scaling must give some in-between greys while the two outer pixels keep the pure
    // source colours.
    EXPECT_GE(blended, 2);
    EXPECT_EQ(smooth.pixel(0, 0), kBlack);
    EXPECT_EQ(smooth.pixel(7, 0), kWhite);
}

TEST(Canvas, ClippingHoldsForFillsBlitsAndText) {
    Canvas canvas(10, 10);
    // The clip covers columns 2 to 5 and rows 3 to 7; fill is bound by it too, although it takes
    // no rectangle.
    canvas.set_clip({2, 3, 4, 5});
    canvas.fill(kWhite);
    expect_pixels(canvas, {2, 3, 4, 5}, [](int, int) { return kWhite; });

    Canvas other(10, 10);
    other.set_clip({0, 0, 5, 10});
    // The white area reaches column 5, but this clip ends after column 4. Without it the painted
    // area's right edge would be at least 6, so the check below would fail.
    other.blit(canvas, {0, 0, 10, 10}, {0, 0, 10, 10});
    other.draw_text("WWWW", {0, 0, 10, 10}, 10, {kWhite});
    EXPECT_LE(painted_area(other).right(), 5);
    other.clear_clip();
    // Pixel (9, 9) lies outside the old clip, so it can turn white only if clear_clip opened the
    // whole canvas again.
    other.fill_rect({9, 9, 1, 1}, kWhite);
    EXPECT_EQ(other.pixel(9, 9), kWhite);
}

TEST(Canvas, TwoPixelLinesAndRectangleOutlines) {
    const Colour red{255, 0, 0};
    Canvas canvas(12, 12);
    canvas.line({2, 5}, {9, 5}, red, 2);
    // An even width cannot be centred on a pixel row: a line at y = 5 takes row 5 and the one
    // above it.
    EXPECT_EQ(painted_area(canvas).y, 4);
    EXPECT_EQ(painted_area(canvas).height, 2);  // rows 4 and 5

    Canvas frame(20, 20);
    // The first corner is repeated at the end because polyline joins the points it is given, and
    // the fourth side needs its own end point.
    const desktop::Point corners[] = {{4, 4}, {15, 4}, {15, 15}, {4, 15}, {4, 4}};
    frame.polyline(corners, red, 2);
    EXPECT_EQ(frame.pixel(10, 4), red);
    EXPECT_EQ(frame.pixel(4, 10), red);
    EXPECT_EQ(frame.pixel(4, 4), red);       // closed corner
    EXPECT_EQ(frame.pixel(10, 10), kBlack);  // not filled

    Canvas outline(8, 8);
    outline.frame_rect({1, 1, 6, 6}, kWhite);
    // The outline lies wholly inside the rectangle it is given, so its painted area equals that
    // rectangle exactly.
    EXPECT_EQ(painted_area(outline), (Rect{1, 1, 6, 6}));
    EXPECT_EQ(outline.pixel(3, 3), kBlack);
}

TEST(Canvas, EdgesStayInsideTheirRectangle) {
    for (auto style : {desktop::EdgeStyle::Bump, desktop::EdgeStyle::Etched}) {
        Canvas canvas(30, 20);
        // The far edges are exclusive, so the last pixel of this rectangle is (24, 15), which is
        // the one compared with (5, 4) below.
        canvas.draw_edge(Rect::edges(5, 4, 25, 16), style);
        EXPECT_EQ(painted_area(canvas), Rect::edges(5, 4, 25, 16));
        EXPECT_EQ(canvas.pixel(15, 10), kBlack);              // the inside is left as it was
        EXPECT_NE(canvas.pixel(5, 4), canvas.pixel(24, 15));  // light and dark sides differ
    }
}

TEST(CanvasText, TheFaceIsAvailable) {
    // A failure here tells a missing face apart from a layout error in the text tests that follow.
    ASSERT_TRUE(Canvas::text_face_available());
}

TEST(CanvasText, LandsInsideItsRectangleWithEachAlignment) {
    using desktop::HAlign;
    using desktop::VAlign;
    const Rect box = Rect::edges(5, 20, 295, 59);
    struct Case {
        HAlign across;
        VAlign down;
    };
    const Case cases[] = {{HAlign::Left, VAlign::Bottom},
                          {HAlign::Right, VAlign::Bottom},
                          {HAlign::Centre, VAlign::Bottom},
                          {HAlign::Left, VAlign::Top},
                          {HAlign::Centre, VAlign::Centre}};
    const int height = 16;
    const std::string text = "2026-12-17 08:00:00 E127.500000";
    const int width = Canvas::text_width(text, height);
    // The text must be clearly narrower than the box, or left, right and centred placement could
    // not be told apart.
    ASSERT_GT(width, 100);
    ASSERT_LT(width, box.width);
    for (const auto &c : cases) {
        // Puts both alignments into one number for the failure message: the tens give the
        // horizontal one, the units the vertical one.
        SCOPED_TRACE(static_cast<int>(c.across) * 10 + static_cast<int>(c.down));
        Canvas canvas(300, 80);
        canvas.draw_text(text, box, height, {kWhite, c.across, c.down});
        const Rect ink = painted_area(canvas);
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.x, box.x);
        EXPECT_LE(ink.right(), box.right());
        EXPECT_GE(ink.y, box.y);
        EXPECT_LE(ink.bottom(), box.bottom());
        EXPECT_LE(ink.height, height);
        const int slack = 3;  // side bearings of the first and last glyphs
        if (c.across == HAlign::Left) {
            EXPECT_LE(ink.x - box.x, slack);
        }
        if (c.across == HAlign::Right) {
            EXPECT_LE(box.right() - ink.right(), slack);
        }
        if (c.across == HAlign::Centre) {
            // Centred ink leaves nearly equal gaps on both sides; each gap may be off by the
            // slack, hence twice that value.
            EXPECT_NEAR(ink.x - box.x, box.right() - ink.right(), 2 * slack);
        }
        // Digits stand on the baseline, a descent above the line's bottom.
        if (c.down == VAlign::Bottom) {
            // With a height of 16 the expected descent is 4, so the ink may end 1 to 7 pixels
            // above the bottom of the box.
            EXPECT_NEAR(box.bottom() - ink.bottom(), height / 4, 3);
        }
        if (c.down == VAlign::Top) {
            EXPECT_LE(ink.y - box.y, height / 3);
        }
    }
}

TEST(CanvasText, HeightScalesTheLine) {
    const int small = Canvas::text_width("[AVI Recording]", 12);
    const int large = Canvas::text_width("[AVI Recording]", 35);
    // The width should grow with the height, here by about 2.92. The tolerance leaves room for
    // widths being whole pixels.
    EXPECT_NEAR(static_cast<double>(large) / small, 35.0 / 12.0, 0.3);
}

TEST(CanvasText, AnOpaqueBackgroundFillsTheLineAndTextIsCutAtTheBox) {
    Canvas canvas(100, 40);
    canvas.fill(kWhite);
    const Colour yellow{254, 222, 25};
    canvas.draw_text("HD", {10, 5, 80, 30}, 20,
                     {yellow, desktop::HAlign::Left, desktop::VAlign::Centre, kBlack});
    // The canvas is white, so whatever is not white belongs to the cell: its black background and
    // the yellow glyphs. The cell is therefore as high as the line and as wide as text_width says,
    // not just as large as the ink.
    const Rect cell = painted_area(canvas, kWhite);
    EXPECT_EQ(cell.height, 20);
    EXPECT_EQ(cell.x, 10);
    EXPECT_EQ(cell.width, Canvas::text_width("HD", 20));

    Canvas narrow(60, 30);
    // Ten wide letters cannot fit into 20 pixels; the ink has to stop at the box, whose last
    // column is 24.
    narrow.draw_text("WWWWWWWWWW", {5, 5, 20, 20}, 18, {kWhite});
    const Rect ink = painted_area(narrow);
    EXPECT_GE(ink.x, 5);
    EXPECT_LE(ink.right(), 25);
}

TEST(CanvasText, CanvasesOnDifferentThreadsDrawTheSameText) {
    // The playback thread and the user interface thread draw overlay text at the same time.
    const auto draw = [] {
        Canvas canvas(320, 40);
        // The heights run 10, 13 and so on up to 28, so each thread changes the text size
        // repeatedly while the others draw. The canvas is cleared every time, so the bytes
        // returned show the last height only.
        for (int h = 10; h < 30; h += 3) {
            canvas.fill(kBlack);
            canvas.draw_text("2026-12-17 08:00:00 [ no gps ]", {0, 0, 320, 40}, h, {kWhite});
        }
        return std::vector<uint8_t>(canvas.data(), canvas.data() + canvas.stride() * 40);
    };
    // The reference is drawn before the threads start, with no other drawing going on in this
    // test.
    const auto expected = draw();
    // The vector has its final size before the threads start, so the references they hold stay
    // valid, and each thread writes to its own element.
    std::vector<std::vector<uint8_t>> results(4);
    std::vector<std::thread> threads;
    for (auto &result : results) {
        threads.emplace_back([&result, &draw] { result = draw(); });
    }
    for (auto &thread : threads)
        thread.join();
    for (const auto &result : results) {
        EXPECT_EQ(result, expected);
    }
}

TEST(CanvasText, TextThatIsNotValidUtf8StillDraws) {
    Canvas canvas(120, 30);
    // The bytes FF and FE never occur in UTF-8. The valid text around them must still leave ink,
    // and the second canvas shows that later drawing works as well.
    canvas.draw_text("memo \xFF\xFE end", {0, 0, 120, 30}, 14, {kWhite});
    EXPECT_FALSE(painted_area(canvas).empty());
    Canvas after(120, 30);
    after.draw_text("ok", {0, 0, 120, 30}, 14, {kWhite});
    EXPECT_FALSE(painted_area(after).empty());
}

TEST(Canvas, ReadsBackBottomUpAndExportsPng) {
    const auto bytes = bottom_up_bytes(4, 3);
    Canvas canvas(4, 3);
    canvas.blit(BottomUpPicture{bytes, 4, 3}, {0, 0, 4, 3}, {0, 0, 4, 3});
    std::vector<uint8_t> back(4 * 3 * 4);
    ASSERT_TRUE(canvas.read_bottom_up(back));
    auto expected = bytes;
    // The picture went in with 0x7F in each fourth byte, but the canvas hands back 0 there, so the
    // expected bytes are changed to match.
    for (size_t i = 3; i < expected.size(); i += 4)
        expected[i] = 0;
    EXPECT_EQ(back, expected);
    // The buffer is one byte too small. The call must refuse it before writing anything, which the
    // untouched 0xEE filling proves.
    std::vector<uint8_t> small(back.size() - 1, 0xEE);
    EXPECT_FALSE(canvas.read_bottom_up(small));
    EXPECT_EQ(small, std::vector<uint8_t>(back.size() - 1, 0xEE));

    // An area: columns 1..2 of rows 1..2, still bottom row first.
    std::vector<uint8_t> area(2 * 2 * 4);
    ASSERT_TRUE(canvas.read_bottom_up(area, {1, 1, 2, 2}));
    EXPECT_EQ(area[0], colour_at(1, 2).b);
    EXPECT_EQ(area[1], colour_at(1, 2).g);
    // The second row of the area starts at byte 2 * 4 and holds upright row 1. Green tells the
    // rows apart: 90 for row 2, which comes first, and 50 for row 1.
    EXPECT_EQ(area[2 * 4 + 1], colour_at(1, 1).g);
    // One area runs past the right side, one starts above the canvas and one is empty. Each is
    // refused outright, not trimmed to fit.
    for (const Rect outside : {Rect{3, 0, 2, 1}, Rect{0, -1, 1, 1}, Rect{0, 0, 0, 1}}) {
        EXPECT_FALSE(canvas.read_bottom_up(area, outside));
    }

    kxtest::TempDir scratch;
    ASSERT_TRUE(canvas.write_png(scratch / "c.png"));
    std::ifstream png(scratch / "c.png", std::ios::binary);
    // The signature takes 8 bytes, then come the chunk length and name with 4 each, then width and
    // height. Both are stored high byte first, so their low bytes are at 19 and 23.
    std::vector<uint8_t> head(24);
    png.read(reinterpret_cast<char *>(head.data()), 24);
    const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature, signature + 8, head.begin()));
    EXPECT_EQ(head[19], 4);  // IHDR width
    EXPECT_EQ(head[23], 3);  // IHDR height
    EXPECT_FALSE(canvas.write_png(scratch / "missing/folder/c.png"));
}

TEST(Canvas, APictureSmallerThanItsSizeSaysIsNotDrawn) {
    const auto bytes = bottom_up_bytes(4, 3);
    Canvas canvas(4, 3);
    // The picture claims 48 bytes but the span holds 44. Nothing at all is drawn, not even the
    // rows that are complete.
    canvas.blit(BottomUpPicture{std::span(bytes).first(bytes.size() - 4), 4, 3}, {0, 0, 4, 3},
                {0, 0, 4, 3});
    EXPECT_TRUE(painted_area(canvas).empty());
}

}  // namespace
