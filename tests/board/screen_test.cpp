// Pictures of the board's screen (the scenario's "screen" event and write_screen) and the
// start-up bitmaps the root tool lays out.
#include "platform/board/screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/board/bitmaps.h"
#include "platform/board/root.h"
#include "platform/board/scenario.h"
#include "platform/board/sim_board.h"
#include "tests/support/board_root.h"
#include "tests/support/screen_png.h"

namespace {

namespace fs = std::filesystem;
using kxtest::read_png;

// A board on a temporary root (with an empty flash partition unless a version record is
// given); the folder around the root must stay empty.
class ScreenBoard {
  public:
    // The flash image and its version record are written before the board is set up, so the board
    // never meets a root without them. With hw 0 the partition stays all 0xFF and holds no record.
    explicit ScreenBoard(uint32_t hw = 0) {
        std::vector<uint8_t> flash(board::kFlashPartitionSize, 0xFF);
        if (hw != 0) {
            // The hardware version sits at byte 16 of the record. Only its low byte is filled in
            // and the three after it stay 0, so hw has to be below 256.
            const uint8_t head[20] = {'Q',
                                      'W',
                                      'R',
                                      'M',
                                      'K',
                                      'X',
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      0,
                                      9,
                                      0,
                                      0,
                                      0,
                                      static_cast<uint8_t>(hw)};
            std::copy(std::begin(head), std::end(head), flash.begin() + board::kVersionBlockBase);
        }
        // The stream is a temporary, closed at the end of this statement, so the whole image is in
        // the file before setup runs.
        std::ofstream(dir_.dev("mtd3"), std::ios::binary)
            .write(reinterpret_cast<const char *>(flash.data()),
                   static_cast<std::streamsize>(flash.size()));
        // 1331845200 s is 15 March 2012, 21:00:00 UTC, passed on in microseconds.
        board::clock().use_stepped(1331845200LL * 1000000, true);
        board::BoardConfig config;
        config.root = dir_.root();
        board_ = &board::setup(config, board::clock());
    }
    // Runs before the members are destroyed, so the board is gone before its temporary folder is.
    ~ScreenBoard() { board::teardown(); }
    // A copy would tear the same board down a second time.
    ScreenBoard(const ScreenBoard &) = delete;
    ScreenBoard &operator=(const ScreenBoard &) = delete;

    board::Board &board() { return *board_; }
    const fs::path &base() const { return dir_.base(); }
    const fs::path &root() const { return dir_.root(); }
    bool nothing_outside() const { return dir_.outside().empty(); }

