/*
 * Shows made recordings of known colours through CImageDisplay and checks single pixels of what
 * lands in the window and in the export picture. fixture() makes each kind of recording once, a
 * Screen feeds one to a display of its own, and a test then sets the Screen's values, calls a draw
 * or render method and reads back through PaintWindow or ReadExportPicture. The values have to be
 * set before the draw call they are meant for. Screens share nothing but the cached recordings, so
 * what one test draws cannot reach another; within one Screen an earlier drawing can stay visible,
 * which some tracker cases rely on.
 */
#include "desktop/playback/image_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tests/fixtures/playback_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using desktop::Canvas;
using desktop::Colour;
using desktop::Point;
using fixtures::Cameras;
using fixtures::Fixture;
using playback::CImageDisplay;
using playback::DrawRequest;
using playback::PictureValues;
using playback::Size;

// Drawn at (1, 1), this size leaves a border of one pixel on each side of a 640 x 480 window.
constexpr Size kMainWindow{638, 478};
constexpr Point kAtZero{0, 0};

// Limited-range YUV to RGB, the colour a decoded picture should show. Luma counts from 16 and
// chroma from 128, so y 16 with u and v at 128 gives 0 in each channel. Sums outside 0..255 are
// clamped before the cast, which would otherwise be undefined for a negative or too large double.
Colour rgb(const fixtures::Yuv &c) {
    const double y = 1.164 * (c.y - 16);
    auto clip = [](double v) {
        return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    return {clip(y + 1.596 * (c.v - 128)), clip(y - 0.813 * (c.v - 128) - 0.391 * (c.u - 128)),
            clip(y + 2.018 * (c.u - 128))};
}

// The last pictures are of second 1: green in front, magenta behind (the navigator is red).
const Colour kFront = rgb(fixtures::picture_colour(1));
const Colour kRear = rgb(fixtures::rear_colour(1));
const Colour kBand = rgb({16, 128, 128});
const Colour kBlue = rgb({73, 148, 115});
constexpr Colour kRed{255, 0, 0};

// Compares channel by channel, the tolerance included: at 12, a channel of 200 matches 212 but not
// 213. One channel too far off is enough to fail. A tolerance of 0 asks for the exact colour,
// which the searches for white text use.
bool near(Colour a, Colour b, int tolerance = 12) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string show(Colour c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Fixtures of two seconds, two pictures each (a key frame and a P-frame).
const Fixture &fixture(Cameras cameras, int width = 640, int height = 480) {
    // Kept for the whole run, since making a recording is repeated work for the many Screens built
    // from the same one. Width and height belong to the key but shape only the one-camera plan;
    // for two cameras the plan decides the size.
    static std::map<std::tuple<Cameras, int, int>, Fixture> made;
    const auto key = std::make_tuple(cameras, width, height);
    auto it = made.find(key);
    if (it == made.end()) {
        fixtures::FixturePlan plan =
            cameras == Cameras::One ? fixtures::FixturePlan{} : fixtures::two_camera_plan(cameras);
        if (cameras == Cameras::One) {
            plan.width = width;
            plan.height = height;
            if (width == 1920) {
                plan.key_headers = fixtures::KeyHeaders::Encoder;
            }
        }
        plan.seconds = 2;
        plan.fps = 2;
        plan.audio = false;
        plan.gps = false;
        // A std::map does not move its elements when others are added, so the reference returned
        // here stays good for the rest of the run, even after later calls make more recordings.
        it = made.emplace(key, fixtures::make_recording(plan)).first;
    }
    return it->second;
}

// One frame as ShowFrame takes it: the header followed by its payload. header.size counts the
// payload alone, hence the added sizeof(FRAMEINFO). The span points into f.bytes and is good only
// as long as the fixture lives.
std::span<const uint8_t> frame_bytes(const Fixture &f, const fixtures::FixtureFrame &fr) {
    return std::span(f.bytes).subspan(fr.offset, sizeof(FRAMEINFO) + fr.header.size);
}

// The display mode that fits each camera layout of the fixtures. One camera gives 0; the 1920 x
// 1080 recording needs mode 5, which its test passes to the Screen by hand.
int mode_of(Cameras cameras) {
    return cameras == Cameras::Dual ? 6 : cameras == Cameras::SideBySide ? 1 : 0;
}

// A display with its own picture values, the fixture's pictures decoded.
struct Screen {
    // The display is given pointers to the four members before it, so it is declared last: members
    // are destroyed in reverse order, and the display goes while they still exist.
    PictureValues values;
    playback::PictureFilters filters;
    desktop::RecordingNotifier notifier;
    desktop::RecordingTarget owner;
    std::unique_ptr<CImageDisplay> display;

    // A negative mode stands for the one that fits the cameras, and a null f for the shared
    // fixture. Any other mode is applied as given, which is how a test gets an unknown mode such
    // as 7. The frames are shown in recording order because a P-frame builds on the picture before
    // it; the last one leaves the colours of second 1.
    explicit Screen(Cameras cameras,
                    CImageDisplay::Variant variant = CImageDisplay::Variant::DriveReplay,
                    int mode = -1, const Fixture *f = nullptr) {
        CImageDisplay::Options o;
        o.variant = variant;
        o.values = &values;
        o.filters = &filters;
        o.notifier = &notifier;
        o.owner = &owner;
        display = std::make_unique<CImageDisplay>(o);
        display->ApplyDisplayMode(mode >= 0 ? mode : mode_of(cameras));
        const Fixture &fx = f != nullptr ? *f : fixture(cameras);
        for (const auto &v : fx.video_frames()) {
            display->ShowFrame(frame_bytes(fx, v));
        }
    }
    // A display without pictures yet.
    Screen(Cameras cameras, std::nullptr_t) {
        // No owner is set here, so redraw requests from this display are not recorded; the test
        // that uses it reads its frames from a file instead.
        CImageDisplay::Options o;
        o.values = &values;
        o.filters = &filters;
        o.notifier = &notifier;
        display = std::make_unique<CImageDisplay>(o);
        display->ApplyDisplayMode(mode_of(cameras));
    }

    // Reads one pixel in window coordinates, not relative to where the picture was drawn: a
    // picture drawn at (1, 1) has its own pixel (300, 240) at (301, 241). The colour is copied out
    // while PaintWindow lends the canvas.
    Colour at(int x, int y) const {
        Colour c;
        display->PaintWindow([&](const Canvas &w) { c = w.pixel(x, y); });
        return c;
    }
    std::vector<uint8_t> window_pixels() const {
        std::vector<uint8_t> out;
        display->PaintWindow([&](const Canvas &w) {
            // The whole canvas, stride times height, so two results can be compared byte for byte.
            // The cast comes first so that the product is formed in size_t.
            out.assign(w.data(), w.data() + size_t(w.stride()) * w.height());
        });
        return out;
    }
};

struct Probe {
    int x, y;
    Colour want;
};

// Uses EXPECT and not ASSERT, so one wrong pixel does not hide the others: the pattern of failing
// probes tells whether a picture is shifted, mirrored or absent.
void expect_probes(const Screen &s, const std::vector<Probe> &probes) {
    for (const Probe &p : probes) {
        const Colour got = s.at(p.x, p.y);
        EXPECT_TRUE(near(got, p.want))
            << "at " << p.x << "," << p.y << ": " << show(got) << " want " << show(p.want);
    }
}

// Topmost and bottommost rows holding the colour within the columns.
std::pair<int, int> rows_with(const Screen &s, Colour colour, int x0, int x1, int tolerance = 40,
                              int below = 100000) {
    // Both stay -1 when no row holds the colour, so a caller's lower bound on top fails too when
    // nothing was drawn. One matching pixel is enough for a row; x1 and below are exclusive.
    int top = -1;
    int bottom = -1;
    s.display->PaintWindow([&](const Canvas &w) {
        for (int y = 0; y < std::min(w.height(), below); ++y) {
            for (int x = x0; x < x1; ++x) {
                if (near(w.pixel(x, y), colour, tolerance)) {
                    top = top < 0 ? y : top;
                    bottom = y;
                    break;
                }
            }
        }
    });
    return {top, bottom};
}

// ---- geometry per display mode and layout

struct GeometryCase {
    // One drawing and the pixels expected after it. The three flags go into the Screen's values
    // before draw runs, and name is what a failing probe is reported under.
    const char *name;
    Cameras cameras;
    bool flip, reverse, full_screen;
    std::function<void(CImageDisplay &)> draw;
    std::vector<Probe> probes;
};

// The probes can tell a mirrored picture from an upright one because the fixture pictures have
// black along the top, and the two-camera ones along the left as well. FLIP should move the top
// band to the bottom and REVERSE the left band to the right. In "dual 0 flip" the rear is
// therefore green-or-magenta probed at row 121 as kRear and at row 332 as black, while the front
// still has its band at row 121.
TEST(ImageDisplay, GeometryPerModeAndLayout) {
    auto dual = [](int layout, Size d = kMainWindow) {
        return [=](CImageDisplay &s) { s.DrawDualComposition(d, kAtZero, layout); };
    };
    auto side = [](int layout) {
        return [=](CImageDisplay &s) { s.DrawSideBySideComposition(kMainWindow, kAtZero, layout); };
    };
    auto plain = [](int preview, Size d = kMainWindow) {
        return [=](CImageDisplay &s) { s.DrawPictureLocked(d, kAtZero, preview, true); };
    };
    const Colour k = desktop::kBlack;
    // clang-format off
    const GeometryCase cases[] = {
        // Front at (1, 120) 365 x 217, rear at (368, 119) 268 x 217, black around them.
        {"dual 0", Cameras::Dual, false, false, false, dual(0),
         {{183, 228, kFront}, {15, 130, kFront}, {360, 330, kFront}, {183, 121, k}, {5, 228, k},
          {365, 228, kFront}, {366, 228, k}, {633, 228, kRear}, {636, 228, k},
          {502, 228, kRear}, {390, 135, kRear}, {628, 330, kRear}, {502, 121, k}, {375, 228, k},
          {366, 228, k}, {300, 60, k}, {183, 112, k}, {300, 345, k}}},
        // FLIP and REVERSE turn only the rear picture.
        {"dual 0 flip", Cameras::Dual, true, false, false, dual(0),
         {{183, 121, k}, {183, 228, kFront}, {502, 121, kRear}, {502, 332, k}}},
        {"dual 0 reverse", Cameras::Dual, false, true, false, dual(0),
         {{5, 228, k}, {15, 228, kFront}, {375, 228, kRear}, {628, 228, k}}},
        // Full screen: front (1, H/4 + 1, W x 367 / 640, H / 2), rear from W x 371 / 640.
        {"dual 0 full screen", Cameras::Dual, false, false, true, dual(0, {1278, 1022}),
         {{400, 400, kFront}, {400, 760, kFront}, {400, 770, k}, {1000, 600, kRear},
          {740, 600, k}}},
        // The front letterboxed, the rear inset 159 x 119 at (479, 0).
        {"dual 1", Cameras::Dual, false, false, false, dual(1),
         {{300, 30, k}, {300, 240, kFront}, {300, 430, k}, {560, 60, kRear}, {478, 200, kFront},
          {560, 125, kFront}, {484, 60, k}}},
        {"dual 1 reverse", Cameras::Dual, false, true, false, dual(1),
         {{484, 60, kRear}, {632, 60, k}, {5, 240, k}}},
        {"dual 2", Cameras::Dual, false, false, false, dual(2),
         {{300, 240, kRear}, {300, 10, k}, {10, 240, k}, {560, 60, kFront}}},
        {"dual 2 flip", Cameras::Dual, true, false, false, dual(2),
         {{300, 10, kRear}, {300, 240, kRear}, {500, 470, k}}},
        {"dual 3", Cameras::Dual, false, false, false, dual(3),
         {{319, 30, k}, {319, 63, k}, {319, 200, kFront}, {319, 440, k}, {630, 200, kFront},
          {5, 200, k}}},
        // Layout 3 is never mirrored.
        {"dual 3 flip reverse", Cameras::Dual, true, true, false, dual(3),
         {{319, 63, k}, {319, 200, kFront}, {5, 200, k}, {630, 200, kFront}}},
        {"dual 4", Cameras::Dual, false, false, false, dual(4),
         {{300, 240, kRear}, {300, 10, k}, {10, 240, k}, {600, 60, kRear}}},
        {"side 0", Cameras::SideBySide, false, false, false, side(0),
         {{160, 240, kFront}, {480, 240, kRear}, {319, 240, k}, {160, 60, k}, {160, 125, k},
          {325, 240, k}}},
        {"side 0 reverse", Cameras::SideBySide, false, true, false, side(0),
         {{15, 240, k}, {325, 240, kRear}, {630, 240, k}}},
        {"side 1", Cameras::SideBySide, false, false, false, side(1),
         {{300, 240, kFront}, {560, 60, kRear}, {560, 125, kFront}, {5, 240, k}}},
        {"side 2", Cameras::SideBySide, false, false, false, side(2),
         {{300, 240, kRear}, {560, 60, kFront}, {5, 240, k}}},
        {"side 3", Cameras::SideBySide, false, false, false, side(3),
         {{300, 240, kFront}, {632, 240, kFront}, {5, 240, k}}},
        {"side 3 flip", Cameras::SideBySide, true, true, false, side(3),
         {{300, 8, k}, {5, 240, k}, {300, 240, kFront}}},
        {"side 4 flip", Cameras::SideBySide, true, false, false, side(4),
         {{500, 8, kRear}, {500, 470, k}, {5, 240, k}}},
        {"plain", Cameras::One, false, false, false, plain(0),
         {{300, 5, k}, {300, 240, kFront}, {637, 477, kFront}}},
        {"plain flip", Cameras::One, true, false, false, plain(0),
         {{300, 5, kFront}, {500, 470, k}}},
        // The list preview of a two-camera recording: the front, then the rear in x 293..476.
        {"preview 2", Cameras::Dual, false, false, false, plain(2, {478, 358}),
         {{150, 180, kFront}, {385, 180, kRear}, {300, 180, k}, {470, 180, kRear}}},
    };
    // clang-format on
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new display for each case, so that pixels left by the case before cannot satisfy or
        // spoil a probe.
        Screen s(c.cameras);
        s.values.set_flip(c.flip);
        s.values.set_reverse(c.reverse);
        s.values.set_full_screen(c.full_screen);
        // A 16:9 picture 638 wide is 359 high, which leaves (478 - 359) / 2, about 60, rows above
        // it in the main window. Layout 3 is probed on that basis: row 30 is outside the picture,
        // row 63 in its black band and row 200 in its colour.
        s.values.set_second_origin(1, 60);
        c.draw(*s.display);
        expect_probes(s, c.probes);
    }
}

// Captions 35 pixels above the frames of the mode-6 layout 0 (50 in mode 1).
TEST(ImageDisplay, CaptionsAboveTheirFrames) {
    if (!Canvas::text_face_available()) {
        GTEST_SKIP() << "no text face";
    }
    Screen dual(Cameras::Dual);
    dual.display->DrawDualComposition(kMainWindow, kAtZero, 0);
    const Colour yellow{254, 222, 25};
    for (auto [x0, x1] : {std::pair{1, 365}, std::pair{368, 636}}) {
        const auto [top, bottom] = rows_with(dual, yellow, x0, x1, 30);
        // The frames start at row 118, so the caption box starts at 83. The first yellow row may
        // lie in 83..90, as glyphs need not touch the top of their box, and the last one must come
        // before 108. A missing caption gives -1 and fails the first check.
        EXPECT_GE(top, 118 - 35);
        EXPECT_LT(top, 118 - 35 + 8);
        EXPECT_LT(bottom, 118 - 35 + 25);
    }
    Screen side(Cameras::SideBySide);
    side.display->DrawSideBySideComposition(kMainWindow, kAtZero, 0);
    // Above the frames: the etched frames hold white too.
    const auto [top, bottom] = rows_with(side, desktop::kWhite, 1, 318, 0, 118);
    // The same reckoning with 50 rows: text from row 68 on and finished before row 93. The search
    // above stops at row 118 and wants exact white.
    EXPECT_GE(top, 118 - 50);
    EXPECT_LT(bottom, 118 - 50 + 25);
}

// The zoom renderer: the zoomed part at (1, 1), the whole picture as a 160 x 120 thumbnail at
// (1, 1) whatever the window, the red navigator on it.
TEST(ImageDisplay, ZoomRendererThumbnailAndNavigator) {
    for (Size d : {kMainWindow, Size{1278, 958}}) {
        SCOPED_TRACE(d.width);
        Screen s(Cameras::One);
        s.values.set_zoom_factor(2.0f);
        s.values.set_zoom_source({320, 240, 640, 480});  // the bottom-right quarter: no band
        // The source rectangle scaled down to the thumbnail: 640 / 160 = 4, so {320, 240, 640,
        // 480} becomes {80, 60, 160, 120}. The rectangles are given as left, top, right, bottom.
        s.values.set_zoom_navigator({80, 60, 160, 120});
        s.display->DrawZoomedPicture({640, 480}, d, {1, 1});
        expect_probes(s, {
                             {150, 4, desktop::kBlack},  // the thumbnail's band (rows 1..4)
                             {172, 4, kFront},           // the zoomed part has none
                             {40, 60, kFront},
                             {120, 62, kRed},  // the navigator's top edge at y + 2
                             {160, 90, kRed},  // its right edge
                         });
    }
}

// The zoom inside layout 3 of both compositions.
TEST(ImageDisplay, ZoomInsideLayoutThree) {
    Screen dual(Cameras::Dual);
    dual.values.set_zoom_factor(2.0f);
    dual.values.set_zoom_source({640, 360, 1280, 720});
    // The bottom-right quarter of 1280 x 720 divided by 8 is {80, 45, 160, 90}; right and bottom
    // are one less to stay within the 159 x 89 thumbnail. Moved by (1, 60), the top edge falls on
    // row 105 and the right edge on column 160, where the red probes look.
    dual.values.set_zoom_navigator({80, 45, 159, 89});
    dual.values.set_second_origin(1, 60);
    dual.display->DrawDualComposition(kMainWindow, kAtZero, 3);
    // Thumbnail (0, 60, 159, 89) with its band on top; the navigator moved by (1, 60).
    expect_probes(dual, {{120, 61, desktop::kBlack},
                         {120, 100, kFront},
                         {300, 62, kFront},
                         {120, 105, kRed},
                         {160, 120, kRed},
                         {300, 30, desktop::kBlack},
                         {300, 430, desktop::kBlack}});

    Screen side(Cameras::SideBySide);
    side.values.set_zoom_factor(2.0f);
    side.values.set_zoom_source({320, 240, 640, 480});
    // The navigator is drawn from its own value and not worked out from the source: the scale of 4
    // would give {80, 60, 160, 120}, yet the red probe expects the top edge near row 30, between
    // columns 40 and 80.
    side.values.set_zoom_navigator({40, 30, 80, 60});
    side.display->DrawSideBySideComposition(kMainWindow, kAtZero, 3);
    expect_probes(side, {{100, 2, desktop::kBlack}, {200, 2, kFront}, {60, 29, kRed}});
}

TEST(ImageDisplay, ExportSizesAndPictures) {
    // The export sizes follow from the pictures put together: two of 640 x 480 side by side give
    // 1280 x 480, and a front of 1280 x 720 with a rear 640 wide beside it gives 1920 x 720.
    // Layouts that show one picture, or one inset in the other, keep the size of the large one.
    struct Case {
        const char *name;
        Cameras cameras;
        int layout;
        Size want;
        std::vector<Probe> probes;  // in the upright export picture
    } cases[] = {
        {"side 0", Cameras::SideBySide, 0, {1280, 480}, {{320, 240, kFront}, {960, 240, kRear}}},
        {"side 1", Cameras::SideBySide, 1, {640, 480}, {{300, 240, kFront}, {560, 60, kRear}}},
        {"side 2", Cameras::SideBySide, 2, {640, 480}, {{300, 240, kRear}, {560, 60, kFront}}},
        {"side 3", Cameras::SideBySide, 3, {640, 480}, {{300, 240, kFront}}},
        {"side 4", Cameras::SideBySide, 4, {640, 480}, {{300, 240, kRear}}},
        {"dual 0", Cameras::Dual, 0, {1920, 720}, {{640, 360, kFront}, {1600, 240, kRear}}},
        {"dual 1", Cameras::Dual, 1, {1280, 720}, {{640, 400, kFront}, {1120, 120, kRear}}},
        {"dual 2", Cameras::Dual, 2, {640, 480}, {{300, 240, kRear}, {560, 60, kFront}}},
        {"dual 3", Cameras::Dual, 3, {1280, 720}, {{640, 360, kFront}, {640, 3, desktop::kBlack}}},
        {"dual 4", Cameras::Dual, 4, {640, 480}, {{300, 240, kRear}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Screen s(c.cameras);
        if (c.cameras == Cameras::Dual) {
            s.display->RenderExportDual(c.layout);
        } else {
            s.display->RenderExportSideBySide(c.layout);
        }
        // Fatal on purpose: the buffer below is sized from want, and probing it makes sense only
        // if the export has that very size.
        ASSERT_EQ(s.display->export_size(), c.want);
        std::vector<uint8_t> out(size_t(c.want.width) * c.want.height * 4);
        // A buffer one byte short must be refused, not filled in part.
        EXPECT_FALSE(s.display->ReadExportPicture(std::span(out).first(out.size() - 1)));
        ASSERT_TRUE(s.display->ReadExportPicture(out));
        for (const Probe &p : c.probes) {
            // Rows are stored bottom-up, four bytes per pixel in the order blue, green, red, zero.
            // For the probe (320, 240) of a 1280 x 480 picture the stored row is 480 - 1 - 240 =
            // 239, and the offset (239 * 1280 + 320) * 4 = 1224960.
            const uint8_t *px =
                out.data() + (size_t(c.want.height - 1 - p.y) * c.want.width + p.x) * 4;
            const Colour got{px[2], px[1], px[0]};
            EXPECT_TRUE(near(got, p.want)) << p.x << "," << p.y << " " << show(got);
            EXPECT_EQ(px[3], 0);
        }
    }
}

// Display mode 5 is zoomed and exported from 1920 x 1080 planes, never beyond them.
TEST(ImageDisplay, LargestPicturesZoomAndExportWhole) {
    const Fixture &f = fixture(Cameras::One, 1920, 1080);
    Screen s(Cameras::One, CImageDisplay::Variant::DriveReplay, 5, &f);
    s.display->RenderExportPicture({1920, 1080});
    ASSERT_EQ(s.display->export_size(), (Size{1920, 1080}));
    std::vector<uint8_t> out(1920 * 1080 * 4);
    ASSERT_TRUE(s.display->ReadExportPicture(out));
    const uint8_t *corner = out.data();  // the bottom-right corner is the first row's end
    // Pixel 1919 of the first stored row. As rows run bottom-up, this is the last column of the
    // last line, the place that goes wrong first if the planes were read short.
    const uint8_t *px = corner + (1919) * 4;
    EXPECT_TRUE(near({px[2], px[1], px[0]}, kFront));

    s.values.set_zoom_factor(2.0f);
    // The source ends exactly at the last column and row of the planes. The thumbnail is 160 x 120
    // for this 16:9 picture too, so x is divided by 12 and y by 9, which gives {80, 60, 160, 120}
    // for the navigator.
    s.values.set_zoom_source({960, 540, 1920, 1080});
    s.values.set_zoom_navigator({80, 60, 160, 120});
    s.display->DrawZoomedPicture({1920, 1080}, {638, 358}, {1, 60});
    expect_probes(s, {{600, 400, kFront}});
}

// ---- bad input

TEST(ImageDisplay, UnknownDisplayModeDrawsTheBlankPictureOnly) {
    Screen s(Cameras::Dual, CImageDisplay::Variant::DriveReplay, 7);
    // Gives the overlay something to write, so that its absence over the blank picture means it
    // was left out and not that it was empty.
    playback::OverlayValues v;
    v.longitude = 127.5f;
    v.latitude = 37.25f;
    s.display->SetOverlay(v);
    const std::function<void(CImageDisplay &)> ops[] = {
        [](CImageDisplay &d) { d.DrawPictureLocked(kMainWindow, kAtZero, 0, false); },
        [](CImageDisplay &d) { d.DrawSideBySideComposition(kMainWindow, kAtZero, 0); },
        [](CImageDisplay &d) { d.DrawDualComposition(kMainWindow, kAtZero, 0); },
        [](CImageDisplay &d) {
            d.DrawZoomedPicture({640, 480}, kMainWindow, kAtZero);
        },
    };
    for (const auto &op : ops) {
        op(*s.display);
        // The corner is matched loosely against the expected blue, then the other points must
        // equal the corner exactly. Rows 470 and 477 lie where the overlay line would be, so text
        // there would have a chance to show up.
        const Colour blank = s.at(0, 0);
        EXPECT_TRUE(near(blank, kBlue, 8)) << show(blank);
        for (int y : {0, 240, 470, 477}) {
            for (int x : {0, 10, 100, 319, 637}) {
                EXPECT_EQ(s.at(x, y), blank) << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(s.notifier.shown().empty());
    // An export in an unknown mode still delivers a picture, the blank one, and a buffer for the
    // 1920 x 720 of layout 0 is large enough for it.
    s.display->RenderExportDual(0);
    std::vector<uint8_t> out(1920 * 720 * 4);
    ASSERT_TRUE(s.display->ReadExportPicture(out));
    EXPECT_TRUE(near({out[2], out[1], out[0]}, kBlue, 8));
}

TEST(ImageDisplay, UnknownLayoutDrawsTheOverlayLineOnly) {
    if (!Canvas::text_face_available()) {
        GTEST_SKIP() << "no text face";
    }
    for (Cameras cameras : {Cameras::Dual, Cameras::SideBySide}) {
        Screen s(cameras);
        if (cameras == Cameras::Dual) {
            // Valid layouts run from 0 to 4; 5 here and -1 below step over each end once.
            s.display->DrawDualComposition(kMainWindow, kAtZero, 5);
        } else {
            s.display->DrawSideBySideComposition(kMainWindow, kAtZero, -1);
        }
        const auto [top, bottom] = rows_with(s, desktop::kWhite, 0, 638, 0);
        // White may appear from row 460 on and has to reach rows 470..477, the last ones of the
        // window. Since the scan covers the full height, white text anywhere above would pull top
        // under 460; no text at all gives -1.
        EXPECT_GE(top, 478 - 16 - 2);
        EXPECT_GE(bottom, 470);
        EXPECT_LE(bottom, 477);
        expect_probes(s, {{300, 240, desktop::kBlack}, {560, 60, desktop::kBlack}});
    }
}

TEST(ImageDisplay, RefusedFrameLeavesTheLastPicture) {
    Screen s(Cameras::One);
    s.display->SetDrawRequest({DrawRequest::Kind::Plain, kMainWindow, kAtZero, 0, false, {}});
    const Fixture &f = fixture(Cameras::One);
    // The Screen decoded its pictures before this draw request was set. Showing the last frame
    // once more puts a picture in the window by way of ShowFrame, the same path the bad frames
    // take next.
    s.display->ShowFrame(frame_bytes(f, f.video_frames().back()));
    const auto before = s.window_pixels();
    ASSERT_TRUE(near(s.at(300, 240), kFront));
    // A header and a payload of noise, then one that is cut right after its header.
    std::vector<uint8_t> bad(sizeof(FRAMEINFO) + 4000);
    for (size_t i = 0; i < bad.size(); ++i) {
        // A fixed pattern that looks like noise, so a failure can be repeated.
        bad[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    // The size field comes first in FRAMEINFO. It is made to match the 4000 payload bytes really
    // there, so the length gives no ground for refusal and the contents have to.
    const uint32_t size = 4000;
    std::memcpy(bad.data(), &size, sizeof size);
    s.display->ShowFrame(bad);
    s.display->ShowFrame(std::span(bad).first(10));
    EXPECT_EQ(s.window_pixels(), before);
}

TEST(ImageDisplay, EachScreenPicturePostsOneRedrawRequest) {
    Screen s(Cameras::Dual);
    // Drops what was posted while the Screen was being set up, so the count below covers just the
    // two drawings: one from ShowFrame through the draw request, one from the direct call.
    s.owner.take_all();
    s.display->SetDrawRequest({DrawRequest::Kind::Dual, kMainWindow, {1, 1}, 0, false, {}});
    const Fixture &f = fixture(Cameras::Dual);
    s.display->ShowFrame(frame_bytes(f, f.video_frames().back()));
    s.display->DrawDualComposition(kMainWindow, {1, 1}, 1);
    const auto posted = s.owner.take_all();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].id, playback::WM_KX_REDRAW);
    // The window holds the picture at its origin.
    expect_probes(s, {{0, 240, desktop::kBlack}, {301, 241, kFront}});
}

// ---- the tracker's copy

TEST(ImageDisplay, TrackerVariantDifferences) {
    using Variant = CImageDisplay::Variant;
    struct Case {
        const char *name;
        Cameras cameras;
        std::function<void(Screen &)> draw;
        Probe drive, tracker;
    } cases[] = {
        // Layout 0 without the black fill: what an earlier layout left stays around it.
        {"no black fill",
         Cameras::Dual,
         [](Screen &s) {
             // Layout 1 first fills the window with the large front picture. Layout 0 then covers
             // only its two frames, so row 80, above them, shows whether the black fill took
             // place.
             s.display->DrawDualComposition(kMainWindow, kAtZero, 1);
             s.display->DrawDualComposition(kMainWindow, kAtZero, 0);
         },
         {300, 60, desktop::kBlack},
         {300, 80, kFront}},
        {"nothing mirrored",
         Cameras::Dual,
         [](Screen &s) {
             s.values.set_flip(true);
             s.display->DrawDualComposition(kMainWindow, kAtZero, 0);
         },
         {502, 121, kRear},
         {502, 121, desktop::kBlack}},
        {"no full screen variant",
         Cameras::Dual,
         [](Screen &s) {
             s.values.set_full_screen(true);
             // With the origin at row 100, row 80 lies above the picture wherever that origin is
             // used. The drive variant in full screen is expected to cover row 80 all the same.
             s.values.set_second_origin(1, 100);
             s.display->DrawDualComposition(kMainWindow, kAtZero, 3);
         },
         {300, 80, kFront},
         {300, 80, desktop::kBlack}},
        {"no zoom",
         Cameras::SideBySide,
         [](Screen &s) {
             s.values.set_zoom_factor(2.0f);
             // The bottom-right quarter has no black band. Row 4 is thus green if the zoom is
             // applied and black if the whole picture, band included, is drawn.
             s.values.set_zoom_source({320, 240, 640, 480});
             s.display->DrawSideBySideComposition(kMainWindow, kAtZero, 3);
         },
         {200, 4, kFront},
         {200, 4, desktop::kBlack}},
        {"no preview",
         Cameras::Dual,
         [](Screen &s) {
             s.display->DrawPictureLocked({478, 358}, kAtZero, 2, false);
         },
         {385, 180, kRear},
         {385, 180, kFront}},
        // The plain picture is composed at (1, 1) of the memory bitmap.
        {"picture at (1, 1)",
         Cameras::One,
         [](Screen &s) {
             s.display->DrawPictureLocked(kMainWindow, {1, 1}, 0, false);
         },
         {1, 240, kFront},
         {1, 240, desktop::kBlack}},
        // Two black lines above and below the picture, painted into the window first.
        {"black lines",
         Cameras::One,
         [](Screen &s) {
             // Puts green on row 478. The second picture, 477 rows high from row 1, ends at row
             // 477 and does not touch it: the drive variant keeps the old green there, while the
             // tracker's line turns it black.
             s.display->DrawPictureLocked({640, 480}, kAtZero, 0, false);
             s.display->DrawPictureLocked({638, 477}, {1, 1}, 0, false);
         },
         {300, 478, kFront},
         {300, 478, desktop::kBlack}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The same steps on two fresh displays, probed apart, so each case also fails when the two
        // variants stop differing.
        Screen drive(c.cameras, Variant::DriveReplay);
        Screen tracker(c.cameras, Variant::Tracker);
        c.draw(drive);
        c.draw(tracker);
        expect_probes(drive, {c.drive});
        expect_probes(tracker, {c.tracker});
    }
}

TEST(ImageDisplay, TrackerHasNoPlainDateForm) {
    if (!Canvas::text_face_available()) {
        GTEST_SKIP() << "no text face";
    }
    Screen with(Cameras::One, CImageDisplay::Variant::Tracker);
    Screen without(Cameras::One, CImageDisplay::Variant::Tracker);
    with.display->DrawPictureLocked(kMainWindow, kAtZero, 0, true);
    without.display->DrawPictureLocked(kMainWindow, kAtZero, 0, false);
    // The two displays differ only in the last argument of DrawPictureLocked. Equal bytes over the
    // whole window mean that the tracker takes no notice of it.
    EXPECT_EQ(with.window_pixels(), without.window_pixels());
    Screen drive(Cameras::One);
    drive.display->DrawPictureLocked(kMainWindow, kAtZero, 0, true);
    EXPECT_NE(drive.window_pixels(), without.window_pixels());
}

// ZRTracker draws the mode-6 rear rows straight to the whole picture in one step.
TEST(ImageDisplay, TrackerDrawsTheDualRearInOneStep) {
    // Builds the expected picture without the display: a separate decoder gets the same frames,
    // and the rear picture is put together here by hand from the converted bitmap.
    const Fixture &f = fixture(Cameras::Dual);
    playback::CDecoder decoder;
    decoder.SetDecoderMode(6);
    for (const auto &v : f.video_frames()) {
        decoder.DecodeFrame(frame_bytes(f, v));
    }
    std::vector<uint8_t> bmp(1280 * 960 * 4);
    ASSERT_EQ(decoder.ConvertFrame(1280, 960, bmp), 0);
    // The split rear picture: packed row 720 + j holds line 2j + 1 left, line 2j right.
    Canvas rear(640, 480);
    for (int j = 0; j < 240; ++j) {
        const uint8_t *packed = bmp.data() + size_t(959 - 720 - j) * 1280 * 4;
        std::memcpy(rear.data() + (2 * j + 1) * rear.stride(), packed, 640 * 4);
        std::memcpy(rear.data() + (2 * j) * rear.stride(), packed + 640 * 4, 640 * 4);
    }
    Canvas want(638, 478);
    // One scaling from 640 x 478 straight to the window size. Scaling in two steps rounds twice
    // and gives other pixels, which is what the exact comparison below can see.
    want.blit(rear, {0, 0, 640, 478}, want.bounds(), desktop::Scaling::Smooth);

    for (auto variant : {CImageDisplay::Variant::Tracker, CImageDisplay::Variant::DriveReplay}) {
        Screen s(Cameras::Dual, variant);
        s.display->DrawDualComposition(kMainWindow, kAtZero, 4);
        int same = 0;
        s.display->PaintWindow([&](const Canvas &w) {
            // Stops at row 440 to stay clear of the overlay line at the bottom, which the
            // hand-made picture does not have.
            for (int y = 0; y < 440; ++y) {
                for (int x = 0; x < 638; ++x) {
                    same += w.pixel(x, y) == want.pixel(x, y);
                }
            }
        });
        if (variant == CImageDisplay::Variant::Tracker) {
            EXPECT_EQ(same, 638 * 440);
        } else {
            // The drive variant has to differ in at least one pixel; were it equal too, the exact
            // match above would say nothing about the tracker.
            EXPECT_LT(same, 638 * 440);
        }
    }
}

// ---- damaged recordings through every operation (the sanitizer build watches the memory)

TEST(ImageDisplay, DamagedTwoCameraRecordingsStayInsideTheCanvases) {
    using fixtures::Damage;
    // One ring for all: each holds 100 slots of 2.4 MB.
    playback::ChunkRing ring;
    playback::KeyFrameIndex index;
    // Each damage once: what the operations do with a picture does not depend on how it was
    // damaged.
    const std::pair<Cameras, Damage> cases[] = {
        {Cameras::Dual, Damage::CutMidFrame},          {Cameras::Dual, Damage::OversizedSize},
        {Cameras::Dual, Damage::GarbageBetweenFrames}, {Cameras::SideBySide, Damage::BadTag},
        {Cameras::SideBySide, Damage::CutMidFrame},
    };
    for (const auto &[cameras, damage] : cases) {
        SCOPED_TRACE(testing::Message() << int(cameras) << " " << int(damage));
        fixtures::FixturePlan plan = fixtures::two_camera_plan(cameras);
        plan.seconds = 3;
        plan.fps = 3;
        plan.audio = false;
        plan.damage = damage;
        const Fixture f = fixtures::make_recording(plan);
        kxtest::TempDir dir;
        ASSERT_TRUE(fixtures::write_file(dir / "damaged.kx", f.bytes));
        Screen s(cameras, nullptr);
        // Through the reader, as the player reads them.
        playback::CVeskPlayer::Config config;
        config.notifier = &s.notifier;
        config.ring = &ring;
        config.index = &index;
        // Made after the Screen and so destroyed before it: the player holds plain pointers to the
        // Screen's notifier and display.
        playback::CVeskPlayer player(config);
        player.set_display(s.display.get());
        s.display->SetDrawRequest({DrawRequest::Kind::Plain, kMainWindow, kAtZero, 0, false, {}});
        // A damaged file may be refused outright, which is a fair outcome here. The reading loop
        // is then skipped, and the damaged frames and drawings below still run.
        if (player.OpenRecording(dir / "damaged.kx", false)) {
            while (player.ReadNextChunk(false) >= 0) {
                // The frame is shown straight from its ring slot, so consume() has to come after
                // ShowFrame; giving the slot back first would free bytes still being read.
                s.display->ShowFrame(ring.frame(ring.read_index()));
                ring.consume();
            }
        }
        // The payload bytes themselves damaged too, behind a header claiming too much.
        for (const auto &v : f.video_frames()) {
            // The recordings cut in mid-frame can end before these 64 payload bytes, and copying
            // them would run past the end of f.bytes.
            if (v.offset + sizeof(FRAMEINFO) + 64 > f.bytes.size()) {
                continue;
            }
            std::vector<uint8_t> bytes(f.bytes.begin() + v.offset,
                                       f.bytes.begin() + v.offset + sizeof(FRAMEINFO) + 64);
            // Changes every third byte but leaves the first eight of the payload as they were, so
            // that the start of the frame still looks genuine and the damage is met further in.
            for (size_t i = sizeof(FRAMEINFO) + 8; i < bytes.size(); i += 3) {
                bytes[i] ^= 0x5A;
            }
            // Near the top of the signed 32-bit range, while only 64 payload bytes follow the
            // header: a length taken at its word would lead far outside the buffer.
            const uint32_t claimed = 0x7FFFFFF0;
            std::memcpy(bytes.data(), &claimed, sizeof claimed);
            s.display->ShowFrame(bytes);
        }
        s.values.set_flip(true);
        s.values.set_reverse(true);
        // Goes one step beyond the valid layouts at each end, and calls both compositions whatever
        // the recording's mode. Nothing is compared: the test is about getting through without
        // touching memory outside the canvases.
        for (int layout = -1; layout <= 5; ++layout) {
            s.display->DrawDualComposition(kMainWindow, {1, 1}, layout);
            s.display->DrawSideBySideComposition(kMainWindow, {1, 1}, layout);
            s.display->DrawPictureLocked(kMainWindow, {1, 1}, layout, true);
            s.display->RenderExportDual(layout);
            s.display->RenderExportSideBySide(layout);
        }
        s.display->DrawZoomedPicture({1280, 960}, kMainWindow, {1, 1});
        s.display->RenderExportPicture({1280, 960});
    }
}

// Destinations too small, empty or turned around, and zoom rectangles beyond the picture.
TEST(ImageDisplay, OddDestinationsStayInsideTheCanvases) {
    Screen s(Cameras::Dual);
    s.values.set_flip(true);
    s.values.set_reverse(true);
    s.values.set_zoom_factor(2.0f);
    // Reaches outside the picture on all four sides. The navigator after it has its bottom (-4)
    // above its top (700), and the second origin lies above the window.
    s.values.set_zoom_source({-50, -50, 5000, 3000});
    s.values.set_zoom_navigator({-10, 700, 9000, -4});
    s.values.set_second_origin(1, -300);
    // In turn: a single pixel, a size too small for the insets, an empty width with a negative
    // height, a negative width, and one far wider than the window.
    for (Size d : {Size{1, 1}, Size{3, 2}, Size{0, -4}, Size{-638, 478}, Size{9000, 20}}) {
        for (int layout = 0; layout <= 4; ++layout) {
            s.display->DrawDualComposition(d, {-5, 7}, layout);
            s.display->DrawSideBySideComposition(d, {1, 1}, layout);
            // layout % 3 keeps the preview argument within 0..2 while the layout runs to 4.
            s.display->DrawPictureLocked(d, {1, 1}, layout % 3, true);
        }
        s.display->DrawZoomedPicture({1280, 960}, d, {150, 1});
        s.display->DrawZoomedPicture({4000, -3}, d, {1, 1});
    }
    s.display->RenderExportPicture({1920, 1080});
    // One column more than 1920 x 1080, and then an empty size, must both be refused: the export
    // size stays that of the last accepted call.
    s.display->RenderExportPicture({1921, 1080});
    s.display->RenderExportPicture({0, 0});
    EXPECT_EQ(s.display->export_size(), (Size{1920, 1080}));
}

// ---- a picture of every layout and mode, for the eye

TEST(ImageDisplay, WritesPicturesOfEveryLayout) {
    // The folder comes from the build as a macro. Only the writing of the files is checked;
    // whether they look right is left to whoever opens them.
    const std::filesystem::path dir = KX_DISPLAY_PNG_DIR;
    std::filesystem::create_directories(dir);
    playback::OverlayValues v;
    v.time = 1700000000;
    v.longitude = 127.5f;
    v.latitude = 37.25f;
    v.export_mark = 1;
    // Copies the eleven characters without a terminating zero.
    std::memcpy(v.memo.data(), "FIXTURE CAR", 11);
    auto save = [&](Screen &s, const std::string &name) {
        bool written = false;
        s.display->PaintWindow(
            [&](const Canvas &w) { written = w.write_png(dir / (name + ".png")); });
        EXPECT_TRUE(written) << name;
    };
    for (Cameras cameras : {Cameras::SideBySide, Cameras::Dual}) {
        const bool dual = cameras == Cameras::Dual;
        const std::string mode = dual ? "mode6" : "mode1";
        Screen s(cameras);
        s.display->SetOverlay(v);
        s.values.set_second_origin(1, 60);
        for (int layout = 0; layout <= 4; ++layout) {
            const std::string name = mode + "-layout" + std::to_string(layout);
            for (bool full : {false, true}) {
                // Only the dual composition has a full-screen form, so the side-by-side one is
                // drawn once per layout.
                if (full && !dual) {
                    continue;
                }
                s.values.set_full_screen(full);
                const Size d = full ? Size{1278, 1022} : kMainWindow;
                // Two more than the picture in each direction, for the border of one pixel around
                // a drawing at (1, 1): 638 x 478 goes into a window of 640 x 480.
                s.display->SetWindowSize({d.width + 2, d.height + 2});
                if (dual) {
                    s.display->DrawDualComposition(d, {1, 1}, layout);
                } else {
                    s.display->DrawSideBySideComposition(d, {1, 1}, layout);
                }
                save(s, name + (full ? "-full" : ""));
            }
            if (dual) {
                s.display->RenderExportDual(layout);
            } else {
                s.display->RenderExportSideBySide(layout);
            }
            s.display->WithExportCanvas([&](Canvas &c, Size e) {
                // The export canvas can be larger than the picture on it, so the part of size e is
                // copied to a canvas of its own and the file holds just that.
                Canvas out(e.width, e.height);
                out.blit(c, {0, 0, e.width, e.height}, out.bounds());
                EXPECT_TRUE(out.write_png(dir / ("export-" + name + ".png")));
            });
        }
    }
    Screen plain(Cameras::One);
    plain.display->SetOverlay(v);
    plain.display->DrawPictureLocked(kMainWindow, {1, 1}, 0, false);
    save(plain, "mode0-plain");
    plain.values.set_zoom_factor(2.0f);
    // The middle of the picture this time; divided by 4 it gives the navigator {40, 30, 120, 90}.
    plain.values.set_zoom_source({160, 120, 480, 360});
    plain.values.set_zoom_navigator({40, 30, 120, 90});
    plain.display->DrawZoomedPicture({640, 480}, kMainWindow, {1, 1});
    save(plain, "mode0-zoom");
    Screen preview(Cameras::Dual);
    preview.display->SetOverlay(v);
    preview.display->DrawPictureLocked({478, 358}, kAtZero, 2, true);
    save(preview, "mode6-preview");
    Screen zoom3(Cameras::Dual);
    zoom3.display->SetOverlay(v);
    zoom3.values.set_second_origin(1, 60);
    zoom3.values.set_zoom_factor(2.0f);
    zoom3.values.set_zoom_source({320, 180, 960, 540});
    // The source divided by 8, with halves dropped: 180 / 8 = 22.5 becomes 22 and 540 / 8 = 67.5
    // becomes 67.
    zoom3.values.set_zoom_navigator({40, 22, 120, 67});
    zoom3.display->DrawDualComposition(kMainWindow, {1, 1}, 3);
    save(zoom3, "mode6-layout3-zoom");
}

}  // namespace
