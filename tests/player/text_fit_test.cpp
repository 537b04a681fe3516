// The texts the programs draw themselves, measured in the face and at the size they are drawn
// with, against the room their layouts give them: each shows whole. The layouts are measured in
// a face with Arial's widths, so the programs' face must be one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "desktop/playback/overlay_text.h"
#include "desktop/player/avi_layout.h"
#include "desktop/ui/controls/info_views_model.h"
#include "desktop/ui/controls/static_model.h"
#include "platform/desktop/canvas.h"

namespace {

using desktop::Canvas;

// The main window's picture area (640 x 480 less the edge lines) and ZRTracker's popup picture
// (480 wide less the edge lines).
constexpr int kMainWidth = 638;
constexpr int kPopupWidth = 478;
constexpr int kDpi = 96;

struct Room {
    const char *where;
    std::string text;
    int pixels;
    bool bold;
    int room;  // the width the text may take
};

TEST(TextFit, TheProgramsDrawInAFaceWithArialsWidths) {
    EXPECT_EQ(Canvas::text_face_family(true), "Liberation Sans");
    EXPECT_EQ(Canvas::text_face_family(false), "Liberation Sans");
}

TEST(TextFit, EveryTextShowsWholeInItsPlace) {
    const std::string position =
        playback::PositionText(1714842219, 127.5f, 37.25f, false);  // 2024-05-04 17:03:39
    const std::string memo = "12GA3456";  // a vehicle number, as the settings dialog stores it
    const int plain_main =
        playback::OverlayFontHeight(playback::OverlayKind::Plain, kMainWidth, kDpi);
    const int composed_main =
        playback::OverlayFontHeight(playback::OverlayKind::Composition, kMainWidth, kDpi);
    const int zoomed_main =
        playback::OverlayFontHeight(playback::OverlayKind::Zoomed, kMainWidth, kDpi);
    const int plain_popup =
        playback::OverlayFontHeight(playback::OverlayKind::Plain, kPopupWidth, kDpi);
    const int overlay_room_main = kMainWidth - 10;
    const int overlay_room_popup = kPopupWidth - 10;
    // The gap that keeps the left-hand and right-hand texts of the overlay line apart.
    const int gap = 4;
    const int memo_main = Canvas::text_width(memo, composed_main);
    const int memo_popup = Canvas::text_width(memo, plain_popup);
    const int info_pixels = 13;  // the info view's 10-point font on a 96-dpi screen

    const Room rooms[] = {
        // Layout captions of the compositions at the main window's width: each centred over
        // its etched frame, whose width is the room.
        {"dual front frame", "< Cam 1 (Front) : HD >", 25, true, kMainWidth * 367 / 640 - 1},
        {"dual rear frame", "< Cam 2 (Rear) : VGA >", 25, true, kMainWidth * 269 / 640},
        {"side-by-side frame", "<  CAMERA 1  >", 25, true, kMainWidth / 2 - 1},
        {"HD text", "HD", 50, true, 320 - 5},
        {"HD size text", "( 1280 X 720 )", 20, true, 320 - 75},
        // The overlay line: the position text and the memo side by side, apart.
        {"plain picture line", position, plain_main, true,
         overlay_room_main - gap - Canvas::text_width(memo, plain_main)},
        {"composition line", position + "  [AVI Recording]", composed_main, true,
         overlay_room_main - gap - memo_main},
        {"zoomed picture line", position, zoomed_main, true,
         overlay_room_main - gap - Canvas::text_width(memo, zoomed_main)},
        {"popup picture line", position, plain_popup, true, overlay_room_popup - gap - memo_popup},
        // The About box's labels in the dialog's shell face.
        {"About version label", player::kAboutVersion, ui::kDialogFontPixels, false,
         player::kAboutVersionRect.width},
        {"About notice label", player::kAboutNotice, ui::kDialogFontPixels, false,
         player::kAboutNoticeRect.width},
        // The info view's lines, 93 pixels wide: the axes from x = 17, the time from x = -1.
        {"info view axis", ui::InfoViewModel::AxisText('X', -9999), info_pixels, true, 93 - 17},
        {"info view time", " 99:59 / 99:59", info_pixels, true, 93 + 1},
        // ZRTracker's popup status text, 170 pixels wide, in its own 15-pixel bold font.
        {"popup status", "59:59 [ 59:59 ]    999 Km/h", 15, true, 170},
    };
    std::printf("%-22s %6s %5s %6s  %s\n", "place", "pixels", "width", "room", "text");
    for (const Room &r : rooms) {
        const int width = Canvas::text_width(r.text, r.pixels, r.bold);
        std::printf("%-22s %4d%s %5d %6d  %s\n", r.where, r.pixels, r.bold ? "b" : " ", width,
                    r.room, r.text.c_str());
        EXPECT_GT(width, 0) << r.where;
        EXPECT_LE(width, r.room) << r.where << ": " << r.text;
    }
}

// What the face cannot do at the popup's width: the rear frame of the two-camera layout is
// 200 pixels wide there and its caption keeps the caption's height of 25, so it is cut at the
// frame (the front caption still fits).
TEST(TextFit, ThePopupsRearCaptionIsWiderThanItsFrame) {
    EXPECT_LE(Canvas::text_width("< Cam 1 (Front) : HD >", 25), kPopupWidth * 367 / 640 - 1);
    EXPECT_GT(Canvas::text_width("< Cam 2 (Rear) : VGA >", 25), kPopupWidth * 269 / 640);
}

}  // namespace
