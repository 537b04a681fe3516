/*
 * Loads two bitmaps at start-up and paints the clock, speed, progress bar and recording number as
 * pixels into mapped video memory. load_bitmap either copies the start-up picture into the OSD
 * plane or keeps the digit strip, from which draw_digit later takes its glyphs. The display
 * functions take osd_lock, look up the plane and pass glyphs or boxes down to draw_pixel, which
 * checks the offset and stores the colour. The lock is not recursive, so code that holds it must
 * not call clear_OSD or a display function.
 */
#include "recorder/devices/display.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/board/board.h"
#include "recorder/base/models.h"
#include "recorder/base/system.h"
#include "recorder/board/driver.h"
#include "recorder/board/video_memory.h"

const uint8_t *pDigit = nullptr;

std::atomic<int> nFlagTVOUT{0};

namespace {

constexpr int kBlackRepeats = 21;
constexpr int kBlackPauseMs = 100;
constexpr int kPictureBytes = kOsdWidth * kOsdHeight * 2;
// Neutral chroma, and the black level of video-range luma. Zero bytes in both would show as green
// instead of black.
constexpr uint8_t kBlackChroma = 128;
constexpr uint8_t kBlackLuma = 16;

// A 14-byte file header and a 40-byte info header. The pixels are taken to follow at once; the
// offset stored in the file is not read.
constexpr int kBitmapHeaderBytes = 54;
constexpr uint32_t kLastCardBitmapHw = 4;
constexpr uint8_t kBitmapAttribute = 7;

// The digit strip: 18-pixel cells, and the narrower separators further right.
constexpr int kStripWidth = 300;
constexpr int kStripHeight = 34;
constexpr int kStripRowBytes = kStripWidth * 3;
constexpr int kCellWidth = 18;
constexpr int kSeparatorWidth = 12;
constexpr int kGlyphFirstRow = 4;
constexpr int kGlyphLastRow = 31;
constexpr int kZeroCell = 9;

// On a 720-line picture the screen shows bars above and below it.
constexpr uint32_t kBarredHeight = 720;
// A 1280 x 720 picture scaled to 320 columns is 180 rows high, which leaves 60 of the 240 rows, 30
// on each side.
constexpr int kBarRows = 30;

// Glyph rows end at 31, so the clock's last row is 231, directly above the progress bar at 232.
constexpr int kClockRow = 200;
constexpr int kTopRow = 2;
constexpr int kBarTopRow = 232;
constexpr int kBarBottomRow = 239;
constexpr int kTvBarStart = 20;
constexpr int kTvBarEnd = 300;
constexpr int kSpeedColumns[] = {2, 20, 38};
constexpr int kIndexColumn = 260;
constexpr int kTvIndexColumn = 240;

// The clock's glyph columns from left to right: year (4 digits), date separator, month (2),
// date separator, day (2), hour (2), time separator, minute (2), time separator, second (2).
// In the TV layout neighbours overlap; drawn left to right, each glyph keeps its own
// leading columns.
constexpr int kClockGlyphs = 18;
constexpr int kLcdClock[kClockGlyphs] = {0,   18,  36,  54,  72,  84,  102, 120, 132,
                                         150, 186, 204, 222, 234, 252, 270, 282, 300};
constexpr int kTvClock[kClockGlyphs] = {20,  36,  52,  68,  84,  94,  110, 126, 136,
                                        152, 184, 200, 216, 226, 242, 258, 268, 284};
// What each position shows: a field's digit (field 1 year .. 6 second, and the digit's
// place value) or a separator (field 0).
struct ClockGlyph {
    int field;
    int divisor;  // 0: a separator
    int separator;
};
constexpr ClockGlyph kClockOrder[kClockGlyphs] = {
    {1, 1000, 0},
    {1, 100, 0},
    {1, 10, 0},
    {1, 1, 0},
    {0, 0, GLYPH_DATE_SEPARATOR},
    {2, 10, 0},
    {2, 1, 0},
    {0, 0, GLYPH_DATE_SEPARATOR},
    {3, 10, 0},
    {3, 1, 0},
    {4, 10, 0},
    {4, 1, 0},
    {0, 0, GLYPH_TIME_SEPARATOR},
    {5, 10, 0},
    {5, 1, 0},
    {0, 0, GLYPH_TIME_SEPARATOR},
    {6, 10, 0},
    {6, 1, 0},
};

// The whole of one operation on the OSD plane.
std::mutex osd_lock;
uint8_t *gDigitFile = nullptr;  // the strip's whole file; pDigit points into it

struct BitmapSpec {
    int width;
    int height;
};

bool hardware_4() {
    return g_system.hw_version.load() == 4;
}

bool tv_out() {
    return nFlagTVOUT.load() != 0;
}

uint8_t *osd_plane() {
    if (pOrgMMData == nullptr) {
        return nullptr;
    }
    return pOrgMMData + (hardware_4() ? kOsdOffsetHw4 : kOsdOffset);
}

// Goes byte by byte, low byte first, so the memory order is blue, green, red, attribute on any
// processor: 0x00FF0000 is stored as 00 00 FF 00.
void store(uint8_t *pixel, uint32_t colour) {
    for (int i = 0; i < 4; ++i) {
        pixel[i] = static_cast<uint8_t>(colour >> (8 * i));
    }
}

// Any number but 255 counts as the start-up picture here; load_bitmap has already refused all
// except 1 and 255.
const char *bitmap_path(int number) {
    const bool on_card = g_system.hw_version.load() <= kLastCardBitmapHw;
    if (number == 255) {
        return on_card ? "/mnt/mmc/digit.bmp" : "/usr/digit.bmp";
    }
    if (on_card) {
        return "/mnt/mmc/diskcheck.bmp";
    }
    if (is_model("QWR-6350")) {
        return "/usr/diskcheckTarel.bmp";
    }
    if (is_model("TQ-Q112U") || is_model("ZR-ORBIT")) {
        return "/usr/diskcheckCorvane.bmp";
    }
    return "/usr/diskcheck.bmp";
}

// Reads up to `count` bytes; what it got.
size_t read_fully(int fd, uint8_t *to, size_t count) {
    size_t got = 0;
    while (got < count) {
        // A read may return fewer bytes than asked for. End of file and an error both end the loop
        // with a short count.
        const ssize_t n = board::read(fd, to + got, count - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    return got;
}

// The file rows are stored bottom-up: the last one is the top of the screen.
void copy_picture_to_osd(const uint8_t *pixels) {
    std::lock_guard lock(osd_lock);
    uint8_t *osd = osd_plane();
    if (osd == nullptr) {
        return;
    }
    const uint8_t attribute = hardware_4() ? 0 : kBitmapAttribute;
    for (int row = 0; row < kOsdHeight; ++row) {
        const uint8_t *from = pixels + static_cast<size_t>(row) * kOsdWidth * 3;
        // File row 0 goes to screen row 239. The file's pixels already have the plane's blue,
        // green, red order, so three bytes are copied as they stand and the attribute is added.
        uint8_t *to = osd + static_cast<size_t>(kOsdHeight - 1 - row) * kOsdWidth * 4;
        for (int x = 0; x < kOsdWidth; ++x) {
            std::memcpy(to + 4 * x, from + 3 * x, 3);
            to[4 * x + 3] = attribute;
        }
    }
}

// The strip's first column of a glyph and its width; false for a glyph it does not hold.
bool glyph_columns(int glyph, int &first, int &width) {
    width = kCellWidth;
    if (glyph >= 0 && glyph <= 9) {
        // Glyph 7 lies in cell 6 and starts at column 108; glyph 0 comes after 9 and starts at
        // 162. Glyphs 11 to 13 continue the wide cells at 180, 198 and 216, and the separators 14,
        // 15 and 16 start at 244, 256 and 268.
        first = kCellWidth * (glyph == 0 ? kZeroCell : glyph - 1);
    } else if (glyph >= 11 && glyph <= 13) {
        first = kCellWidth * (glyph - 1);
    } else if (glyph >= GLYPH_TIME_SEPARATOR && glyph <= 16) {
        constexpr int kFirstSeparatorColumn = 244;
        first = kFirstSeparatorColumn + kSeparatorWidth * (glyph - GLYPH_TIME_SEPARATOR);
        width = kSeparatorWidth;
    } else if (glyph == GLYPH_ERASE) {
        first = kCellWidth * kZeroCell;
    } else {
        return false;
    }
    return true;
}

}  // namespace

int load_bitmap(int number) {
    BitmapSpec spec{};
    if (number == 1) {
        spec = {kOsdWidth, kOsdHeight};
    } else if (number == 255) {
        spec = {kStripWidth, kStripHeight};
    } else {
        return -3;
    }
    const int fd = board::open(bitmap_path(number), O_RDONLY);
    if (fd < 0) {
        board::console_printf("!!!!  Cannot open bitmap file #%d  !!!!\n", number);
        return -1;
    }
    // Row lengths of 960 and 900 bytes are multiples of four, so the BMP format adds no padding to
    // either. The picture needs 54 + 230400 bytes and the strip 54 + 30600; a longer file passes,
    // its tail unread.
    const size_t size = kBitmapHeaderBytes + static_cast<size_t>(spec.width) * spec.height * 3;
    auto *file = static_cast<uint8_t *>(std::malloc(size));
    if (file == nullptr) {
        board::close(fd);
        return -4;
    }
    const size_t got = read_fully(fd, file, size);
    board::close(fd);
    if (got != size) {
        std::free(file);
        return -5;
    }
    if (file[0] != 'B' || file[1] != 'M') {
        std::free(file);
        return -2;
    }
    if (number == 1) {
        copy_picture_to_osd(file + kBitmapHeaderBytes);
        std::free(file);
        return 0;
    }
    // The old strip is released only after the new file has passed its checks, so a failed load
    // keeps the previous one. osd_lock is not held here, so nothing may draw while the strip is
    // being replaced.
    std::free(gDigitFile);
    gDigitFile = file;
    pDigit = file + kBitmapHeaderBytes;
    return 0;
}

void display_state_reset() {
    std::free(gDigitFile);
    gDigitFile = nullptr;
    pDigit = nullptr;
}

void clear_OSD(int mode) {
    std::lock_guard lock(osd_lock);
    uint8_t *osd = osd_plane();
    if (osd == nullptr) {
        return;
    }
    constexpr size_t kRowBytes = kOsdWidth * 4;
    if (hardware_4()) {
        std::memset(osd, 0, kRowBytes * kOsdHeight);
        driver_set(VESK_OSD_UPDATE);
        return;
    }
    uint32_t pattern = 0x000000FF;
    if (mode == 0) {
        pattern = OSD_COLOUR_CLEAR;
    } else if (mode == 1) {
        pattern = 0;
    } else if (mode == 255) {
        pattern = OSD_COLOUR_WHITE;
    }
    int first = 0;
    int end = kOsdHeight;
    // Rows 0 to 29 and 210 to 239 become zero bytes; the pattern fills only rows 30 to 209.
    if (g_system.height.load() == kBarredHeight) {
        first = kBarRows;
        end = kOsdHeight - kBarRows;
        std::memset(osd, 0, kRowBytes * first);
        std::memset(osd + kRowBytes * end, 0, kRowBytes * (kOsdHeight - end));
    }
    for (int i = first * kOsdWidth; i < end * kOsdWidth; ++i) {
        store(osd + 4 * i, pattern);
    }
}

void fill_black_video0_buffer() {
    if (pOrgMMData == nullptr) {
        return;
    }
    for (int i = 0; i < kPictureBytes; i += 2) {
        pOrgMMData[i] = kBlackChroma;
        pOrgMMData[i + 1] = kBlackLuma;
    }
}

void fill_black_video0_buffer2() {
    for (int i = 0; i < kBlackRepeats; ++i) {
        fill_black_video0_buffer();
        board::clock().sleep_ms(kBlackPauseMs);
    }
}

void draw_pixel(uint8_t *buffer, int width, int height, int x, int y, uint32_t colour) {
    if (x < 0 || y < 0) {
        return;
    }
    const int64_t at = x + int64_t{width} * y;
    if (at < int64_t{width} * height) {
        store(buffer + 4 * at, colour);
    }
}

void draw_box(uint8_t *buffer, int width, int height, int x0, int y0, int x1, int y1,
              uint32_t colour) {
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            draw_pixel(buffer, width, height, x, y, colour);
        }
    }
}

