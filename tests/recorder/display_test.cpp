// The on-screen display on the board's video memory: bitmaps, clearing, the digit strip and
// the drawings of record and play mode, read back from the OSD plane.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/board/bitmaps.h"
#include "platform/board/sim_board.h"
#include "recorder/base/app.h"
#include "recorder/base/system.h"
#include "recorder/board/driver.h"
#include "recorder/devices/display.h"
#include "recorder/record/capture.h"
#include "recorder/record/record.h"
#include "tests/support/board_root.h"

namespace {

namespace fs = std::filesystem;

// Draws through the recorder's display functions onto a simulated board and reads the pixels back
// from its video memory. TempBoard supplies the board; the Display fixture opens the device, maps
// the memory with videoInit and fills the OSD plane with a marker, so a test can tell drawn pixels
// from untouched ones. Digit tests write the strip under the root and load it with
// load_bitmap(255) before drawing, then compare the result with the same strip through ink and
// drawn. The display code works on globals such as g_system, nFlagTVOUT and gVeskDev, so hardware,
// model and TV flag must be set before the call that depends on them.
constexpr int64_t kStartUs = 1331845200LL * 1000000;  // 2012-03-15 21:00:00
// Planted in the plane before drawing. A pixel that still holds it counts as not written, so no
// colour a test expects to be drawn may equal it.
constexpr uint32_t kUntouched = 0xABABABAB;

// A board on a temporary root with its video memory mapped and /dev/vesk open, as start-up
// leaves them.
class TempBoard {
  public:
    // The clock is switched to stepped time before setup receives it, so the board starts at
    // kStartUs. dir_ is a member and already exists when this body reads its root.
    TempBoard() {
        board::clock().use_stepped(kStartUs, true);
        board::BoardConfig config;
        config.root = dir_.root();
        board_ = &board::setup(config, board::clock());
    }
    // The body runs before dir_ is destroyed, so the board is taken down while the directory
    // object behind its root still exists.
    ~TempBoard() { board::teardown(); }
    // A copy would call the global teardown a second time.
    TempBoard(const TempBoard &) = delete;
    TempBoard &operator=(const TempBoard &) = delete;

    board::Board &board() { return *board_; }
    const fs::path &root() const { return dir_.root(); }
    // Files beside the root: anything there was written outside it.
    bool nothing_outside() const { return dir_.outside().empty(); }