  private:
    kxtest::BoardRoot dir_{"kx-screen"};
    board::Board *board_ = nullptr;
};

// Four bytes a pixel, in the order blue, green, red and a fourth byte, with 320 pixels to a row:
// (300, 200) lies 4 * (300 + 64000) = 257200 bytes into the plane. Nothing checks x and y, so they
// must stay within 0..319 and 0..239.
void set_osd_pixel(uint8_t *memory, size_t plane, int x, int y, const uint8_t (&bgra)[4]) {
    std::memcpy(memory + plane + 4 * (x + 320 * y), bgra, 4);
}

// The path is kept relative, as written. Refused are a missing path, an absolute one, any of the
// ".." forms, an empty part between slashes and a second word.
TEST(ScreenEvent, ParsesAPathInsideTheRootOnly) {
    board::Scenario ok;
    ASSERT_TRUE(ok.parse("2.5 screen shots/record\n")) << ok.error();
    ASSERT_EQ(ok.events().size(), 1u);
    EXPECT_EQ(ok.events()[0].kind, board::EventKind::screen);
    EXPECT_EQ(ok.events()[0].text, "shots/record");
    EXPECT_EQ(ok.events()[0].time_us, 2500000);
    for (const char *bad : {"1 screen\n", "1 screen /tmp/x\n", "1 screen ../x\n",
                            "1 screen a/../../x\n", "1 screen a//b\n", "1 screen a b\n"}) {
        board::Scenario s;
        EXPECT_FALSE(s.parse(bad)) << bad;
        EXPECT_EQ(s.error_line(), 1) << bad;
    }
}

TEST(ScreenEvent, WritesBothPlanesAsPicturesAtItsTime) {
    ScreenBoard b;
    uint8_t *memory = b.board().video_memory().data();
    // Picture buffer: black, then a white pixel pair and a saturated blue one.
    for (int i = 0; i < 320 * 240 * 2; i += 2) {
        // Two bytes a pixel, colour first and then brightness: 128 is neutral colour and 16 is
        // black in video range.
        memory[i] = 128;
        memory[i + 1] = 16;
    }
    // Two neighbouring pixels share their colour bytes, so four bytes paint a pair, which must
    // start at an even x such as 10 or 20.
    const uint8_t white[4] = {128, 235, 128, 235};
    const uint8_t blue[4] = {240, 41, 110, 41};
    std::memcpy(memory + 2 * (10 + 320 * 5), white, 4);
    std::memcpy(memory + 2 * (20 + 320 * 5), blue, 4);
    set_osd_pixel(memory, board::kOsdPlaneOffset, 0, 0, {0xFD, 0xFD, 0xFD, 0});
    set_osd_pixel(memory, board::kOsdPlaneOffset, 300, 200, {0x00, 0xFF, 0x00, 7});
    set_osd_pixel(memory, board::kOsdPlaneOffset, 319, 239, {0x10, 0x20, 0x30, 7});
    // The same spot in the other plane is blue, so a picture taken from the wrong plane would not
    // show the green expected below.
    set_osd_pixel(memory, board::kOsdPlaneOffsetHw4, 300, 200, {0xFF, 0, 0, 0});

    board::Scenario s;
    ASSERT_TRUE(s.parse("1 screen shots/one\n"));
    board::ScenarioRunner runner(b.board(), s.events());
    // One microsecond early not even the folder exists; the event itself creates it along with the
    // two pictures.
    runner.apply_until(999999);
    EXPECT_FALSE(fs::exists(b.root() / "shots"));
    runner.apply_until(1000000);

    int w = 0, h = 0;
    const auto osd = read_png(b.root() / "shots" / "one-osd.png", w, h);
    ASSERT_EQ(osd.size(), 320u * 240u);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(osd[0], 0xFDFDFDu);
    EXPECT_EQ(osd[300 + 320 * 200], 0x00FF00u);
    // read_png gives red in the high byte, so the stored bytes 10 20 30, blue first, come back as
    // 0x302010.
    EXPECT_EQ(osd[319 + 320 * 239], 0x302010u);
    const auto video = read_png(b.root() / "shots" / "one-video.png", w, h);
    ASSERT_EQ(video.size(), 320u * 240u);
    EXPECT_EQ(video[0], 0u);
    EXPECT_EQ(video[10 + 320 * 5], 0xFFFFFFu);
    EXPECT_EQ(video[11 + 320 * 5], 0xFFFFFFu);
    const uint32_t b_px = video[20 + 320 * 5];
    // The conversion from video colour rounds, so the test allows a margin. Brightness 41 with
    // colour 240 and 110 works out at nearly 0 red, 0 green and 255 blue.
    EXPECT_LT(b_px >> 16, 8u);          // red
    EXPECT_LT((b_px >> 8) & 0xFF, 8u);  // green
    EXPECT_GT(b_px & 0xFF, 240u);       // blue
    EXPECT_TRUE(b.nothing_outside());
}

// White goes into the usual plane and red into the one for hardware 4, so the red pixel shows
// which plane was read. The picture is taken by a direct call, without a scenario.
TEST(ScreenEvent, Hardware4ShowsItsOwnPlane) {
    ScreenBoard b(4);
    EXPECT_EQ(board::flash_hw_version(b.board().root_dir()), 4u);
    uint8_t *memory = b.board().video_memory().data();
    set_osd_pixel(memory, board::kOsdPlaneOffset, 5, 5, {0xFF, 0xFF, 0xFF, 0});
    set_osd_pixel(memory, board::kOsdPlaneOffsetHw4, 5, 5, {0, 0, 0xFF, 0});
    std::string error;
    ASSERT_EQ(board::write_screen(b.board(), "hw4", error), 0) << error;
    int w = 0, h = 0;
    const auto osd = read_png(b.root() / "hw4-osd.png", w, h);
    ASSERT_EQ(osd.size(), 320u * 240u);
    EXPECT_EQ(osd[5 + 320 * 5], 0xFF0000u);
}

// Two separate refusals: a link inside the root that leads out of it gives -EACCES, and a path
// that climbs out with ".." gives -EINVAL.
TEST(ScreenEvent, NeverWritesThroughALinkOrOutsideTheRoot) {
    ScreenBoard b(6);
    EXPECT_EQ(board::flash_hw_version(b.board().root_dir()), 6u);
    fs::create_directories(b.base() / "elsewhere");
    fs::create_directory_symlink(b.base() / "elsewhere", b.root() / "shots");
    std::string error;
    EXPECT_EQ(board::write_screen(b.board(), "shots/x", error), -EACCES);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_empty(b.base() / "elsewhere"));
    EXPECT_EQ(board::write_screen(b.board(), "../x", error), -EINVAL);
    // Removes the link, not its target. The test made the folder outside the root itself, so it
    // has to go before the last check can speak for write_screen alone.
    fs::remove(b.root() / "shots");
    fs::remove(b.base() / "elsewhere");
    EXPECT_TRUE(b.nothing_outside());
}

// Copies the bytes because the header fields are not aligned. It takes the host's byte order,
// which must be little-endian as in a bitmap, and needs at + 4 to lie within the bytes.
int32_t read_i32(const std::vector<uint8_t> &bytes, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, &bytes[at], 4);
    return v;
}