void draw_digit(uint8_t *buffer, int width, int height, int x, int y, uint32_t colour, int glyph) {
    int first = 0;
    int cell_width = 0;
    if (pDigit == nullptr || !glyph_columns(glyph, first, cell_width)) {
        return;
    }
    if (glyph == GLYPH_ERASE) {
        colour = OSD_COLOUR_CLEAR;
    }
    const bool keep_background = hardware_4();
    for (int row = kGlyphFirstRow; row <= kGlyphLastRow; ++row) {
        // Strip rows are used in file order, unlike those of the start-up picture, so stored row 4
        // is drawn at y + 4. For glyph 7 that row begins at byte 4 * 900 + 108 * 3 = 3924.
        const uint8_t *strip = pDigit + row * kStripRowBytes + first * 3;
        for (int i = 0; i < cell_width; ++i) {
            const uint8_t *p = strip + 3 * i;
            const bool ink = p[0] == 0 && p[1] == 0 && p[2] == 0;
            if (ink || !keep_background) {
                draw_pixel(buffer, width, height, x + i, y + row, ink ? colour : OSD_COLOUR_CLEAR);
            }
        }
    }
}

void display_clock(const tm &time, int field) {
    std::lock_guard lock(osd_lock);
    uint8_t *osd = osd_plane();
    if (osd == nullptr) {
        return;
    }
    const int *columns = tv_out() ? kTvClock : kLcdClock;
    // Slot 0 is a filler so that field numbers 1 to 6 index the array directly. tm_year counts
    // from 1900 and tm_mon from 0.
    const int values[7] = {
        0,           time.tm_year + 1900, time.tm_mon + 1, time.tm_mday, time.tm_hour,
        time.tm_min, time.tm_sec};
    for (int i = 0; i < kClockGlyphs; ++i) {
        const ClockGlyph &g = kClockOrder[i];
        const uint32_t colour =
            g.field != 0 && g.field == field ? OSD_COLOUR_RED : OSD_COLOUR_GREEN;
        // Separators have divisor 0 and must be sorted out before the division. For the year 2024
        // the divisors 1000, 100, 10 and 1 give 2, 0, 2 and 4.
        const int glyph = g.divisor == 0 ? g.separator : values[g.field] / g.divisor % 10;
        draw_digit(osd, kOsdWidth, kOsdHeight, columns[i], kClockRow, colour, glyph);
    }
}

