// The screen of a record run of the vesk program on a root as vesk_root prepares it: the
// scenario's "screen" picture shows the clock the capture thread draws.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/recorder/program_spawn.h"
#include "tests/support/screen_png.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kxtest::read_file;
using kxtest::read_screen_png;

constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kClear = 0xFDFDFD;

// Runs a program to its end with its output in `out`; the exit status, or -1.
int run(const std::vector<std::string> &args, const fs::path &out) {
    const pid_t pid = recordertest::spawn_program(args, out);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DisplayRun, ScreenDuringARecordRunShowsTheBoardDateAtRow200) {
    const kxtest::TempDir dir("kx-display-run");
    const fs::path root = dir / "root";
    tm start{};
    start.tm_year = 2026 - 1900;
    start.tm_mon = 6;
    start.tm_mday = 4;
    start.tm_hour = 10;
    ASSERT_EQ(run({VESK_ROOT_TOOL, "--root", root.string(), "--clock-start",
                   std::to_string(timegm(&start))},
                  dir / "root.out"),
              0)
        << read_file(dir / "root.out");
    // Record mode starts about 10 s after power-up; the clock is drawn once a second from then.
    std::ofstream(dir / "scenario") << "18 screen shots/record\n19 stop\n";
    ASSERT_EQ(run({VESK_PROGRAM, "--root", root.string(), "--scenario", (dir / "scenario"),
                   "--time-scale", "10", "--encoder", "null"},
                  dir / "vesk.out"),
              0)
        << read_file(dir / "vesk.out");

    const auto osd = read_screen_png(root / "shots" / "record-osd.png");
    ASSERT_EQ(osd.size(), 320u * 240u) << read_file(dir / "vesk.out");
    const std::string strip = read_file(root / "usr" / "digit.bmp");
    ASSERT_EQ(strip.size(), 54u + 300 * 34 * 3);
    // "2026/07/04" in green at row 200: each glyph's ink where the strip has it, the clear
    // colour around it. The default model turns the TV output on as record mode starts, so
    // the clock takes the narrower layout, where each glyph shows only the columns before
    // its right neighbour.
    const struct {
        int column;
        int strip_column;
        int width;
    } date[] = {
        {20, 18 * 1, 16}, {36, 18 * 9, 16},  {52, 18 * 1, 16}, {68, 18 * 5, 16},  {84, 256, 10},
        {94, 18 * 9, 16}, {110, 18 * 6, 16}, {126, 256, 10},   {136, 18 * 9, 16}, {152, 18 * 3, 18},
    };
    for (const auto &g : date) {
        int inked = 0;
        for (int row = 4; row <= 31; ++row) {
            for (int c = 0; c < g.width; ++c) {
                const auto *p = reinterpret_cast<const uint8_t *>(
                    &strip[54 + row * 900 + (g.strip_column + c) * 3]);
                const bool ink = p[0] == 0 && p[1] == 0 && p[2] == 0;
                inked += ink ? 1 : 0;
                ASSERT_EQ(osd[(200 + row) * 320 + g.column + c], ink ? kGreen : kClear)
                    << "column " << g.column + c << " row " << 200 + row;
            }
        }
        EXPECT_GT(inked, 0) << g.column;
    }
    // The time is there too; the speed is drawn in playback only.
    const auto green_in = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                n += osd[y * 320 + x] == kGreen ? 1 : 0;
            }
        }
        return n;
    };
    EXPECT_GT(green_in(184, 301, 204, 231), 0);
    EXPECT_EQ(green_in(0, 319, 0, 199), 0);
    EXPECT_EQ(read_screen_png(root / "shots" / "record-video.png").size(), 320u * 240u);
}

}  // namespace