  private:
    kxtest::BoardRoot dir_{"kx-display"};
    // Points at the board that setup returned; teardown ends it, so nothing may use this pointer
    // afterwards.
    board::Board *board_ = nullptr;
};

// Creates the missing parent directories first, so a test can name a path such as
// mnt/mmc/digit.bmp directly. The stream is a temporary that closes at the end of the statement,
// so the bytes are in the file before the recorder code opens it.
void write_file(const fs::path &path, const std::vector<uint8_t> &bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Searches the start-up bitmaps for this model and hardware 6 by path. An empty result means none
// matched, and the size check in SetUp turns that into a failure.
std::vector<uint8_t> our_digit_strip() {
    for (auto &f : board::start_up_bitmaps("KX-Q116J", 6)) {
        if (f.path == "usr/digit.bmp") {
            return f.bytes;
        }
    }
    return {};
}

class Display : public ::testing::Test {
  protected:
    void SetUp() override {
        // These states are globals that outlive a test, so they are reset before the hardware and
        // the device are set.
        system_state_reset();
        app_state_reset();
        display_state_reset();
        nFlagTVOUT = 0;
        set_hw(6);
        gVeskDev = board::open("/dev/vesk", O_RDWR);
        ASSERT_EQ(videoInit(), 0);
        // Filled after videoInit, so whatever that call left on the plane is replaced by the
        // marker. The count is in 32-bit pixels, not bytes.
        std::fill_n(reinterpret_cast<uint32_t *>(osd(kOsdOffset)), kOsdWidth * kOsdHeight,
                    kUntouched);
        strip_ = our_digit_strip();
        // A 54-byte header and 34 rows of 300 pixels at 3 bytes: 54 + 30600 = 30654 bytes. A row
        // takes 900 bytes, a multiple of 4, so the BMP rows carry no padding.
        ASSERT_EQ(strip_.size(), 54u + 300 * 34 * 3);
    }
    // Undoes SetUp in reverse: the video memory is released before the device is closed, and both
    // before root_ takes the board down.
    void TearDown() override {
        videoRelease();
        board::close(gVeskDev.load());
        gVeskDev = -1;
        nFlagTVOUT = 0;
        display_state_reset();
        EXPECT_TRUE(root_.nothing_outside());
    }

    // The whole name is zeroed first, so a shorter model leaves no tail of the longer one before
    // it. The model must be shorter than the array for a zero to still end it.
    void set_hw(uint32_t hw, const char *model = "KX-Q116J") {
        g_system.hw_version = hw;
        std::memset(g_system.model_name, 0, sizeof g_system.model_name);
        std::memcpy(g_system.model_name, model, std::strlen(model));
    }
    // Number 255 selects the digit strip rather than a picture. The path under usr fits the
    // hardware 6 that SetUp chose; on hardware 4 the strip is read from mnt/mmc instead.
    void load_strip() {
        write_file(root_.root() / "usr" / "digit.bmp", strip_);
        ASSERT_EQ(load_bitmap(255), 0);
    }
    uint8_t *osd(size_t offset) { return root_.board().video_memory().data() + offset; }
    // Rows follow each other without gaps, 4 bytes a pixel: on a plane 320 wide, (17, 1) lies 4 *
    // (17 + 320) = 1348 bytes after the offset. The bytes are copied out, so the read needs no
    // aligned pointer.
    uint32_t pixel(int x, int y, size_t offset = kOsdOffset) {
        uint32_t v = 0;
        std::memcpy(&v, osd(offset) + 4 * (x + kOsdWidth * y), 4);
        return v;
    }
    // The strip's ink at a column and row, as the glyph tables give its cells.
    bool ink(int glyph, int column, int row) const {
        // Digits 1 to 9 stand 18 columns apart from column 0, so 3 starts at 36, and zero follows
        // them at 162. The separators are 12 wide: GLYPH_TIME_SEPARATOR starts at 244 and the next
        // code at 256.
        int first = 0;
        if (glyph >= 1 && glyph <= 9) {
            first = 18 * (glyph - 1);
        } else if (glyph == 0 || glyph == GLYPH_ERASE) {
            // The erase glyph borrows the cell of zero. That gives drawn some ink to count,
            // although it expects only clear pixels for this glyph.
            first = 18 * 9;
        } else {
            first = 244 + 12 * (glyph - GLYPH_TIME_SEPARATOR);
        }
        // Rows are taken in file order with no flip, and a pixel is ink when all three bytes are
        // 0. Glyph 3, column 2, row 4 reads at 54 + 4 * 900 + 38 * 3 = 3768.
        const uint8_t *p = strip_.data() + 54 + row * 900 + (first + column) * 3;
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    }
    // A glyph drawn at (x, y): its rows 4..31 in colour where the strip has ink, else clear;
    // only its first `visible` columns when a later glyph covers the rest.
    ::testing::AssertionResult drawn(int x, int y, int glyph, uint32_t colour, int visible = 18) {
        // A separator is never checked wider than 12 columns or a digit wider than 18; `visible`
        // can only narrow that.
        const int width =
            std::min(visible, glyph >= GLYPH_TIME_SEPARATOR && glyph < GLYPH_ERASE ? 12 : 18);
        int inked = 0;
        for (int row = 4; row <= 31; ++row) {
            for (int c = 0; c < width; ++c) {
                const bool on = ink(glyph, c, row);
                const uint32_t want = on && glyph != GLYPH_ERASE ? colour : OSD_COLOUR_CLEAR;
                // Counts ink in the strip, not on the plane, so it also rises for the erase glyph.
                inked += on ? 1 : 0;
                if (pixel(x + c, y + row) != want) {
                    return ::testing::AssertionFailure()
                           << "glyph " << glyph << " at " << x << "," << y << ": pixel " << x + c
                           << "," << y + row << " is " << std::hex << pixel(x + c, y + row)
                           << ", not " << want;
                }
            }
        }
        // A blank cell would match any area that is merely clear, so a glyph without ink fails
        // instead of passing on nothing.
        if (inked == 0) {
            return ::testing::AssertionFailure() << "glyph " << glyph << " has no ink";
        }
        return ::testing::AssertionSuccess();
    }
    // Rows [y0, y1] hold `colour` from column x0 to x1 and keep the marker just outside.
    ::testing::AssertionResult band(int x0, int x1, int y0, int y1, uint32_t colour) {
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                if (pixel(x, y) != colour) {
                    return ::testing::AssertionFailure() << x << "," << y << " is " << std::hex
                                                         << pixel(x, y) << ", not " << colour;
                }
            }
            // Columns off the plane are skipped: a band from column 0 has no left neighbour to
            // look at. Rows above and below are not looked at here, so a caller that cares checks
            // them itself.
            for (int x : {x0 - 1, x1 + 1}) {
                if (x >= 0 && x < kOsdWidth && pixel(x, y) != kUntouched) {
                    return ::testing::AssertionFailure() << x << "," << y << " was drawn";
                }
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Built before SetUp and destroyed after TearDown, so the board outlives the open device and
    // the mapped memory.
    TempBoard root_;
    // The reference for ink. Tests write these same bytes under the root, so expected and drawn
    // glyphs come from one source.
    std::vector<uint8_t> strip_;
};

// Only leading zeros are erased: 7 shows one digit, 105 keeps its inner zero, and 0 keeps its last
// place. Mode 1 draws red, 0 and 2 green, and 255 draws in the clear colour, so 38 in that mode
// leaves nothing to see.
TEST_F(Display, SpeedErasesLeadingZerosInItsColour) {
    load_strip();
    constexpr int E = GLYPH_ERASE;
    const struct {
        int value;
        int mode;
        int glyphs[3];
        uint32_t colour;
    } cases[] = {
        {7, 0, {E, E, 7}, OSD_COLOUR_GREEN},    {120, 1, {1, 2, 0}, OSD_COLOUR_RED},
        {105, 2, {1, 0, 5}, OSD_COLOUR_GREEN},  {0, 0, {E, E, 0}, OSD_COLOUR_GREEN},
        {38, 255, {E, 3, 8}, OSD_COLOUR_CLEAR}, {999, 1, {9, 9, 9}, OSD_COLOUR_RED},
    };
    // The plane is not refilled between cases, so an erased place must really be overwritten: 0
    // after 105 has to wipe the 1 and the first 0.
    for (const auto &c : cases) {
        display_speed(c.value, c.mode);
        for (int i = 0; i < 3; ++i) {
            // The places start at columns 2, 20 and 38.
            EXPECT_TRUE(drawn(2 + 18 * i, 2, c.glyphs[i], c.colour)) << c.value;
        }
    }
    EXPECT_EQ(pixel(56, 10), kUntouched);  // the three places end at column 55
}

// 1234 shows as 234. Unlike the speed, leading zeros are drawn, so 7 shows as 007.
TEST_F(Display, FileIndexIsTheNumberModuloAThousandAtTheTopRight) {
    load_strip();
    display_file_index(1234, OSD_COLOUR_BLUE);
    EXPECT_TRUE(drawn(260, 2, 2, OSD_COLOUR_BLUE));
    EXPECT_TRUE(drawn(278, 2, 3, OSD_COLOUR_BLUE));
    EXPECT_TRUE(drawn(296, 2, 4, OSD_COLOUR_BLUE));
    // With TV output on, the number starts 20 columns further left, at 240 instead of 260; the
    // 18-column step stays.
    nFlagTVOUT = 1;
    display_file_index(7, OSD_COLOUR_RED);
    EXPECT_TRUE(drawn(240, 2, 0, OSD_COLOUR_RED));
    EXPECT_TRUE(drawn(258, 2, 0, OSD_COLOUR_RED));
    EXPECT_TRUE(drawn(276, 2, 7, OSD_COLOUR_RED));
}

// 1500 is held to a full bar. -3 counts as 0, and zero gives a bar of full width at half
// brightness, each colour byte halved: FF becomes 7F and 02 becomes 01. At 500 the bar ends at
// column 160 in both layouts, the middle of 0 to 319 and of 20 to 299.
TEST_F(Display, ProgressBarIsClampedAndDimAtZero) {
    const struct {
        int per_mille;
        bool tv;
        uint32_t colour;
        int x0, x1;
        uint32_t drawn;
    } cases[] = {
        {1500, false, OSD_COLOUR_WHITE, 0, 319, OSD_COLOUR_WHITE},
        {-3, false, OSD_COLOUR_WHITE, 0, 319, 0x007F7F7F},
        {0, true, 0xC0FF0202, 20, 299, 0xC07F0101},  // the top byte is kept
        {500, false, OSD_COLOUR_RED, 0, 160, OSD_COLOUR_RED},
        {500, true, OSD_COLOUR_RED, 20, 160, OSD_COLOUR_RED},
    };
    for (const auto &c : cases) {
        // Refilled for each case, because the full bars before it would otherwise cover the
        // columns past 160 that a half bar must leave alone.
        std::fill_n(reinterpret_cast<uint32_t *>(osd(kOsdOffset)), kOsdWidth * kOsdHeight,
                    kUntouched);
        nFlagTVOUT = c.tv ? 1 : 0;
        display_progress_bar(c.per_mille, c.colour);
        EXPECT_TRUE(band(c.x0, c.x1, 232, 239, c.drawn)) << c.per_mille << " tv " << c.tv;
        EXPECT_EQ(pixel(c.x0, 231), kUntouched) << c.per_mille;
    }
}

// A 720-line picture covers 720 / 960 of the 240 rows, which is 180, so 30 rows above and 30 below
// become zero and rows 30 to 209 get the pattern.
TEST_F(Display, ClearFillsOnePatternAndBarsA720LinePicture) {
    const struct {
        int mode;
        uint32_t height;
        uint32_t pattern;
        int first, end;  // the rows that get the pattern; the rest are zero
    } cases[] = {
        {0, 960, OSD_COLOUR_CLEAR, 0, 240},  {1, 960, 0, 0, 240},
        {255, 960, 0x00FFFFFF, 0, 240},      {3, 960, 0x000000FF, 0, 240},
        {0, 720, OSD_COLOUR_CLEAR, 30, 210}, {255, 720, 0x00FFFFFF, 30, 210},
    };
    for (const auto &c : cases) {
        g_system.height = c.height;
        clear_OSD(c.mode);
        for (int y = 0; y < kOsdHeight; ++y) {
            const uint32_t want = y >= c.first && y < c.end ? c.pattern : 0;
            // The band spans the whole row, so its neighbour columns fall off the plane and only
            // the colour counts.
            ASSERT_TRUE(band(0, kOsdWidth - 1, y, y, want)) << c.mode << " height " << c.height;
        }
    }
    // Clearing on hardware 6 must send no update command, in contrast to hardware 4 in the next
    // test.
    const auto commands = root_.board().vesk().commands();
    EXPECT_TRUE(std::none_of(commands.begin(), commands.end(),
                             [](const auto &d) { return d.number == VESK_OSD_UPDATE; }));
}

TEST_F(Display, Hardware4BlanksItsOwnPlaneAndShowsIt) {
    set_hw(4);
    // A non-zero fill, so the zeros expected below can only come from clear_OSD. Mode 0 gives
    // plain zero here, not OSD_COLOUR_CLEAR as on hardware 6.
    std::fill_n(osd(kOsdOffsetHw4), kOsdWidth * kOsdHeight * 4, uint8_t{0x55});
    clear_OSD(0);
    const uint8_t *plane = osd(kOsdOffsetHw4);
    EXPECT_TRUE(
        std::all_of(plane, plane + kOsdWidth * kOsdHeight * 4, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(pixel(0, 0), kUntouched);  // the other hardware's plane
    const auto commands = root_.board().vesk().commands();
    ASSERT_FALSE(commands.empty());
    // The update must be the last command the device received.
    EXPECT_EQ(commands.back().number, VESK_OSD_UPDATE);
}

TEST_F(Display, DigitsOnHardware4KeepTheBackground) {
    write_file(root_.root() / "mnt" / "mmc" / "digit.bmp", strip_);
    // Set before the load, because the hardware decides which directory the strip is read from.
    set_hw(4);
    ASSERT_EQ(load_bitmap(255), 0);
    std::vector<uint8_t> buffer(kOsdWidth * kOsdHeight * 4, 0x11);
    // Draws into a caller's buffer, not the plane. Here pixels without ink keep the old value,
    // whereas the clock and number drawings on hardware 6 paint them clear.
    draw_digit(buffer.data(), kOsdWidth, kOsdHeight, 0, 0, OSD_COLOUR_RED, 8);
    int red = 0;
    int kept = 0;
    for (int row = 4; row <= 31; ++row) {
        for (int c = 0; c < 18; ++c) {
            uint32_t v = 0;
            std::memcpy(&v, &buffer[4 * (c + kOsdWidth * row)], 4);
            EXPECT_EQ(v, ink(8, c, row) ? OSD_COLOUR_RED : 0x11111111u) << c << "," << row;
            (v == OSD_COLOUR_RED ? red : kept)++;
        }
    }
    // Both counts must be above zero, or the comparison above would have covered only one of its
    // two outcomes.
    EXPECT_GT(red, 0);
    EXPECT_GT(kept, 0);
}

TEST_F(Display, WithoutTheDigitStripEveryDigitCallDrawsNothing) {
    write_file(root_.root() / "usr" / "digit.bmp", {'B', 'M', 0});  // too short: not loaded
    EXPECT_EQ(load_bitmap(255), -5);
    // A plausible date, so the missing strip is the reason that nothing is drawn.
    tm t{};
    t.tm_year = 112;
    t.tm_mday = 15;
    display_clock(t, 2);
    display_speed(88, 1);
    display_file_index(123, OSD_COLOUR_RED);
    // 64 by 40 pixels leave room for a whole 18 by 34 glyph at the origin, so an unchanged buffer
    // is not the result of clipping.
    std::vector<uint8_t> buffer(64 * 40 * 4, 0x22);
    draw_digit(buffer.data(), 64, 40, 0, 0, OSD_COLOUR_GREEN, 8);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0x22; }));
    const auto *plane = reinterpret_cast<const uint32_t *>(osd(kOsdOffset));
    EXPECT_TRUE(std::all_of(plane, plane + kOsdWidth * kOsdHeight,
                            [](uint32_t v) { return v == kUntouched; }));
}

// The glyphs spell 2012/03/15 21:07:49; tm_mon 2 is shown as 03 because tm counts months from 0.
// In the wide layout a digit advances 18 columns and a separator 12; with TV output they advance
// 16 and 10, starting at column 20.
TEST_F(Display, ClockDigitColumnsInBothLayouts) {
    load_strip();
    tm t{};
    t.tm_year = 2012 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 15;
    t.tm_hour = 21;
    t.tm_min = 7;
    t.tm_sec = 49;
    const int D = GLYPH_DATE_SEPARATOR;
    const int T = GLYPH_TIME_SEPARATOR;
    // Glyphs in order, the field each belongs to (0 separator), and the columns per layout.
    const int glyphs[] = {2, 0, 1, 2, D, 0, 3, D, 1, 5, 2, 1, T, 0, 7, T, 4, 9};
    // Numbers the fields from 1 for the year to 6 for the seconds, in the numbering display_clock
    // takes for the field to mark.
    const int fields[] = {1, 1, 1, 1, 0, 2, 2, 0, 3, 3, 4, 4, 0, 5, 5, 0, 6, 6};
    const struct {
        bool tv;
        int field;
        int columns[18];
    } layouts[] = {
        {false,
         0,
         {0, 18, 36, 54, 72, 84, 102, 120, 132, 150, 186, 204, 222, 234, 252, 270, 282, 300}},
        {false,
         3,
         {0, 18, 36, 54, 72, 84, 102, 120, 132, 150, 186, 204, 222, 234, 252, 270, 282, 300}},
        {true,
         6,
         {20, 36, 52, 68, 84, 94, 110, 126, 136, 152, 184, 200, 216, 226, 242, 258, 268, 284}},
        {true,
         1,
         {20, 36, 52, 68, 84, 94, 110, 126, 136, 152, 184, 200, 216, 226, 242, 258, 268, 284}},
    };
    for (const auto &l : layouts) {
        std::fill_n(reinterpret_cast<uint32_t *>(osd(kOsdOffset)), kOsdWidth * kOsdHeight,
                    kUntouched);
        nFlagTVOUT = l.tv ? 1 : 0;
        display_clock(t, l.field);
        // In the narrower layout a glyph keeps only the columns before its right neighbour.
        for (int i = 0; i < 18; ++i) {
            // Field 0 marks nothing. Without the first test the separators, which also carry 0,
            // would be expected in red.
            const bool marked = fields[i] != 0 && fields[i] == l.field;
            const uint32_t colour = marked ? OSD_COLOUR_RED : OSD_COLOUR_GREEN;
            // In the TV layout the first digit keeps 36 - 20 = 16 columns. Before the gap between
            // date and time the difference is 32, which drawn cuts back to 18.
            const int visible = i < 17 ? l.columns[i + 1] - l.columns[i] : 18;
            EXPECT_TRUE(drawn(l.columns[i], 200, glyphs[i], colour, visible))
                << "tv " << l.tv << " field " << l.field << " glyph " << i;
        }
        // A glyph placed at row 200 touches only rows 204 to 231, so the rows just outside keep
        // the marker.
        EXPECT_EQ(pixel(l.columns[0], 203), kUntouched);
        EXPECT_EQ(pixel(l.columns[0], 232), kUntouched);
    }
}

// Separates the failures: a number with no picture gives -3 even though the file exists, a missing
// file -1, a wrong signature -2, and a file one byte short -5.
TEST_F(Display, LoadBitmapResults) {
    std::vector<uint8_t> picture(54 + 320 * 240 * 3, 0x40);
    picture[0] = 'B';
    picture[1] = 'M';
    const std::vector<uint8_t> truncated(picture.begin(), picture.end() - 1);
    std::vector<uint8_t> not_bm = picture;
    not_bm[0] = 'M';
    const fs::path file = root_.root() / "usr" / "diskcheck.bmp";
    const struct {
        int number;
        const std::vector<uint8_t> *contents;  // null: no file
        int result;
    } cases[] = {
        {7, &picture, -3}, {0, &picture, -3},   {1, nullptr, -1},
        {1, &not_bm, -2},  {1, &truncated, -5}, {1, &picture, 0},
    };
    for (const auto &c : cases) {
        // Removed before each case, or the missing-file case would find the picture written by the
        // case before it.
        fs::remove(file);
        if (c.contents != nullptr) {
            write_file(file, *c.contents);
        }
        EXPECT_EQ(load_bitmap(c.number), c.result) << c.number;
    }
    // Only one case lacks its file, so the message must appear once and not for the other
    // failures.
    const auto lines = root_.board().console().lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "!!!!  Cannot open bitmap file #1  !!!!"), 1);
}

