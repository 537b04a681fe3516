/*
 * Draws the programs' pictures in code, each chosen by a program and a resource number.
 * DrawArtwork is the way in: it answers the icon number for every program, then looks through the
 * program's button table, then its other drawings, and returns an empty canvas for a number it
 * does not know. ArtworkIds lists the numbers a program has, so the lists and the drawing branches
 * must be changed together. The helpers paint onto a Canvas in order, later shapes covering
 * earlier ones, and share only the constants below.
 */
#include "desktop/resources/artwork/artwork.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace artwork {

namespace {

using desktop::Canvas;
using desktop::Colour;
using desktop::Rect;

// Fills what ThumbStrip leaves free around its thumbs and marker. None of the other colours here
// equals it, so the background can be told from the drawing.
constexpr Colour kKey{255, 0, 255};
constexpr Colour kPanel{62, 66, 74};
constexpr Colour kPanelLight{92, 98, 110};
constexpr Colour kPanelDark{34, 36, 41};
constexpr Colour kTitle{24, 64, 112};
constexpr Colour kGroove{20, 22, 26};
constexpr Colour kElapsed{56, 140, 230};
constexpr Colour kAfterMarker{120, 44, 44};
constexpr Colour kElapsedAfterMarker{236, 132, 40};
constexpr Colour kThumb{210, 214, 222};
constexpr Colour kMarker{230, 40, 40};
constexpr Colour kDigit{120, 230, 120};
constexpr Colour kText{235, 238, 242};
constexpr Colour kLabelGrey{0x9E, 0x9E, 0x9E};
constexpr Colour kButtonFace{78, 84, 96};
constexpr Colour kButtonHover{96, 128, 176};
constexpr Colour kGlyphHover{255, 226, 120};
constexpr Colour kTitleButton{40, 88, 148};

// The default thumb size. Channel and ThumbStrip take the same two values, and a slider's pair
// must be drawn with equal ones, because the channel's inset and row height come from the thumb.
constexpr int kThumbW = 12;
constexpr int kThumbH = 18;

void Text(Canvas &c, const std::string &text, Rect box, int pixels, Colour colour,
          desktop::HAlign across = desktop::HAlign::Centre) {
    desktop::TextStyle style;
    style.colour = colour;
    style.across = across;
    style.down = desktop::VAlign::Centre;
    c.draw_text(text, box, pixels, style);
}

// A slider channel: rows of thumb height, each a groove of its colour across the bitmap.
Canvas Channel(int width, std::span<const Colour> rows, int thumb_w = kThumbW,
               int thumb_h = kThumbH, Colour bed = kPanel) {
    Canvas c(width, thumb_h * static_cast<int>(rows.size()));
    c.fill(bed);
    // Centres the 6 pixel groove in its row: a thumb height of 18 gives 6, and 21 gives 7.
    const int groove_top = (thumb_h - 6) / 2;
    for (size_t r = 0; r < rows.size(); ++r) {
        const int top = static_cast<int>(r) * thumb_h;
        c.fill_rect({0, top, width, thumb_h}, bed);
        // The groove starts half a thumb in and ends half a thumb early, so a thumb's centre can
        // reach both ends while the thumb stays inside the bitmap. A width of 562 with a 12 pixel
        // thumb leaves a groove of 550.
        c.fill_rect({thumb_w / 2, top + groove_top, width - thumb_w, 6}, rows[r]);
        // The frame lies one pixel outside the groove on each side, so it does not eat into the
        // groove's 6 rows.
        c.frame_rect({thumb_w / 2 - 1, top + groove_top - 1, width - thumb_w + 2, 8}, kPanelDark);
    }
    return c;
}

// Four cells side by side: three identical thumbs, then the marker. At the default size the strip
// is 48 x 18.
Canvas ThumbStrip(int thumb_w = kThumbW, int thumb_h = kThumbH) {
    Canvas c(4 * thumb_w, thumb_h);
    c.fill(kKey);
    for (int i = 0; i < 3; ++i) {
        // One pixel is left on each side, so the key colour separates neighbouring thumbs.
        const Rect thumb{i * thumb_w + 1, 1, thumb_w - 2, thumb_h - 2};
        c.fill_rect(thumb, kThumb);
        c.draw_edge(thumb, desktop::EdgeStyle::Bump);
    }
    // The marker glyph: a small downward wedge over the channel.
    const int x = 3 * thumb_w;
    // The wedge loses one pixel on each side per row. With a 12 pixel thumb, half is 6: row 0 is
    // 12 wide and row 5 is 2 wide. The stem below starts at row 6 with the same 2 pixels, so the
    // two join without a step.
    const int half = thumb_w / 2;
    for (int row = 0; row < half; ++row) {
        c.fill_rect({x + row, row, thumb_w - 2 * row, 1}, kMarker);
    }
    c.fill_rect({x + half - 1, half, 2, thumb_h - half}, kMarker);
    return c;
}

// Eleven cells of 24 x 33: the digit n starts at x = 24 * n, and the minus sign is cell 10, at x =
// 240.
Canvas DigitStrip() {
    constexpr int kW = 24, kH = 33;
    Canvas c(11 * kW, kH);
    c.fill(kGroove);
    for (int i = 0; i < 11; ++i) {
        const std::string glyph = i < 10 ? std::to_string(i) : "-";
        Text(c, glyph, {i * kW, 0, kW, kH}, 30, kDigit);
    }
    return c;
}

// Two cells of 55 x 33, km/h first. The longer "mile/h" is drawn at 15 pixels instead of 19, as
// both have the same cell width.
Canvas UnitStrip() {
    constexpr int kW = 55, kH = 33;
    Canvas c(2 * kW, kH);
    c.fill(kGroove);
    Text(c, "km/h", {0, 0, kW, kH}, 19, kDigit);
    Text(c, "mile/h", {kW, 0, kW, kH}, 15, kDigit);
    return c;
}

Canvas Button(int width, int height, const std::string &label, Colour face) {
    Canvas c(width, height);
    c.fill(face);
    c.draw_edge(c.bounds(), desktop::EdgeStyle::Bump);
    Text(c, label, c.bounds(), 14, kText);
    return c;
}

// A triangle filling the box, pointing right or left.
void Triangle(Canvas &c, Rect box, bool right, Colour colour) {
    const int half = box.height / 2;
    for (int i = 0; i < box.width; ++i) {
        // The column's half height shrinks from the base to the tip. In a box 10 wide and 12 high,
        // half is 6: i = 0 gives 6 and i = 9 gives 0. Drawing 2 * tall + 1 rows keeps each column
        // symmetrical about the middle row and leaves the tip one pixel high.
        const int tall = half * (box.width - i) / box.width;
        // The base is always i = 0, so it lies at the left edge when pointing right and at the
        // right edge when pointing left.
        const int x = right ? box.x + i : box.right() - 1 - i;
        c.fill_rect({x, box.y + half - tall, 1, 2 * tall + 1}, colour);
    }
}

// A double-headed arrow across the box: vertical for FLIP, horizontal for REVERSE.
void TwoWayArrow(Canvas &c, Rect box, bool vertical, Colour colour) {
    const int cx = box.x + box.width / 2;
    const int cy = box.y + box.height / 2;
    // The arrow heads reach 4 pixels to either side of the shaft. DrawGlyph passes boxes 12 pixels
    // across, so the heads stay inside them.
    constexpr int kHead = 4;
    if (vertical) {
        // right() and bottom() lie one past the box, hence the - 1 for the last pixel inside it.
        c.line({cx, box.y}, {cx, box.bottom() - 1}, colour);
        c.polyline(
            std::array<desktop::Point, 3>{
                {{cx - kHead, box.y + kHead}, {cx, box.y}, {cx + kHead, box.y + kHead}}},
            colour);
        c.polyline(std::array<desktop::Point, 3>{{{cx - kHead, box.bottom() - 1 - kHead},
                                                  {cx, box.bottom() - 1},
                                                  {cx + kHead, box.bottom() - 1 - kHead}}},
                   colour);
    } else {
        c.line({box.x, cy}, {box.right() - 1, cy}, colour);
        c.polyline(
            std::array<desktop::Point, 3>{
                {{box.x + kHead, cy - kHead}, {box.x, cy}, {box.x + kHead, cy + kHead}}},
            colour);
        c.polyline(std::array<desktop::Point, 3>{{{box.right() - 1 - kHead, cy - kHead},
                                                  {box.right() - 1, cy},
                                                  {box.right() - 1 - kHead, cy + kHead}}},
                   colour);
    }
}

// What a skinned button shows on its face.
enum class Glyph { Label, Minimise, Maximise, StepBack, Pause, Play, StepForward, Flip, Reverse };

// One button's pair of images, which differ only in colours. The label and its size are read only
// for Glyph::Label, so the entries with a drawn sign can leave them out or give "" and 0.
struct ButtonArt {
    int normal;  // the normal image's resource number
    int hover;   // the hover (and pressed) image's
    int width, height;
    Glyph glyph;
    const char *label = "";
    int label_pixels = 14;
    Colour face = kButtonFace;
};

// The main and full-screen windows' buttons, each image at its button's size.
constexpr ButtonArt kMainButtons[] = {
    {138, 194, 27, 18, Glyph::Minimise, "", 0, kTitleButton},
    {174, 193, 27, 18, Glyph::Maximise, "", 0, kTitleButton},
    {175, 192, 27, 18, Glyph::Label, "X", 13, kTitleButton},
    {176, 196, 48, 22, Glyph::Label, "OPEN", 12},
    {165, 166, 48, 49, Glyph::StepBack},
    {169, 170, 49, 49, Glyph::Pause},
    {171, 172, 49, 49, Glyph::Play},
    {173, 156, 49, 49, Glyph::StepForward},
    {157, 158, 49, 50, Glyph::Label, "AVI", 16},
    {159, 160, 49, 50, Glyph::Label, "CFG", 16},
    {163, 164, 49, 50, Glyph::Label, "?", 24},
    {222, 223, 30, 29, Glyph::Label, "1", 16},
    {224, 225, 30, 29, Glyph::Label, "2", 16},
    {226, 227, 30, 29, Glyph::Label, "3", 16},
    {228, 229, 30, 29, Glyph::Label, "4", 16},
    {230, 231, 30, 29, Glyph::Label, "5", 16},
    {234, 233, 30, 29, Glyph::Flip},
    {253, 254, 30, 29, Glyph::Reverse},
    {255, 256, 81, 24, Glyph::Label, "DEFAULT", 12},
    {265, 264, 81, 24, Glyph::Label, "FULL", 12},
    {243, 244, 38, 38, Glyph::StepBack},
    {245, 246, 38, 38, Glyph::Pause},
    {247, 248, 38, 38, Glyph::Play},
    {249, 250, 38, 38, Glyph::StepForward},
    {251, 252, 30, 30, Glyph::Label, "X", 14},
    {257, 258, 69, 32, Glyph::Label, "DEFAULT", 12},
};

void DrawGlyph(Canvas &c, const ButtonArt &art, Colour ink) {
    const Rect all = c.bounds();
    // The transport glyphs sit in a centred box of half the button.
    const Rect box{all.width / 4, all.height / 4, all.width / 2, all.height / 2};
    switch (art.glyph) {
        case Glyph::Label:
            Text(c, art.label, all, art.label_pixels, ink);
            break;
        // Placed from the button's own size: on 27 x 18 the bar is 10 x 2 at (8, 12).
        case Glyph::Minimise:
            c.fill_rect({all.width / 2 - 5, all.height - 6, 10, 2}, ink);
            break;
        // A window outline with a thicker top edge as its title bar. On 27 x 18 the outline is 10
        // x 10 at (8, 4).
        case Glyph::Maximise:
            c.frame_rect({all.width / 2 - 5, 4, 10, all.height - 8}, ink);
            c.fill_rect({all.width / 2 - 5, 4, 10, 2}, ink);
            break;
        case Glyph::StepBack:
        case Glyph::StepForward:
            // Two triangles share the box, one in each half. On a 48 x 49 button the box is 24 x
            // 24 at (12, 12), so they start at x = 12 and x = 24, each 12 wide.
            for (const int x : {box.x, box.x + box.width / 2}) {
                Triangle(c, {x, box.y, box.width / 2, box.height}, art.glyph == Glyph::StepForward,
                         ink);
            }
            break;
        case Glyph::Pause:
            // Both bars are a third of the box wide and 2 pixels in from its sides. On a 49 x 49
            // button they are 8 wide, at x = 14 and x = 26.
            c.fill_rect({box.x + 2, box.y, box.width / 3, box.height}, ink);
            c.fill_rect({box.right() - 2 - box.width / 3, box.y, box.width / 3, box.height}, ink);
            break;
        case Glyph::Play:
            Triangle(c, box, true, ink);
            break;
        case Glyph::Flip:
            TwoWayArrow(c, {all.width / 2 - 6, 4, 12, all.height - 8}, true, ink);
            break;
        case Glyph::Reverse:
            TwoWayArrow(c, {4, all.height / 2 - 6, all.width - 8, 12}, false, ink);
            break;
    }
}

// A button image: the normal face, or the lit face that hover and press show.
Canvas ButtonImage(const ButtonArt &art, bool lit) {
    Canvas c(art.width, art.height);
    c.fill(lit ? kButtonHover : art.face);
    c.draw_edge(c.bounds(), desktop::EdgeStyle::Bump);
    DrawGlyph(c, art, lit ? kGlyphHover : kText);
    return c;
}

// The zoom label behind the zoom slider (765, 61, 96, 20; the slider covers x 20 to 89): a
// magnifier on the left, a plus on the right.
Canvas ZoomLabel() {
    Canvas c(96, 20);
    c.fill(kPanelLight);
    // The magnifier's lens and handle stay left of x = 20, where the slider begins.
    c.frame_rect({3, 3, 10, 10}, kText, 2);
    c.line({12, 12}, {17, 17}, kText, 3);
    c.fill_rect({84, 9, 9, 2}, kText);
    c.fill_rect({87, 6, 2, 9}, kText);
    return c;
}

// A program's icon: 32 x 32, a sign of what it does on its own colour.
Canvas Icon(Program program) {
    Canvas c(32, 32);
    switch (program) {
        case Program::DriveReplay:
            c.fill(kTitle);
            c.frame_rect({3, 6, 26, 20}, kText, 2);
            Triangle(c, {12, 10, 10, 12}, true, kGlyphHover);
            break;
        case Program::ZRTracker:
            c.fill({36, 110, 64});
            c.line({4, 26}, {12, 14}, kText, 2);
            c.line({12, 14}, {20, 20}, kText, 2);
            c.line({20, 20}, {28, 6}, kText, 2);
            // The 5 x 5 square is centred on (28, 6), the end point of the track's last line.
            c.fill_rect({26, 4, 5, 5}, kMarker);
            break;
        case Program::TripReckoner:
            c.fill({112, 84, 36});
            c.fill_rect({5, 5, 22, 22}, kText);
            // Steps of 7 put the lines at 5, 12, 19 and 26. The last falls on the sheet's final
            // row and column (5 + 22 - 1), so the grid closes as 3 x 3 cells.
            for (int i = 0; i < 4; ++i) {
                c.fill_rect({5, 5 + i * 7, 22, 1}, kPanelDark);
                c.fill_rect({5 + i * 7, 5, 1, 22}, kPanelDark);
            }
            break;
    }
    c.draw_edge(c.bounds(), desktop::EdgeStyle::Bump);
    return c;
}

// The password dialog's background (its template converted to pixels: 320 x 182).
Canvas PasswordBackground() {
    Canvas c(320, 182);
    c.fill(kPanel);
    c.fill_rect({0, 0, 320, 34}, kTitle);
    c.fill_rect({18, 10, 282, 15}, kLabelGrey);
    c.fill_rect({10, 50, 300, 80}, kPanelLight);
    c.draw_edge({10, 50, 300, 80}, desktop::EdgeStyle::Etched);
    Text(c, "This card is protected by a password.", {16, 58, 288, 20}, 14, kText,
         desktop::HAlign::Left);
    Text(c, "Enter it to open the recordings.", {16, 82, 288, 20}, 14, kText,
         desktop::HAlign::Left);
    Text(c, "PW", {14, 146, 44, 20}, 14, kText, desktop::HAlign::Left);
    // The border is drawn last, because the title band runs to the edges and would cover it.
    c.frame_rect(c.bounds(), kPanelDark, 2);
    return c;
}

// The About box, 326 x 166: the two label bands and the OK button's place on the panel.
Canvas AboutBackground() {
    Canvas c(326, 166);
    c.fill(kPanel);
    c.fill_rect({0, 0, 326, 60}, kTitle);
    c.fill_rect({10, 84, 306, 70}, kPanelLight);
    c.draw_edge({10, 84, 306, 70}, desktop::EdgeStyle::Etched);
    Text(c, "Drive Replay", {18, 96, 290, 26}, 20, kText, desktop::HAlign::Left);
    Text(c, "Plays and exports the recorder's drives.", {18, 124, 290, 20}, 12, kText,
         desktop::HAlign::Left);
    c.frame_rect(c.bounds(), kPanelDark, 2);
    return c;
}

// The main window's skin, 919 x 718: title band, the video frame, the list column and the
// control bar, in the places the main dialog puts its controls.
Canvas MainSkin() {
    Canvas c(919, 718);
    c.fill(kPanel);
    c.fill_rect({0, 0, 919, 40}, kTitle);
    Text(c, "Drive Replay", {14, 6, 300, 28}, 22, kText, desktop::HAlign::Left);
    // Video picture area and its frame.
    c.fill_rect({13, 59, 648, 488}, kPanelDark);
    // The picture area is 640 x 480, set 4 pixels inside the frame: 13 + 4 = 17, 59 + 4 = 63, and
    // 648 - 8 = 640.
    c.fill_rect({17, 63, 640, 480}, desktop::kBlack);
    // Right column: layout buttons, folder and list.
    c.fill_rect({662, 54, 250, 100}, kPanelLight);
    // This block and the list's ground below share their right edge with the layout buttons'
    // panel: 668 + 244 and 662 + 250 are both 912.
    c.fill_rect({668, 170, 244, 247}, kPanelDark);
    c.fill_rect({668, 424, 244, 220}, kPanelLight);
    // G-sensor and frame area under the picture, then the seek bar's bed.
    c.fill_rect({9, 553, 650, 70}, kPanelDark);
    // Drawn after the panel above, whose last row (622) it overlaps. At 576 pixels wide it has
    // room for the 562 pixel seek channel, number 195.
    c.fill_rect({96, 622, 576, 26}, kPanelDark);
    // Control bar.
    c.fill_rect({0, 650, 919, 68}, kPanelLight);
    c.fill_rect({254, 668, 138, 43}, kGroove);
    Text(c, "BRIGHT", {399, 674, 70, 16}, 11, kText);
    Text(c, "SHARP", {485, 674, 70, 16}, 11, kText);
    c.frame_rect(c.bounds(), kPanelDark, 2);
    return c;
}

// The info view's background: a dark panel with a groove behind the three axis lines and one
// behind the time line.
Canvas InfoBackground() {
    Canvas c(93, 94);
    c.fill(kPanelDark);
    c.fill_rect({4, 7, 85, 52}, kGroove);
    c.fill_rect({4, 69, 85, 17}, kGroove);
    c.frame_rect(c.bounds(), kPanel, 1);
    return c;
}

// The full-screen window's control bar: the speed read-out's groove, the sliders' labels.
Canvas FullScreenBar() {
    Canvas c(640, 40);
    c.fill_rect(c.bounds(), kPanelLight);
    c.fill_rect({2, 2, 134, 36}, kGroove);
    Text(c, "BRIGHT", {400, 12, 40, 16}, 10, kText);
    Text(c, "SHARP", {516, 12, 42, 16}, 10, kText);
    c.frame_rect(c.bounds(), kPanelDark, 1);
    return c;
}

// The one number that is common to the three programs; each gets its own picture for it from Icon.
constexpr int kIconId = 128;
constexpr int kFullScreenBarId = 239;
constexpr int kZoomLabelId = 238;
// Must agree with the cases in DriveReplaySkin: a number listed here without a case there would be
// offered by ArtworkIds but drawn as an empty canvas. The icon, the zoom label and the bar are
// added in DriveReplayIds.
constexpr std::array<int, 13> kSkinIds = {132, 133, 177, 195, 214, 215, 216,
                                          217, 218, 219, 236, 262, 263};

// DriveReplay's own drawings apart from its buttons.
Canvas DriveReplaySkin(int id) {
    constexpr Colour kOk{44, 110, 60};
    constexpr Colour kOkHover{70, 160, 90};
    constexpr Colour kCancel{110, 50, 50};
    constexpr Colour kCancelHover{160, 76, 76};
    constexpr int kButtonW = 51, kButtonH = 24;
    switch (id) {
        case 132:
            return ThumbStrip();
        case 177:
            return InfoBackground();
        case 133: {
            // Two rows of 18 make a bitmap of 70 x 36. Its width is the x 20 to 89 that ZoomLabel
            // leaves to the slider.
            const std::array<Colour, 2> rows = {kGroove, kElapsed};
            return Channel(70, rows);
        }
        case 195: {
            // Five rows of 18, so 562 x 90. The row order is the same as for ZRTracker's seek
            // channel and should be kept in step with it; rows 0 and 3 look alike.
            const std::array<Colour, 5> rows = {kGroove, kElapsed, kAfterMarker, kGroove,
                                                kElapsedAfterMarker};
            return Channel(562, rows);
        }
        case 214:
            return PasswordBackground();
        case 215:
            return Button(kButtonW, kButtonH, "OK", kOk);
        case 216:
            // The Cancel pair is numbered the other way round from the OK pair: 216 is the hover
            // face and 218 the normal one, while for OK 215 is normal and 217 hover.
            return Button(kButtonW, kButtonH, "Cancel", kCancelHover);
        case 217:
            return Button(kButtonW, kButtonH, "OK", kOkHover);
        case 218:
            return Button(kButtonW, kButtonH, "Cancel", kCancel);
        case 219:
            return AboutBackground();
        case 236:
            return MainSkin();
        case kZoomLabelId:
            return ZoomLabel();
        case kFullScreenBarId:
            return FullScreenBar();
        case 262:
            return UnitStrip();
        case 263:
            return DigitStrip();
        default:
            return {};
    }
}

std::vector<int> DriveReplayIds() {
    std::vector<int> ids(kSkinIds.begin(), kSkinIds.end());
    ids.push_back(kIconId);
    ids.push_back(kZoomLabelId);
    ids.push_back(kFullScreenBarId);
    // Both numbers of a button come from its table entry, so a new entry needs no change here.
    for (const ButtonArt &art : kMainButtons) {
        ids.push_back(art.normal);
        ids.push_back(art.hover);
    }
    return ids;
}

constexpr std::array<int, 1> kIconOnly = {kIconId};

// ZRTracker's popup player: its transport buttons (39 x 23), the close button, and the seek
// slider's channel (five rows, channel length 420) and thumb strip (16 x 21), on the popup's
// near-black.
constexpr Colour kPopupBed{3, 3, 2};
constexpr int kTrackerThumbW = 16;
constexpr int kTrackerThumbH = 21;
// The channel length of 420 plus one thumb width of 16, which Channel takes off again as half a
// thumb at each end.
constexpr int kTrackerChannelWidth = 436;
constexpr ButtonArt kPopupButtons[] = {
    {137, 138, 39, 23, Glyph::StepBack},
    {139, 140, 39, 23, Glyph::Pause},
    {141, 142, 39, 23, Glyph::Play},
    {143, 136, 39, 23, Glyph::StepForward},
    {144, 145, 21, 21, Glyph::Label, "X", 13, kTitleButton},
};

std::vector<int> ZRTrackerIds() {
    // 146 is the seek channel and 147 the thumb strip; ZRTrackerArt tests for the same two
    // numbers.
    std::vector<int> ids = {kIconId, 146, 147};
    for (const ButtonArt &art : kPopupButtons) {
        ids.push_back(art.normal);
        ids.push_back(art.hover);
    }
    return ids;
}

// Numbers have a meaning only within their program: 138 is the hover image of step back here, but
// the normal image of the minimise button in DriveReplay.
Canvas ZRTrackerArt(int id) {
    for (const ButtonArt &art : kPopupButtons) {
        if (id == art.normal || id == art.hover) {
            return ButtonImage(art, id == art.hover);
        }
    }
    if (id == 146) {
        const std::array<Colour, 5> rows = {kGroove, kElapsed, kAfterMarker, kGroove,
                                            kElapsedAfterMarker};
        return Channel(kTrackerChannelWidth, rows, kTrackerThumbW, kTrackerThumbH, kPopupBed);
    }
    if (id == 147) {
        return ThumbStrip(kTrackerThumbW, kTrackerThumbH);
    }
    return {};
}

}  // namespace

