/*
 * Drives the slider model without a window, by calling its mouse methods with x positions and
 * reading the messages its parent received. A gesture is a press, any number of moves and then a
 * release or a lost capture; the position follows at once, but the parent hears of it only at the
 * end, and only if it changed. The expected values rest on one conversion: the thumb's left edge
 * is position * channel length / range, in whole pixels, and the mouse holds the thumb at its
 * middle.
 */
#include "desktop/ui/controls/slider_model.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/player/artwork_bitmaps.h"

namespace {

using desktop::Message;
using ui::SliderModel;

constexpr int kThumbW = 12;
constexpr int kThumbH = 18;

// A ten-step slider (channel 133, length 58) enabled at a position, as the dialogs set them up.
struct TenStep {
    // The slider keeps a pointer to parent, and the repaint callback keeps this, so a TenStep must
    // stay where it was constructed: the slider of a copy would still report to the first object.
    explicit TenStep(int position, int kind = ui::kSliderBrightness) {
        slider.set_parent(&parent);
        slider.set_repaint([this] { ++repaints; });
        slider.SetSkin(bitmaps, ui::kStepChannelBitmap, kThumbW, kThumbH);
        slider.EnableSlider(true);
        slider.SetRangeTo(10);
        slider.SetSelectionTo(10);
        slider.kind = kind;
        slider.SetPosTo(position);
    }
    // x in the middle of the thumb.
    int thumb_centre() const { return slider.thumb_left() + kThumbW / 2; }