// In these cases hardware 5 and 6 keep the files under usr with a picture chosen by model, while
// hardware 1 and 4 take them from the card under plain names: QWR-6350 changes from
// usr/diskcheckTarel.bmp to mnt/mmc/diskcheck.bmp.
TEST(StartUpBitmaps, NamedAndPlacedByModelAndHardware) {
    const struct {
        const char *model;
        uint32_t hw;
        const char *picture;
        const char *strip;
    } cases[] = {
        {"KX-Q116J", 6, "usr/diskcheck.bmp", "usr/digit.bmp"},
        {"QWR-6350", 5, "usr/diskcheckTarel.bmp", "usr/digit.bmp"},
        {"TQ-Q112U", 6, "usr/diskcheckCorvane.bmp", "usr/digit.bmp"},
        {"ZR-ORBIT", 6, "usr/diskcheckCorvane.bmp", "usr/digit.bmp"},
        {"QWR-6350", 4, "mnt/mmc/diskcheck.bmp", "mnt/mmc/digit.bmp"},
        {"TQ-Q112U", 1, "mnt/mmc/diskcheck.bmp", "mnt/mmc/digit.bmp"},
    };
    for (const auto &c : cases) {
        const auto files = board::start_up_bitmaps(c.model, c.hw);
        // The picture comes first and the digit strip second; the pixel checks below rely on that
        // order.
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].path, c.picture) << c.model << " hw " << c.hw;
        EXPECT_EQ(files[1].path, c.strip) << c.model << " hw " << c.hw;
    }
}

TEST(StartUpBitmaps, AreWholeBitmapsWithTheStripRowsAsDrawn) {
    const auto files = board::start_up_bitmaps("KX-Q116J", 6);
    const struct {
        int width, height;
    } sizes[] = {{320, 240}, {300, -34}};  // the strip stored top-down
    for (size_t i = 0; i < 2; ++i) {
        const auto &f = files[i].bytes;
        const size_t pixels = static_cast<size_t>(sizes[i].width) * std::abs(sizes[i].height);
        // 54 is the 14-byte file header plus the 40-byte information header. Rows of 960 and 900
        // bytes are already multiples of 4 and need no padding, so the files have 230454 and 30654
        // bytes.
        ASSERT_EQ(f.size(), 54 + pixels * 3) << files[i].path;
        EXPECT_EQ(f[0], 'B');
        EXPECT_EQ(f[1], 'M');
        // The header offsets used here are 2 for the file size, 10 for the start of the pixels, 18
        // for the width, 22 for the height and 28 for the bits per pixel.
        EXPECT_EQ(read_i32(f, 2), static_cast<int32_t>(f.size()));
        EXPECT_EQ(read_i32(f, 10), 54);
        EXPECT_EQ(read_i32(f, 18), sizes[i].width);
        EXPECT_EQ(read_i32(f, 22), sizes[i].height);
        EXPECT_EQ(f[28], 24);
    }
    // Ink (all three bytes 0) inside the drawn rows 4..31 of every glyph but the blank one,
    // and none outside them; "1" is thinner than "8".
    const auto &strip = files[1].bytes;
    // Counts black pixels in columns first to first + width - 1 and rows row0 to row1, both rows
    // included. A row is 300 * 3 = 900 bytes, and row 0 is the top only because the strip is
    // stored top-down.
    auto ink = [&](int first, int width, int row0, int row1) {
        int n = 0;
        for (int row = row0; row <= row1; ++row) {
            for (int x = first; x < first + width; ++x) {
                const uint8_t *p = &strip[54 + row * 900 + x * 3];
                n += p[0] == 0 && p[1] == 0 && p[2] == 0 ? 1 : 0;
            }
        }
        return n;
    };
    // Thirteen cells of 18 pixels cover columns 0 to 233. The three narrower ones start at 244,
    // 256 and 268, and the last of them is the blank.
    for (int cell = 0; cell < 13; ++cell) {
        EXPECT_GT(ink(cell * 18, 18, 4, 31), 0) << cell;
    }
    EXPECT_GT(ink(244, 12, 4, 31), 0);
    EXPECT_GT(ink(256, 12, 4, 31), 0);
    EXPECT_EQ(ink(268, 12, 0, 33), 0);
    EXPECT_EQ(ink(0, 300, 0, 3) + ink(0, 300, 32, 33), 0);
    // The digits start at "1" in cell 0, so "8" is in cell 7 and "7" in cell 6.
    EXPECT_LT(ink(0, 18, 4, 31), ink(7 * 18, 18, 4, 31));
    // The top of a "7" is a full bar; its bottom is a single stroke.
    EXPECT_GT(ink(6 * 18, 18, 7, 7), ink(6 * 18, 18, 27, 27));
}

// The folder starts without the usual subfolders, so prepare_root has to create the places the
// bitmaps go to. Only their sizes are compared here.
TEST(StartUpBitmaps, PreparedRootHoldsThem) {
    const kxtest::BoardRoot dir("kx-screen", kxtest::BoardRoot::Folders::none);
    board::RootLayout layout;
    layout.root = dir.root();
    layout.model = "TQ-Q112U";
    layout.hw_version = 6;
    std::string error;
    ASSERT_EQ(board::prepare_root(layout, error), 0) << error;
    for (const auto &f : board::start_up_bitmaps("TQ-Q112U", 6)) {
        EXPECT_EQ(fs::file_size(layout.root / f.path), f.bytes.size()) << f.path;
    }
}

}  // namespace
