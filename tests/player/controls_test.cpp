// The button, picture, static and panel models.
#include <gtest/gtest.h>

#include "desktop/playback/play_state.h"
#include "desktop/player/main_layout.h"
#include "desktop/ui/controls/button_model.h"
#include "desktop/ui/controls/panel_model.h"
#include "desktop/ui/controls/picture_model.h"
#include "desktop/ui/controls/static_model.h"
#include "desktop/ui/dialog_units.h"
#include "tests/player/artwork_bitmaps.h"

namespace {

using desktop::Message;

// Each row fixes one step of the precedence in image(). Disabled wins over everything, then
// selected or checked gives the pressed image, then hover, then normal. The row with both hover
// and checked set shows that a check outranks the pointer.
TEST(ButtonModel, ImageFollowsStateHoverAndCheck) {
    struct Case {
        bool enabled, selected, hover, checked;
        int image;
    };
    const Case cases[] = {
        {false, true, true, true, ui::kImageNormal},  // disabled: always normal
        {true, true, false, false, ui::kImagePressed},
        {true, false, true, false, ui::kImageHover},
        {true, false, true, true, ui::kImagePressed},
        {true, false, false, true, ui::kImagePressed},
        {true, false, false, false, ui::kImageNormal},
    };
    player_test::ArtworkBitmaps bitmaps;
    for (const Case &c : cases) {
        // A new button for each row keeps the hover and check of one case out of the next.
        ui::ButtonModel button;
        button.SetBitmaps(bitmaps, ui::kOkNormalBitmap, ui::kOkHoverBitmap, ui::kOkNormalBitmap);
        if (c.hover) {
            button.mouse_move();
        }
        button.SetChecked(c.checked);
        EXPECT_EQ(button.image(c.enabled, c.selected), c.image)
            << c.enabled << c.selected << c.hover << c.checked;
    }
}

// hover_state() is 0 until bitmaps are set, 1 with the pointer away and 2 with it over the button.
TEST(ButtonModel, HoverStateAndRepaints) {
    player_test::ArtworkBitmaps bitmaps;
    ui::ButtonModel button;
    int repaints = 0;
    button.set_repaint([&] { ++repaints; });
    EXPECT_EQ(button.hover_state(), 0);
    button.SetBitmaps(bitmaps, ui::kCancelNormalBitmap, ui::kCancelHoverBitmap,
                      ui::kCancelNormalBitmap);
    EXPECT_EQ(button.hover_state(), 1);
    EXPECT_EQ(button.width(), 51);
    button.mouse_move();
    // The second move finds the button already hovered and must not ask for a repaint, or the
    // count below would be 4.
    button.mouse_move();
    EXPECT_EQ(button.hover_state(), 2);
    button.mouse_leave();
    EXPECT_EQ(button.hover_state(), 1);
    button.SetChecked(false);  // unchanged: no repaint
    EXPECT_EQ(repaints, 3);    // SetBitmaps, the first move, the leave

    desktop::Canvas face(51, 24);
    // This move comes after the repaint count was checked, so it only puts the button back into
    // hover for the drawing.
    button.mouse_move();
    button.DrawItem(face, true, false);
    EXPECT_EQ(face.pixel(25, 3), bitmaps.load(ui::kCancelHoverBitmap).pixel(25, 3));
}

TEST(PictureModel, NegativeIndexDrawsNothingAndTenIsTheNoValueGlyph) {
    player_test::ArtworkBitmaps bitmaps;
    ui::PictureModel digit;
    int invalidated = 0;
    digit.set_invalidate([&] { ++invalidated; });
    // The strip holds 11 glyphs side by side, each 24 x 33: indices 0 to 9 and the extra one at
    // 10.
    digit.SetImage(bitmaps, ui::kSpeedDigitBitmap, 11, 24, 33);

    // No index has been set yet, so painting must leave the new canvas black.
    desktop::Canvas canvas(24, 33);
    digit.Paint(canvas);
    for (int y = 0; y < 33; ++y) {
        for (int x = 0; x < 24; ++x) {
            ASSERT_EQ(canvas.pixel(x, y), desktop::kBlack);
        }
    }
    digit.SetIndex(10);
    // The counter was attached before SetImage, so SetImage and SetIndex together may notify
    // exactly once.
    EXPECT_EQ(invalidated, 1);
    digit.Paint(canvas);
    const desktop::Canvas strip = bitmaps.load(ui::kSpeedDigitBitmap);
    int drawn = 0;
    for (int y = 0; y < 33; ++y) {
        for (int x = 0; x < 24; ++x) {
            // Glyph 10 starts at 10 * 24 = 240 pixels into the strip.
            const desktop::Colour glyph = strip.pixel(240 + x, y);
            if (glyph != ui::kTransparentKey) {
                ASSERT_EQ(canvas.pixel(x, y), glyph);
                ++drawn;
            } else {
                // Pixels in the key colour are skipped when drawing, so the black beneath them
                // stays.
                ASSERT_EQ(canvas.pixel(x, y), desktop::kBlack);
            }
        }
    }
    // Without this, a glyph made up only of the key colour would pass the loop with nothing drawn.
    EXPECT_GT(drawn, 10);
}

TEST(StaticModel, FillsItsBackgroundAndWritesItsText) {
    ui::StaticModel label;
    // All three channels are equal, so the expected grey does not depend on the order in which the
    // value packs them.
    label.background = 0x9E9E9E;
    label.text = "ZR-Q120V v1.1.2E";
    desktop::Canvas canvas(282, 15);
    label.Paint(canvas);
    EXPECT_EQ(canvas.pixel(280, 1), (desktop::Colour{0x9E, 0x9E, 0x9E}));
    int dark = 0;
    // One pixel row through the middle of the text is enough. The limit 0x60 lies well below the
    // background's 0x9E, so only strokes of text count.
    for (int x = 0; x < 120; ++x) {
        dark += canvas.pixel(x, 7).r < 0x60 ? 1 : 0;
    }
    EXPECT_GT(dark, 3) << "black text on the grey background";
}

// Stands in for the panel's owner: it counts zoom updates, records button requests in order and
// reports whatever layout the test sets.
class FakeOwner : public ui::PanelOwner {
  public:
    void UpdateZoomWindow() override { ++zoom_updates; }
    int layout_type() const override { return layout; }
    void run_layout_button(int control_id) override { buttons.push_back(control_id); }
    int zoom_updates = 0;
    int layout = 0;
    std::vector<int> buttons;
};

// A panel in a state where it reacts to the mouse: zoomed, idle and not in full screen. Tests
// change single values from there. The picture origin (10, 20) is not zero, so a panel that forgot
// to subtract it would fail; the tests write window positions as origin plus picture position.
struct PanelRig {
    PanelRig() {
        values.set_zoom_factor(2.0f);
        values.set_picture_origin(10, 20);
        // Navigator rectangle 80 x 60 at (40, 30).
        values.set_zoom_navigator({40, 30, 120, 90});
        play_state = PLAY_IDLE;
        panel.set_parent(&parent);
        panel.owner = &owner;
    }
    playback::PictureValues values;
    std::atomic<int> play_state{PLAY_IDLE};
    desktop::RecordingTarget parent;
    FakeOwner owner;
    // Declared last because it is built from values and play_state. It is also destroyed first,
    // while the parent and owner it points to still exist.
    ui::PanelModel panel{values, play_state};
};

// Each case breaks just one of the conditions the rig sets up, so each must be enough by itself to
// stop the panel.
TEST(PanelModel, DoesNothingInFullScreenAtZoomOneOrBeforePlay) {
    struct Case {
        bool full_screen;
        float zoom;
        int state;
    };
    for (const Case c : {Case{true, 2.0f, PLAY_IDLE}, Case{false, 1.0f, PLAY_IDLE},
                         Case{false, 2.0f, PLAY_START}}) {
        PanelRig rig;
        rig.values.set_full_screen(c.full_screen);
        rig.values.set_zoom_factor(c.zoom);
        // The state changes after the panel was built, so the panel has to read it at the time of
        // the press.
        rig.play_state = c.state;
        rig.panel.press(200, 200, 640, 480);
        if (!c.full_screen) {  // full screen gates presses only
            rig.panel.move(210, 210, true);
        }
        EXPECT_EQ(rig.panel.click_flag, 0);
        EXPECT_FALSE(rig.panel.dragging);
        rig.parent.dispatch();
        EXPECT_TRUE(rig.parent.delivered().empty());
        EXPECT_EQ(rig.owner.zoom_updates, 0);
    }
}

TEST(PanelModel, PressInTheNavigatorRecentresAndDrags) {
    PanelRig rig;
    rig.panel.press(10 + 20, 20 + 100, 640, 480);  // picture (20, 100): navigator, not the rect
    EXPECT_TRUE(rig.panel.dragging);
    EXPECT_EQ(rig.values.zoom_centre_x(), 20.0f);
    EXPECT_EQ(rig.values.zoom_centre_y(), 100.0f);
    EXPECT_EQ(rig.owner.zoom_updates, 1);
    EXPECT_EQ(rig.panel.click_flag, 1);
    rig.panel.move(10 + 25, 20 + 98, true);  // navigator drag: the centre follows the mouse
    EXPECT_EQ(rig.values.zoom_centre_x(), 25.0f);
    EXPECT_EQ(rig.values.zoom_centre_y(), 98.0f);
    rig.parent.dispatch();
    // The forwarded messages carry picture coordinates, with y in the high 16 bits and x in the
    // low ones: the press at window (30, 120) arrives as (20, 100).
    EXPECT_EQ(rig.parent.delivered(),
              (std::vector<Message>{{ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, (100 << 16) | 20},
                                    {ui::WM_MOUSEMOVE, ui::MK_LBUTTON, (98 << 16) | 25}}));
    rig.panel.release();
    EXPECT_FALSE(rig.panel.dragging);
}

TEST(PanelModel, DraggingThePictureMovesTheViewAgainstTheMouseAtQuarterSpeed) {
    PanelRig rig;
    rig.values.set_zoom_centre(80.0f, 60.0f);
    rig.panel.press(10 + 300, 20 + 300, 640, 480);  // outside the navigator
    // dragging marks navigator drags only. It stays false here, yet the next move still shifts the
    // view.
    EXPECT_FALSE(rig.panel.dragging);
    rig.panel.move(10 + 340, 20 + 280, true);  // +40, -20 in picture pixels
    // Each position is divided by 4 before subtracting: x gives 85 - 75 = 10, so the centre goes
    // from 80 to 70; y gives 70 - 75 = -5, so it goes from 60 to 65.
    EXPECT_EQ(rig.values.zoom_centre_x(), 80.0f - (340 / 4 - 300 / 4));
    EXPECT_EQ(rig.values.zoom_centre_y(), 60.0f - (280 / 4 - 300 / 4));
    rig.panel.move(10 + 350, 20 + 280, false);  // no button held: nothing
    // The last position stays at 340 although the pointer went on to 350, so a move without the
    // button leaves no trace.
    EXPECT_EQ(rig.panel.last_x, 340);
}

TEST(PanelModel, PressInTheTopRightQuarterSwapsTheTwoCameraLayouts) {
    struct Case {
        int layout;
        std::vector<int> buttons;
    };
    // Layout 1 asks for button 3 and layout 2 for button 2, so repeated presses alternate between
    // them. Layout 0 must request nothing.
    for (const Case &c : {Case{1, {ui::kModeButton3}}, Case{2, {ui::kModeButton2}}, Case{0, {}}}) {
        PanelRig rig;
        rig.owner.layout = c.layout;
        // Picture position (600, 50) lies right of 320 and above 240, the middle of the 640 x 480
        // picture.
        rig.panel.press(10 + 600, 20 + 50, 640, 480);
        EXPECT_EQ(rig.owner.buttons, c.buttons) << c.layout;
    }
}

}  // namespace

