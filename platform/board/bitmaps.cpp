/*
 * Draws the start-up pictures from a built-in dot font and plain rectangles, then wraps the pixels
 * as 24-bit bitmap files. The model and hardware version choose the paths and the accent colour;
 * the strip and the card picture are each painted on a Canvas, whose buffer then goes to
 * bitmap_file for the header, row order and padding. Nothing is written to disk here: the result
 * is a list of paths with their bytes.
 */
#include "platform/board/bitmaps.h"

#include <array>

namespace board {

namespace {

constexpr int kFontWidth = 5;
constexpr int kFontHeight = 7;
constexpr uint32_t kLastCardBitmapHw = 4;

// A 5 x 7 face, '#' for ink, enough for the strip and the picture's words.
struct Glyph {
    char c;
    // Each string must be kFontWidth characters long, since drawing indexes columns 0 to 4 without
    // checking the length.
    std::array<const char *, kFontHeight> rows;
};
// A character missing here is drawn as nothing, without an error, so new text may need its letters
// added first; B and F, for example, are absent.
constexpr Glyph kFont[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'+', {"     ", "  #  ", "  #  ", "#####", "  #  ", "  #  ", "     "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {':', {"     ", " ##  ", " ##  ", "     ", " ##  ", " ##  ", "     "}},
    {'/', {"    #", "    #", "   # ", "  #  ", " #   ", "#    ", "#    "}},
    {'A', {" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'C', {" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "}},
    {'D', {"#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "}},
    {'E', {"#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"}},
    {'G', {" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"}},
    {'H', {"#   #", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"}},
    {'I', {" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'K', {"#   #", "#  # ", "# #  ", "##   ", "# #  ", "#  # ", "#   #"}},
    {'L', {"#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"}},
    {'N', {"#   #", "#   #", "##  #", "# # #", "#  ##", "#   #", "#   #"}},
    {'P', {"#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "}},
    {'R', {"#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"}},
    {'S', {" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "}},
    {'T', {"#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "}},
    {'W', {"#   #", "#   #", "#   #", "# # #", "# # #", "## ##", "#   #"}},
};

// Null means the face has no such character. The spaces in the texts and in the strip's separators
// rely on this to stay blank.
const Glyph *glyph_of(char c) {
    for (const Glyph &g : kFont) {
        if (g.c == c) {
            return &g;
        }
    }
    return nullptr;
}

struct Rgb {
    uint8_t r, g, b;
};

// A picture in memory, top row first, three bytes a pixel (blue, green, red).
class Canvas {
  public:
    Canvas(int width, int height, Rgb fill) : width_(width), height_(height) {
        // The buffer must have its full size before the fill, because box() writes straight into
        // it.
        pixels_.resize(static_cast<size_t>(width) * height * 3);
        box(0, 0, width, height, fill);
    }
    // Clips at the right and bottom edges only, so x and y must not be negative. Later boxes cover
    // earlier ones.
    void box(int x, int y, int w, int h, Rgb colour) {
        for (int row = y; row < y + h && row < height_; ++row) {
            for (int col = x; col < x + w && col < width_; ++col) {
                // Rgb lists red first, but the buffer is blue first, which lets bitmap_file copy
                // whole rows without converting them.
                uint8_t *p = &pixels_[(static_cast<size_t>(row) * width_ + col) * 3];
                p[0] = colour.b;
                p[1] = colour.g;
                p[2] = colour.r;
            }
        }
    }
    // One character of the face, each of its dots a wide x high box.
    void character(char c, int x, int y, int wide, int high, Rgb colour) {
        const Glyph *g = glyph_of(c);
        for (int row = 0; g != nullptr && row < kFontHeight; ++row) {
            for (int col = 0; col < kFontWidth; ++col) {
                if (g->rows[row][col] == '#') {
                    box(x + col * wide, y + row * high, wide, high, colour);
                }
            }
        }
    }
    // A line of text centred on the picture's width.
    void centred(std::string_view text, int y, int scale, Rgb colour) {
        // A character advances by its five dots plus one dot of gap, and adding scale back below
        // drops the gap after the last one. "CHECKING CARD" at scale 3 takes 13 x 18 = 234, so x =
        // (320 - 234 + 3) / 2 = 44. The text must fit the width, or x turns negative.
        const int advance = (kFontWidth + 1) * scale;
        int x = (width_ - static_cast<int>(text.size()) * advance + scale) / 2;
        for (const char c : text) {
            character(c, x, y, scale, scale, colour);
            x += advance;
        }
    }
    const std::vector<uint8_t> &pixels() const { return pixels_; }

  private:
    int width_;
    int height_;
    std::vector<uint8_t> pixels_;
};

// Low byte first, as the bitmap format stores its numbers, whatever the host's byte order.
void put16(std::vector<uint8_t> &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// Glyphs of the strip: the 18-pixel cells from column 0, then the 12-pixel separators.
constexpr std::string_view kStripCells = "1234567890-+.";
constexpr std::string_view kStripSeparators = ":/ ";
constexpr int kCellWidth = 18;
constexpr int kSeparatorWidth = 12;
// The 13 cells end at 13 x 18 = 234, so ten white columns lie between them and the first
// separator.
constexpr int kFirstSeparatorColumn = 244;
// Dots 3 pixels high from row 7 (the strip's rows 4..31 are drawn): 21 rows of ink, 15
// columns wide in a cell and 10 in a separator.
constexpr int kDotHigh = 3;
// With the one-pixel left margin used in digit_strip, a cell's dots span its columns 1 to 15 of
// 18, and a separator's span 1 to 10 of 12.
constexpr int kCellDotWide = 3;
constexpr int kSeparatorDotWide = 2;
constexpr int kStripTop = 7;

std::vector<uint8_t> digit_strip() {
    Canvas strip(kDigitStripWidth, kDigitStripHeight, kWhite);
    for (size_t i = 0; i < kStripCells.size(); ++i) {
        // The index in kStripCells sets the place: '2' has index 1, so it is drawn from column 1 x
        // 18 + 1 = 19.
        strip.character(kStripCells[i], static_cast<int>(i) * kCellWidth + 1, kStripTop,
                        kCellDotWide, kDotHigh, kBlack);
    }
    for (size_t i = 0; i < kStripSeparators.size(); ++i) {
        strip.character(kStripSeparators[i],
                        kFirstSeparatorColumn + static_cast<int>(i) * kSeparatorWidth + 1,
                        kStripTop, kSeparatorDotWide, kDotHigh, kBlack);
    }
    return bitmap_file(kDigitStripWidth, kDigitStripHeight, strip.pixels(), true);
}

// The picture shown while the card is checked; each family's picture has its own colour.
std::vector<uint8_t> disk_check(Rgb accent) {
    constexpr Rgb kBackground{16, 24, 40};
    Canvas picture(kDiskCheckWidth, kDiskCheckHeight, kBackground);
    picture.box(0, 0, kDiskCheckWidth, 12, accent);
    picture.box(0, kDiskCheckHeight - 12, kDiskCheckWidth, 12, accent);
    // A memory card: body with a cut corner and its contacts.
    picture.box(136, 40, 48, 64, kWhite);
    // Painted over the body's top right corner (172 + 12 = 136 + 48), so it has to come after the
    // body.
    picture.box(172, 40, 12, 12, kBackground);
    // Four contacts, at x = 142, 150, 158 and 166; the last ends at column 169, just left of the
    // cut corner.
    for (int x = 142; x < 172; x += 8) {
        picture.box(x, 46, 4, 12, accent);
    }
    picture.centred("CHECKING CARD", 130, 3, kWhite);
    picture.centred("PLEASE WAIT", 170, 2, accent);
    return bitmap_file(kDiskCheckWidth, kDiskCheckHeight, picture.pixels(), false);
}

}  // namespace

// The caller must pass at least width x height x 3 bytes of pixels, as the row copies do not check
// the length.
std::vector<uint8_t> bitmap_file(int width, int height, const std::vector<uint8_t> &pixels,
                                 bool top_down) {
    const uint32_t row_bytes = static_cast<uint32_t>(width) * 3;
    // Rounds a row up to a multiple of four bytes: 5 pixels give 15 bytes, padded to 16, while the
    // strip's 900 and the picture's 960 need no padding.
    const uint32_t padded = (row_bytes + 3) & ~3u;
    const uint32_t image = padded * static_cast<uint32_t>(height);
    std::vector<uint8_t> out;
    out.reserve(kBitmapHeaderBytes + image);
    out.push_back('B');
    out.push_back('M');
    // The file header's 14 bytes and the information header's 40 make up kBitmapHeaderBytes, so
    // the fields written here must keep adding up to 54 or the pixel offset would be wrong.
    put32(out, kBitmapHeaderBytes + image);
    put32(out, 0);
    put32(out, kBitmapHeaderBytes);
    put32(out, 40);  // the information header's size
    put32(out, static_cast<uint32_t>(width));
    // A negative height tells readers that the top row comes first; -34 is stored as 0xFFFFFFDE.
    put32(out, static_cast<uint32_t>(top_down ? -height : height));
    put16(out, 1);   // planes
    put16(out, 24);  // bits a pixel
    put32(out, 0);   // uncompressed
    put32(out, image);
    put32(out, 2835);  // 72 dots an inch, both ways
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (int i = 0; i < height; ++i) {
        // Bottom-up output takes the rows in reverse: at height 240, i = 0 copies row 239 and i =
        // 239 copies row 0.
        const int row = top_down ? i : height - 1 - i;
        const auto from = pixels.begin() + static_cast<std::ptrdiff_t>(row) * row_bytes;
        out.insert(out.end(), from, from + row_bytes);
        out.insert(out.end(), padded - row_bytes, 0);
    }
    return out;
}

// On versions that keep the bitmaps on the card the model plays no part. Above them the name must
// match exactly, and a model not named here keeps the plain picture; the digit strip is the same
// for all.
std::vector<BitmapFile> start_up_bitmaps(std::string_view model, uint32_t hw_version) {
    if (hw_version <= kLastCardBitmapHw) {
        return {{"mnt/mmc/diskcheck.bmp", disk_check({0, 160, 176})},
                {"mnt/mmc/digit.bmp", digit_strip()}};
    }
    BitmapFile picture{"usr/diskcheck.bmp", disk_check({0, 160, 176})};
    if (model == "QWR-6350") {
        picture = {"usr/diskcheckTarel.bmp", disk_check({232, 120, 24})};
    } else if (model == "TQ-Q112U" || model == "ZR-ORBIT") {
        picture = {"usr/diskcheckCorvane.bmp", disk_check({64, 176, 64})};
    }
    return {std::move(picture), {"usr/digit.bmp", digit_strip()}};
}

}  // namespace board