void display_speed(int value, int colour_mode) {
    std::lock_guard lock(osd_lock);
    uint8_t *osd = osd_plane();
    if (osd == nullptr) {
        return;
    }
    uint32_t colour = OSD_COLOUR_GREEN;
    if (colour_mode == 1) {
        colour = OSD_COLOUR_RED;
    } else if (colour_mode == 255) {
        colour = OSD_COLOUR_CLEAR;
    }
    // Leading zeros are drawn with the erase glyph: 45 erases the first place, 105 keeps its
    // middle zero, and 0 still shows one 0.
    const int hundreds = value / 100 % 10;
    const int tens = value / 10 % 10;
    draw_digit(osd, kOsdWidth, kOsdHeight, kSpeedColumns[0], kTopRow, colour,
               hundreds == 0 ? GLYPH_ERASE : hundreds);
    draw_digit(osd, kOsdWidth, kOsdHeight, kSpeedColumns[1], kTopRow, colour,
               hundreds == 0 && tens == 0 ? GLYPH_ERASE : tens);
    draw_digit(osd, kOsdWidth, kOsdHeight, kSpeedColumns[2], kTopRow, colour, value % 10);
}

void display_progress_bar(int per_mille, uint32_t colour) {
    std::lock_guard lock(osd_lock);
    uint8_t *osd = osd_plane();
    if (osd == nullptr) {
        return;
    }
    const int value = per_mille < 0 ? 0 : per_mille > 1000 ? 1000 : per_mille;
    const bool tv = tv_out();
    const int start = tv ? kTvBarStart : 0;
    const int end = tv ? kTvBarEnd : kOsdWidth;
    if (value == 0) {
        // Halves the three colour channels in one shift; the mask removes the bit that each
        // channel passes to the one below, and the attribute byte is kept. White 0x00FFFFFF
        // becomes 0x007F7F7F.
        const uint32_t dim = (colour & 0xFF000000) | ((colour >> 1) & 0x007F7F7F);
        draw_box(osd, kOsdWidth, kOsdHeight, start, kBarTopRow, end - 1, kBarBottomRow, dim);
        return;
    }
    // At 250 per mille the bar ends at column 80 on the LCD and at 20 + 70 = 90 on the TV. Columns
    // further right are not repainted, so a lower value leaves the old end standing until 0
    // redraws the full width.
    draw_box(osd, kOsdWidth, kOsdHeight, start, kBarTopRow, start + value * (end - start) / 1000,
             kBarBottomRow, colour);
}

void display_file_index(int number, uint32_t colour) {
    std::lock_guard lock(osd_lock);
    uint8_t *osd = osd_plane();
    if (osd == nullptr) {
        return;
    }
    const int first = tv_out() ? kTvIndexColumn : kIndexColumn;
    // Number 12007 is reduced to 7 and drawn as 007; leading zeros are kept here, unlike in
    // display_speed.
    const int value = number % 1000;
    const int digits[3] = {value / 100 % 10, value / 10 % 10, value % 10};
    for (int i = 0; i < 3; ++i) {
        draw_digit(osd, kOsdWidth, kOsdHeight, first + kCellWidth * i, kTopRow, colour, digits[i]);
    }
}