namespace {

// The digits are picture indices: -1 draws nothing and 10 is the no-value glyph. Only leading
// zeros are hidden, so 305 keeps its middle 0, and 0 itself still shows one digit.
TEST(MainLayout, SpeedDigitsHideLeadingZerosAndShowNoValueOutsideTheRange) {
    struct Case {
        int v;
        player::SpeedDigits shown;
    };
    // -1 and 1000 sit just outside the accepted range of 0 to 999, whose two ends are tested as
    // well.
    const Case cases[] = {{-1, {10, 10, 10}}, {1000, {10, 10, 10}}, {0, {-1, -1, 0}},
                          {7, {-1, -1, 7}},   {42, {-1, 4, 2}},     {305, {3, 0, 5}},
                          {999, {9, 9, 9}}};
    for (const Case &c : cases) {
        const player::SpeedDigits d = player::SpeedDigitsFor(c.v);
        EXPECT_EQ(d.hundreds, c.shown.hundreds) << c.v;
        EXPECT_EQ(d.tens, c.shown.tens) << c.v;
        EXPECT_EQ(d.units, c.shown.units) << c.v;
    }
}

// Pins the converted pixel rectangles as x, y, width and height. The Cancel size, 51 x 24, matches
// the button face drawn in the hover test above.
TEST(MainLayout, PasswordTemplateInPixels) {
    EXPECT_EQ(ui::kPasswordCaptionRect, (desktop::Rect{18, 10, 282, 15}));
    EXPECT_EQ(ui::kPasswordEditRect, (desktop::Rect{62, 146, 66, 20}));
    EXPECT_EQ(ui::kPasswordCancelRect, (desktop::Rect{213, 145, 51, 24}));
}

}  // namespace
