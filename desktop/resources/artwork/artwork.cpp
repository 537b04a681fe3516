#include "desktop/resources/artwork/artwork.h"

#include <array>
#include <string>

namespace artwork {

namespace {

using desktop::Canvas;
using desktop::Colour;
using desktop::Rect;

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
Canvas Channel(int width, std::span<const Colour> rows) {
    Canvas c(width, kThumbH * static_cast<int>(rows.size()));
    c.fill(kPanel);
    for (size_t r = 0; r < rows.size(); ++r) {
        const int top = static_cast<int>(r) * kThumbH;
        c.fill_rect({0, top, width, kThumbH}, kPanel);
        c.fill_rect({kThumbW / 2, top + 6, width - kThumbW, 6}, rows[r]);
        c.frame_rect({kThumbW / 2 - 1, top + 5, width - kThumbW + 2, 8}, kPanelDark);
    }
    return c;
}

Canvas ThumbStrip() {
    Canvas c(4 * kThumbW, kThumbH);
    c.fill(kKey);
    for (int i = 0; i < 3; ++i) {
        const Rect thumb{i * kThumbW + 1, 1, kThumbW - 2, kThumbH - 2};
        c.fill_rect(thumb, kThumb);
        c.draw_edge(thumb, desktop::EdgeStyle::Bump);
    }
    // The marker glyph: a small downward wedge over the channel.
    const int x = 3 * kThumbW;
    for (int row = 0; row < 6; ++row) {
        c.fill_rect({x + row, row, kThumbW - 2 * row, 1}, kMarker);
    }
    c.fill_rect({x + 5, 6, 2, kThumbH - 6}, kMarker);
    return c;
}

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

Canvas UnitStrip() {
    constexpr int kW = 55, kH = 33;
    Canvas c(2 * kW, kH);
    c.fill(kGroove);
    Text(c, "km/h", {0, 0, kW, kH}, 17, kDigit);
    Text(c, "mile/h", {kW, 0, kW, kH}, 14, kDigit);
    return c;
}

Canvas Button(int width, int height, const std::string &label, Colour face) {
    Canvas c(width, height);
    c.fill(face);
    c.draw_edge(c.bounds(), desktop::EdgeStyle::Bump);
    Text(c, label, c.bounds(), 14, kText);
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
    c.fill_rect({17, 63, 640, 480}, desktop::kBlack);
    // Right column: layout buttons, folder and list.
    c.fill_rect({662, 54, 250, 100}, kPanelLight);
    c.fill_rect({668, 170, 244, 247}, kPanelDark);
    c.fill_rect({668, 424, 244, 220}, kPanelLight);
    // G-sensor and frame area under the picture, then the seek bar's bed.
    c.fill_rect({9, 553, 650, 70}, kPanelDark);
    c.fill_rect({96, 622, 576, 26}, kPanelDark);
    // Control bar.
    c.fill_rect({0, 650, 919, 68}, kPanelLight);
    c.fill_rect({254, 668, 138, 43}, kGroove);
    Text(c, "BRIGHT", {399, 674, 70, 16}, 11, kText);
    Text(c, "SHARP", {485, 674, 70, 16}, 11, kText);
    c.frame_rect(c.bounds(), kPanelDark, 2);
    return c;
}

constexpr std::array<int, 11> kIds = {132, 133, 195, 214, 215, 216, 217, 218, 236, 262, 263};

}  // namespace

std::span<const int> ArtworkIds() {
    return kIds;
}

Canvas DrawArtwork(int id) {
    constexpr Colour kOk{44, 110, 60};
    constexpr Colour kOkHover{70, 160, 90};
    constexpr Colour kCancel{110, 50, 50};
    constexpr Colour kCancelHover{160, 76, 76};
    constexpr int kButtonW = 51, kButtonH = 24;
    switch (id) {
        case 132:
            return ThumbStrip();
        case 133: {
            const std::array<Colour, 2> rows = {kGroove, kElapsed};
            return Channel(70, rows);
        }
        case 195: {
            const std::array<Colour, 5> rows = {kGroove, kElapsed, kAfterMarker, kGroove,
                                                kElapsedAfterMarker};
            return Channel(562, rows);
        }
        case 214:
            return PasswordBackground();
        case 215:
            return Button(kButtonW, kButtonH, "OK", kOk);
        case 216:
            return Button(kButtonW, kButtonH, "Cancel", kCancelHover);
        case 217:
            return Button(kButtonW, kButtonH, "OK", kOkHover);
        case 218:
            return Button(kButtonW, kButtonH, "Cancel", kCancel);
        case 236:
            return MainSkin();
        case 262:
            return UnitStrip();
        case 263:
            return DigitStrip();
        default:
            return {};
    }
}

}  // namespace artwork