// The match is exact, letter case included; another spelling gives nullopt.
std::optional<Program> ProgramNamed(std::string_view name) {
    constexpr std::pair<std::string_view, Program> kNames[] = {
        {"DriveReplay", Program::DriveReplay},
        {"ZRTracker", Program::ZRTracker},
        {"TripReckoner", Program::TripReckoner}};
    for (const auto &[named, program] : kNames) {
        if (named == name) {
            return program;
        }
    }
    return std::nullopt;
}

std::span<const int> ArtworkIds(Program program) {
    // Both lists are built on the first call, whichever program it asks for, and live until the
    // program ends. The returned span points into them, so a caller may keep it.
    static const std::vector<int> drive_replay = DriveReplayIds();
    static const std::vector<int> tracker = ZRTrackerIds();
    if (program == Program::DriveReplay) {
        return drive_replay;
    }
    if (program == Program::ZRTracker) {
        return tracker;
    }
    // The report tool's other pictures come with its dialog.
    return kIconOnly;
}

Canvas DrawArtwork(Program program, int id) {
    // Tested first because the icon is in neither the button tables nor the skin switch.
    if (id == kIconId) {
        return Icon(program);
    }
    if (program == Program::ZRTracker) {
        return ZRTrackerArt(id);
    }
    if (program != Program::DriveReplay) {
        return {};
    }
    // Buttons are tried before the other drawings. The two sets have no number in common, so the
    // order does not change the result.
    for (const ButtonArt &art : kMainButtons) {
        if (id == art.normal || id == art.hover) {
            return ButtonImage(art, id == art.hover);
        }
    }
    return DriveReplaySkin(id);
}

}  // namespace artwork