    player_test::ArtworkBitmaps bitmaps;
    desktop::RecordingTarget parent;
    SliderModel slider;
    int repaints = 0;
};

// An argument of 0 still gives a span of 1, so that a division by the span stays defined. A
// negative argument becomes the lower end, with 0 as the upper one.
TEST(SliderModel, RangeFollowsTheSignOfItsArgument) {
    struct Case {
        int n, min, max;
    };
    for (const Case c :
         {Case{0, 0, 1}, Case{10, 0, 10}, Case{-5, -5, 0}, Case{300000, 0, 300000}}) {
        SliderModel slider;
        slider.SetRangeTo(c.n);
        EXPECT_EQ(slider.range_min, c.min) << c.n;
        EXPECT_EQ(slider.range_max, c.max) << c.n;
        EXPECT_EQ(slider.range_span, c.max - c.min) << c.n;
    }
}

// The channel length is the way the thumb's left edge can travel, that is the width less the
// thumb: the buffers painted below are 562 and 70 wide, and 562 - 12 = 550, 70 - 12 = 58.
TEST(SliderModel, SkinSetsTheChannelLength) {
    player_test::ArtworkBitmaps bitmaps;
    SliderModel seek, step;
    seek.SetSkin(bitmaps, ui::kSeekChannelBitmap, kThumbW, kThumbH);
    step.SetSkin(bitmaps, ui::kStepChannelBitmap, kThumbW, kThumbH);
    EXPECT_EQ(seek.channel_length, 550);
    EXPECT_EQ(step.channel_length, 58);
}

TEST(SliderModel, DragSendsOneMessageAfterRelease) {
    TenStep t(3);
    t.slider.press(t.thumb_centre());
    // 7 * 58 / 10 is 40.6, cut to 40. Going back, 40 * 10 / 58 would be cut to 6, so the drag has
    // to make up for the lost fraction to arrive at 7.
    EXPECT_TRUE(t.slider.dragging);
    // Thumb left of position 7 is 40; the grab offset keeps the mouse at the thumb's centre.
    t.slider.move(40 + kThumbW / 2);
    EXPECT_EQ(t.slider.position, 7);
    // The position has already moved, but nothing may be sent before the release.
    EXPECT_TRUE(t.parent.delivered().empty());
    t.slider.release();
    EXPECT_EQ(t.parent.delivered(), (std::vector<Message>{{desktop::WM_KX_BRIGHTNESS, 7, 0}}));
    EXPECT_FALSE(t.slider.capturing);
    EXPECT_FALSE(t.slider.dragging);
}

// The release's place ends the drag even when the last move before it never came; a release
// that ends no drag (a click beside the thumb) keeps the place of the press.
TEST(SliderModel, ReleaseAtAPlaceEndsTheDragThere) {
    struct Case {
        bool drag;
        int press_x, last_move_x, release_x, expected;
    };
    // Thumb left 40 is position 7 (centre 46), 52 is position 9 (centre 58); a press at 46
    // beside the thumb of position 3 jumps to 7 (see the bias case below).
    for (const Case c : {Case{true, -1, 40 + kThumbW / 2, 52 + kThumbW / 2, 9},
                         Case{true, -1, -1, 52 + kThumbW / 2, 9}, Case{false, 46, -1, 58, 7}}) {
        TenStep t(3);
        t.slider.press(c.drag ? t.thumb_centre() : c.press_x);
        EXPECT_EQ(t.slider.dragging, c.drag) << c.release_x;
        // A last_move_x of -1 means that no move is sent, so in the second row the release alone
        // has to carry the thumb from 3 to 9.
        if (c.last_move_x >= 0) {
            t.slider.move(c.last_move_x);
        }
        // In the third row x 58 would be position 9 if it counted. No drag is under way, so the 7
        // that the press gave must remain.
        t.slider.release(c.release_x);
        EXPECT_EQ(t.slider.position, c.expected) << c.release_x;
        EXPECT_EQ(t.parent.delivered(),
                  (std::vector<Message>{{desktop::WM_KX_BRIGHTNESS, c.expected, 0}}))
            << c.release_x;
        EXPECT_FALSE(t.slider.capturing);
        EXPECT_FALSE(t.slider.dragging);
    }
}

// The end of a gesture compares positions: a move did arrive, but the thumb is back at 3 and there
// is nothing to report.
TEST(SliderModel, PressAndReleaseInPlaceSendsNothing) {
    TenStep t(3);
    t.slider.press(t.thumb_centre());
    t.slider.move(t.thumb_centre());
    t.slider.release();
    EXPECT_TRUE(t.parent.delivered().empty());
    EXPECT_EQ(t.slider.position, 3);
}

// Whoever updates the position regularly need not know about the mouse: while the slider is held
// SetPosTo has no effect, and after the release it works again.
TEST(SliderModel, SetPosToIsIgnoredWhileTheUserHoldsTheSlider) {
    TenStep t(3);
    t.slider.press(t.thumb_centre());
    t.slider.SetPosTo(9);
    EXPECT_EQ(t.slider.position, 3);
    t.slider.release();
    t.slider.SetPosTo(9);
    EXPECT_EQ(t.slider.position, 9);
}

TEST(SliderModel, ClickBesideTheThumbJumpsWithTheBiasOnTheRight) {
    struct Case {
        int start, x, expected;
    };
    // From position 5 (thumb 29..41): x 46 gives v 40, (40 + 2) * 10 / 58 = 7 (6 without the
    // bias); x 10 left of the thumb gives v 4, 4 * 10 / 58 = 0 with no bias.
    for (const Case c : {Case{5, 46, 7}, Case{5, 10, 0}, Case{0, 64, 10}}) {
        TenStep t(c.start);
        // The middle of the thumb is put at x, so v is x - 6. In the last row x 64 gives v 58, and
        // (58 + 2) * 10 / 58 is still 10 after the division is cut, so the bias does not lead past
        // the range.
        t.slider.press(c.x);
        EXPECT_FALSE(t.slider.dragging) << c.x;
        EXPECT_EQ(t.slider.position, c.expected) << c.x;
        t.slider.release();
        EXPECT_EQ(t.parent.delivered(),
                  (std::vector<Message>{{desktop::WM_KX_BRIGHTNESS, c.expected, 0}}))
            << c.x;
    }
}

TEST(SliderModel, DragBeyondTheEndsGivesTheRangeEndsClampedToTheSelection) {
    TenStep t(3);
    t.slider.SetSelectionTo(6);
    t.slider.press(t.thumb_centre());
    // Far to the right the range would allow 10, but the selection ends at 6 and has the last
    // word. The left end is 0 in both, so the second move reaches it.
    t.slider.move(500);
    EXPECT_EQ(t.slider.position, 6);
    t.slider.move(-500);
    EXPECT_EQ(t.slider.position, 0);
}

TEST(SliderModel, DisabledSliderTakesTheCaptureButDoesNotMove) {
    TenStep t(3);
    t.slider.EnableSlider(false);
    // On an enabled slider this press would jump to 9, from (54 + 2) * 10 / 58. Here it only takes
    // the capture, which the release must give back even though nothing moved.
    t.slider.press(60);
    EXPECT_TRUE(t.slider.capturing);
    t.slider.release();
    EXPECT_FALSE(t.slider.capturing);
    EXPECT_EQ(t.slider.position, 3);
    EXPECT_TRUE(t.parent.delivered().empty());
}

// The window follows every enable and disable of the model, so an enabled slider takes the mouse.
TEST(SliderModel, EnableSliderEnablesTheWindowWithTheModel) {
    TenStep t(3);
    std::vector<bool> window;
    // Set after TenStep has already enabled the slider once, so the list holds only the two calls
    // below.
    t.slider.set_enable_window([&](bool flag) { window.push_back(flag); });
    t.slider.EnableSlider(false);
    t.slider.EnableSlider(true);
    EXPECT_EQ(window, (std::vector<bool>{false, true}));
    EXPECT_TRUE(t.slider.enabled);
}

TEST(SliderModel, KindsSendTheirMessages) {
    struct Case {
        int kind;
        uint32_t id;
    };
    for (const Case c :
         {Case{0, desktop::WM_KX_SHARPNESS}, Case{1, desktop::WM_KX_SEEK},
          Case{2, desktop::WM_KX_BRIGHTNESS}, Case{3, desktop::WM_KX_ZOOM}, Case{4, 0}}) {
        TenStep t(0, c.kind);
        // Starting at 0, x 64 jumps to 10, so each kind has a change to report. Kind 4 has no
        // message; its row uses id 0 to say so.
        t.slider.press(64);
        t.slider.release();
        const auto sent = t.parent.delivered();
        if (c.id == 0) {
            EXPECT_TRUE(sent.empty());
        } else {
            EXPECT_EQ(sent, (std::vector<Message>{{c.id, 10, 0}})) << c.kind;
        }
    }
}

// The tracker's slider takes its own skin whatever channel it is given, and its kind 0 sends the
// sharpness message with a value of its own; every other kind seeks.
TEST(SliderModel, TrackerVariantSkinAndMessages) {
    player_test::ArtworkBitmaps bitmaps(artwork::Program::ZRTracker);
    struct Case {
        int kind;
        desktop::Message sent;
    };
    // All rows end at position 7. The sharpness message carries position * 5 - 35, here 0, while
    // the seek message carries the position itself.
    for (const Case c : {Case{ui::kSliderSharpness, {desktop::WM_KX_SHARPNESS, 7 * 5 - 35, 0}},
                         Case{ui::kSliderSeek, {desktop::WM_KX_SEEK, 7, 0}},
                         Case{ui::kSliderBrightness, {desktop::WM_KX_SEEK, 7, 0}},
                         Case{ui::kSliderZoom, {desktop::WM_KX_SEEK, 7, 0}},
                         Case{9, {desktop::WM_KX_SEEK, 7, 0}}}) {
        desktop::RecordingTarget parent;
        SliderModel slider;
        slider.variant = ui::SliderVariant::kTracker;
        slider.kind = c.kind;
        slider.set_parent(&parent);
        // The seek channel is asked for, yet the length must come out as 436 - 16 = 420, from the
        // tracker's own skin.
        slider.SetSkin(bitmaps, ui::kSeekChannelBitmap, 16, 21);
        ASSERT_TRUE(slider.has_skin());
        EXPECT_EQ(slider.channel_length, 436 - 16);
        slider.EnableSlider(true);
        slider.SetRangeTo(10);
        slider.SetSelectionTo(10);
        slider.SetPosTo(3);
        slider.press(slider.thumb_left() + 8);
        // 7 * 420 / 10 = 294 is the thumb's left edge for position 7, and 8 is half of this
        // 16-pixel thumb. Since 294 * 10 / 420 is exactly 7, no rounding is involved.
        slider.move(7 * slider.channel_length / 10 + 8);  // the thumb held at its middle
        slider.release();
        EXPECT_EQ(slider.position, 7) << c.kind;
        EXPECT_EQ(parent.delivered(), (std::vector<Message>{c.sent})) << c.kind;
    }
}

TEST(SliderModel, CaptureTakenAwayEndsTheGestureWithItsMessage) {
    TenStep t(3);
    t.slider.press(t.thumb_centre());
    t.slider.move(40 + kThumbW / 2);
    // Has the effect of a release: the position reached is kept and sent, not taken back to 3.
    // Capturing must also end, or the SetPosTo below would be ignored.
    t.slider.capture_lost();
    EXPECT_EQ(t.parent.delivered(), (std::vector<Message>{{desktop::WM_KX_BRIGHTNESS, 7, 0}}));
    EXPECT_FALSE(t.slider.capturing);
    t.slider.SetPosTo(2);
    EXPECT_EQ(t.slider.position, 2);
}

// The marker and the end of the selection stand 7 pixels further right than the thumb's left edge
// for the same value: 150000 * 550 / 300000 = 275 for the thumb, 282 for the marker.
TEST(SliderModel, MarkerAndThumbPixelsHoldForLongRecordings) {
    player_test::ArtworkBitmaps bitmaps;
    struct Case {
        int range, value, marker_pixel, thumb_left;
    };
    // 550 x 4,000,000 does not fit 32 bits: a recording of 66 minutes.
    for (const Case c : {Case{300000, 150000, 282, 275}, Case{300000, 300000, 557, 550},
                         Case{4000000, 4000000, 557, 550}, Case{36000000, 18000000, 282, 275}}) {
        SliderModel seek;
        seek.SetSkin(bitmaps, ui::kSeekChannelBitmap, kThumbW, kThumbH);
        seek.EnableSlider(true);
        seek.SetRangeTo(c.range);
        seek.SetSelectionTo(c.range);
        seek.SetMarkerTo(c.value);
        seek.SetPosTo(c.value);
        EXPECT_EQ(seek.marker_pixel, c.marker_pixel) << c.range;
        EXPECT_EQ(seek.thumb_left(), c.thumb_left) << c.range;
        EXPECT_EQ(seek.selection_end_pixel, 557) << c.range;
    }
}

TEST(SliderModel, ClicksAndDragsOnALongSeekBarReachItsEnd) {
    player_test::ArtworkBitmaps bitmaps;
    desktop::RecordingTarget parent;
    SliderModel seek;
    seek.set_parent(&parent);
    seek.SetSkin(bitmaps, ui::kSeekChannelBitmap, kThumbW, kThumbH);
    seek.EnableSlider(true);
    seek.SetRangeTo(4000000);  // 66 minutes: 550 x 4,000,000 needs 64 bits
    seek.SetSelectionTo(4000000);
    seek.press(kThumbW / 2 + 550);
    seek.release();
    EXPECT_EQ(seek.position, 4000000);
    seek.press(seek.thumb_left() + kThumbW / 2);
    // Puts the thumb's left edge at 275, half of the channel: 275 * 4000000 / 550 = 2000000. The
    // product has to be formed in 64 bits here too, on the way from pixel to position.
    seek.move(kThumbW / 2 + 275);
    EXPECT_EQ(seek.position, 2000000);
    seek.release();
    EXPECT_EQ(parent.delivered(), (std::vector<Message>{{desktop::WM_KX_SEEK, 4000000, 0},
                                                        {desktop::WM_KX_SEEK, 2000000, 0}}));
}

// The channel's groove colour at x (row 8 runs through the groove of every row).
desktop::Colour GrooveAt(const desktop::Canvas &c, int x) {
    return c.pixel(x, 8);
}

TEST(SliderModel, PaintShowsElapsedPartMarkerAndThumb) {
    player_test::ArtworkBitmaps bitmaps;
    const desktop::Canvas channel = bitmaps.load(ui::kSeekChannelBitmap);
    // The channel bitmap holds its variants one below the other, each kThumbH high, so row 2 is
    // read at y 2 * 18 + 8 = 44.
    auto row_colour = [&](int row) { return channel.pixel(300, row * kThumbH + 8); };

    SliderModel seek;
    seek.SetSkin(bitmaps, ui::kSeekChannelBitmap, kThumbW, kThumbH);
    desktop::Canvas buffer(562, 18);
    seek.Paint(buffer);
    EXPECT_EQ(GrooveAt(buffer, 400), row_colour(0)) << "disabled: empty channel";

    seek.EnableSlider(true);
    seek.SetRangeTo(1000);
    seek.SetSelectionTo(1000);
    seek.SetPosTo(500);  // thumb left 275
    seek.Paint(buffer);
    EXPECT_EQ(GrooveAt(buffer, 100), row_colour(1));
    EXPECT_EQ(GrooveAt(buffer, 400), row_colour(0));

    // With the marker left of the thumb the groove has three parts: row 1 up to the marker, row 4
    // from there to the thumb at 275, and row 2 after it. The marker's pixel is 200 * 550 / 1000 +
    // 7 = 117.
    seek.SetMarkerTo(200);  // pixel 117
    seek.Paint(buffer);
    EXPECT_EQ(GrooveAt(buffer, 60), row_colour(1));
    EXPECT_EQ(GrooveAt(buffer, 200), row_colour(4));
    EXPECT_EQ(GrooveAt(buffer, 400), row_colour(2));
    EXPECT_EQ(buffer.pixel(117, 2), (desktop::Colour{230, 40, 40})) << "marker glyph";

    seek.SetPosTo(100);  // thumb left 55, left of the marker
    seek.Paint(buffer);
    EXPECT_EQ(GrooveAt(buffer, 30), row_colour(1));
    // x 90 lies between the thumb's right edge at 55 + 12 = 67 and the marker at 117; this stretch
    // has a row of its own, 3. Once the marker is cleared, the same place returns to row 0.
    EXPECT_EQ(GrooveAt(buffer, 90), row_colour(3));

    seek.ClearMarker();
    seek.Paint(buffer);
    EXPECT_EQ(GrooveAt(buffer, 90), row_colour(0));
    EXPECT_EQ(buffer.pixel(61, 9), bitmaps.load(ui::kThumbStripBitmap).pixel(6, 9))
        << "thumb at its left pixel";
}

TEST(SliderModel, ReleasedSkinPaintsNothingAndIsFreedOnce) {
    TenStep t(3);
    desktop::Canvas buffer(70, 18);
    t.slider.ReleaseSkin();
    EXPECT_FALSE(t.slider.has_skin());
    // Without a skin Paint has to return before it touches the buffer, which therefore keeps its
    // black.
    t.slider.Paint(buffer);
    EXPECT_EQ(buffer.pixel(35, 8), desktop::kBlack);
    // The second call finds the skin already gone and must do nothing.
    t.slider.ReleaseSkin();
}

}  // namespace