// On hardware 5 and 6 the model picks the file under usr; on 3 and 4 the picture comes from
// mnt/mmc. The top byte of a pixel is 7, except on hardware 4, which has its own plane and gets 0.
TEST_F(Display, StartUpPictureIsCopiedBottomRowLastWithTheAttribute) {
    const struct {
        const char *model;
        uint32_t hw;
        const char *path;
        size_t plane;
        uint8_t attribute;
    } cases[] = {
        {"KX-Q116J", 6, "usr/diskcheck.bmp", kOsdOffset, 7},
        {"QWR-6350", 5, "usr/diskcheckTarel.bmp", kOsdOffset, 7},
        {"TQ-Q112U", 6, "usr/diskcheckCorvane.bmp", kOsdOffset, 7},
        {"ZR-ORBIT", 6, "usr/diskcheckCorvane.bmp", kOsdOffset, 7},
        {"QWR-6350", 3, "mnt/mmc/diskcheck.bmp", kOsdOffset, 7},
        {"KX-Q116J", 4, "mnt/mmc/diskcheck.bmp", kOsdOffsetHw4, 0},
    };
    // File rows bottom-up: file row r holds blue r, green 255 - r, red 9.
    std::vector<uint8_t> picture(54 + 320 * 240 * 3);
    picture[0] = 'B';
    picture[1] = 'M';
    // Every file row has its own colour, so a picture that is shifted or not flipped shows up in
    // any sampled row.
    for (int r = 0; r < 240; ++r) {
        for (int x = 0; x < 320; ++x) {
            uint8_t *p = &picture[54 + (r * 320 + x) * 3];
            p[0] = static_cast<uint8_t>(r);
            p[1] = static_cast<uint8_t>(255 - r);
            p[2] = 9;
        }
    }
    for (const auto &c : cases) {
        set_hw(c.hw, c.model);
        // All candidate files are removed, so a load that picks the wrong path finds nothing and
        // fails.
        for (const char *old : {"usr/diskcheck.bmp", "usr/diskcheckTarel.bmp",
                                "usr/diskcheckCorvane.bmp", "mnt/mmc/diskcheck.bmp"}) {
            fs::remove(root_.root() / old);
        }
        write_file(root_.root() / c.path, picture);
        std::fill_n(osd(c.plane), kOsdWidth * kOsdHeight * 4, uint8_t{0});
        ASSERT_EQ(load_bitmap(1), 0) << c.model << " hw " << c.hw;
        for (const int y : {0, 1, 120, 239}) {
            // Screen row y comes from file row 239 - y. At y = 0 that is row 239: blue 239, green
            // 16, red 9, which with attribute 7 makes 0x070910EF.
            const uint32_t want = uint32_t{c.attribute} << 24 | 9u << 16 |
                                  uint32_t(255 - (239 - y)) << 8 | uint32_t(239 - y);
            EXPECT_EQ(pixel(17, y, c.plane), want) << c.model << " row " << y;
        }
    }
}

TEST_F(Display, BlackPictureFillsThePictureBufferOnly) {
    uint8_t *memory = root_.board().video_memory().data();
    // The fill goes 8 bytes past the picture's 153600, so the check at the end can see a write
    // that runs over.
    std::fill_n(memory, 320 * 240 * 2 + 8, uint8_t{0x77});
    fill_black_video0_buffer();
    // Each pixel takes two bytes, 128 and then 16.
    for (int i = 0; i < 320 * 240 * 2; i += 2) {
        ASSERT_EQ(memory[i], 128) << i;
        ASSERT_EQ(memory[i + 1], 16) << i;
    }
    EXPECT_EQ(memory[320 * 240 * 2], 0x77);
}

}  // namespace
