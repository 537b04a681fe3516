// What play mode shows on the simulated board's screen: the recorder runs in-process on a
// scaled clock with a recording made here on its card, the play key starts play mode, and a
// screen picture taken while that recording plays must show the overlay the view thread
// draws: the speed, the file number in the recording's colour and the empty progress bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/board/screen.h"
#include "platform/board/sim_board.h"
#include "platform/codecengine/codecengine.h"
#include "recorder/devices/keys.h"
#include "tests/fixtures/recording_builder.h"
#include "tests/recorder/recorder_fixture.h"
#include "tests/support/screen_png.h"

namespace {

using recordertest::valid_settings;

constexpr uint32_t kCardStart = 1331841600;  // 2012-03-15 20:00:00
constexpr int kPicturesPerSecond = 5;
constexpr uint32_t kGpsSpeed = 12000;  // 120 km/h

// Screen pixels as 0x00RRGGBB words.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kDimWhite = 0x7F7F7F;  // the empty bar: white with each colour halved
constexpr uint32_t kClear = 0xFDFDFD;

constexpr int kTopRow = 2;
constexpr int kSpeedColumn = 2;
constexpr int kIndexColumn = 260;
constexpr int kCell = 18;
constexpr int kBarTop = 232;
constexpr int kErased = -1;  // a digit place drawn in the clear colour

// A recording of `seconds` of null-encoder pictures (a key frame each second; the decoder
// stand-in shows them as a grey picture), each second led by a GPS frame with a valid fix
// reporting `speed`.
std::vector<uint8_t> recording(int seconds, uint16_t event, uint32_t speed) {
    FILEINFO known = fixtures::one_camera_trailer();
    known.video_res = 0;  // 640x480
    known.event = event;
    fixtures::RecordingBuilder b(known);
    GPS gps{};
    gps.valid = 1;
    gps.speed = speed;
    const std::vector<uint8_t> key = {0, 0, 1, 0xB0, 0, 0, 1, 0xB6, 0, 0, 0, 0};
    const std::vector<uint8_t> inter = {0, 0, 1, 0xB6, 0x40, 0, 0, 0, 0, 0, 0, 0};
    static_assert(codecengine::kNullPayloadBytes == 12);
    for (int s = 0; s < seconds; ++s) {
        b.add_gps(kCardStart + s, 0, gps);
        for (int i = 0; i < kPicturesPerSecond; ++i) {
            b.add(i == 0 ? FRAME_TYPE_I : FRAME_TYPE_P, kCardStart + s,
                  static_cast<uint32_t>(i * 1000000 / kPicturesPerSecond), i == 0 ? key : inter);
        }
    }
    return b.close();
}

// What the overlay must show: three speed places and three file-number digits.
struct Overlay {
    int speed[3];
    int number[3];
    uint32_t number_colour;
};

// Checks screen pictures of the OSD plane against the digit strip the recorder draws from.
class OverlayCheck {
  public:
    explicit OverlayCheck(std::string strip) : strip_(std::move(strip)) {}

    // "" when `osd` shows `expected`, else what it shows wrongly.
    std::string faults(const std::vector<uint32_t> &osd, const Overlay &expected) const {
        if (osd.size() != 320u * 240u) {
            return "no picture";
        }
        for (int i = 0; i < 3; ++i) {
            std::string f = glyph(osd, kSpeedColumn + kCell * i, expected.speed[i], kRed);
            f += glyph(osd, kIndexColumn + kCell * i, expected.number[i], expected.number_colour);
            if (!f.empty()) {
                return f;
            }
        }
        return bar(osd);
    }

  private:
    // Strip rows 4..31 of the digit's 18-pixel cell at rows kTopRow + 4 ..: its black pixels
    // in `colour`, the others (and every pixel of an erased place) in the clear colour.
    std::string glyph(const std::vector<uint32_t> &osd, int column, int digit,
                      uint32_t colour) const {
        const int cell = digit == kErased ? 9 : (digit + 9) % 10;
        for (int row = 4; row <= 31; ++row) {
            for (int c = 0; c < kCell; ++c) {
                const char *p = &strip_[54 + row * 900 + (cell * kCell + c) * 3];
                const bool ink = p[0] == 0 && p[1] == 0 && p[2] == 0 && digit != kErased;
                const uint32_t shown = osd[(kTopRow + row) * 320 + column + c];
                if (shown != (ink ? colour : kClear)) {
                    char text[96];
                    std::snprintf(text, sizeof text, "digit %d: %06X at column %d row %d", digit,
                                  shown, column + c, kTopRow + row);
                    return text;
                }
            }
        }
        return "";
    }
    // Rows 232..239 across the screen: the dim bar, of which the progress so far (white) may
    // cover the start (row by row: the picture may catch a redrawing half done); the row
    // above untouched by it.
    static std::string bar(const std::vector<uint32_t> &osd) {
        for (int y = kBarTop; y < 240; ++y) {
            const auto row = osd.begin() + y * 320;
            const auto dim = std::find_if(row, row + 320, [](uint32_t p) { return p != kWhite; });
            if (dim == row + 320 ||
                !std::all_of(dim, row + 320, [](uint32_t p) { return p == kDimWhite; })) {
                return "no empty bar in row " + std::to_string(y);
            }
        }
        const auto above = osd.begin() + (kBarTop - 1) * 320;
        if (std::any_of(above, above + 320,
                        [](uint32_t p) { return p == kWhite || p == kDimWhite; })) {
            return "bar above row 232";
        }
        return "";
    }

    std::string strip_;
};

// The OSD plane as the screen picture shows it (hardware other than version 4).
std::vector<uint32_t> live_osd(board::Board &b) {
    const uint8_t *plane = b.video_memory().data() + board::kOsdPlaneOffset;
    std::vector<uint32_t> pixels(320 * 240);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t *p = plane + 4 * i;
        pixels[i] = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
    return pixels;
}

class PlayScreen : public recordertest::ScenarioRunTest {
  protected:
    void TearDown() override {
        if (HasFailure() && b_ != nullptr) {
            for (const auto &line : lines())
                std::printf("  | %s\n", line.c_str());
        }
        ScenarioRunTest::TearDown();
    }

    void put(const std::string &path, const std::vector<uint8_t> &bytes) {
        root_.write_card_file(path.substr(std::string("/mnt/mmc/").size()),
                              {reinterpret_cast<const char *>(bytes.data()), bytes.size()});
    }

    // Runs the recorder from power-up: record mode, the play key, then on to the recording at
    // `path` (older-file key); once the OSD shows `expected` (or 30 s of board time passed)
    // the screen is taken as shots/play-*.png and the recorder stopped. The OSD picture.
    std::vector<uint32_t> play_and_take_screen(const std::string &path, const Overlay &expected,
                                               const OverlayCheck &check) {
        const std::string playing = "filename: [" + path + "]";
        std::string error = "not taken";
        const auto drive = [&](board::Board &b) {
            if (reach(b, playing)) {
                const int64_t until = board::clock().monotonic_us() + 30000000;
                while (!check.faults(live_osd(b), expected).empty() &&
                       board::clock().monotonic_us() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                error.clear();
                board::write_screen(b, "shots/play", error);
            }
            board::request_stop();
        };
        EXPECT_EQ(run("200 stop\n", 10, drive), 0);
        EXPECT_EQ(error, "");
        return kxtest::read_screen_png(root_.root() / "shots" / "play-osd.png");
    }

    // Record mode for a second, the play key, then older files until `playing` is the line
    // naming the recording played; false when the recorder did not get there.
    static bool reach(board::Board &b, const std::string &playing) {
        if (!wait_for(b, "New file ")) {
            return false;
        }
        wait_board_ms(1000);
        if (!press_until(b, 0, "play task") || !wait_for(b, "File info: ")) {
            return false;
        }
        return wait_for(b, playing, 0) || press_until(b, KEY_PARKING, playing);
    }
    // Waits for a console line beginning with `prefix`, at most `within_ms` of board time (0:
    // only looks); false when it ran out or the recorder ended first.
    static bool wait_for(board::Board &b, const std::string &prefix, int64_t within_ms = 60000) {
        const int64_t until = board::clock().monotonic_us() + within_ms * 1000;
        for (;;) {
            const auto lines = b.console().lines();
            if (std::any_of(lines.begin(), lines.end(),
                            [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }))
                return true;
            if (recordertest::count_of(lines, "VESK shutdown process finished.") > 0 ||
                board::clock().monotonic_us() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Presses a key for a tenth of a second (0: the play key, a status-word key; else a key of
    // the GPIO key module) until a line begins with `prefix`: a key pressed while the mode
    // threads change hands is not seen.
    static bool press_until(board::Board &b, int module_code, const std::string &prefix) {
        constexpr uint32_t kPlayKeyBits = 0x04;
        for (int attempt = 0; attempt < 10; ++attempt) {
            hold_key(b, kPlayKeyBits, module_code, 100);
            if (wait_for(b, prefix, 10000))
                return true;
        }
        return false;
    }

    OverlayCheck strip_check() const {
        return OverlayCheck(kxtest::read_file(root_.flash("digit.bmp")));
    }
};

const char *kEventRecording = "/mnt/mmc/data/event/00000030_20120315_200000_2.kx";
const char *kNormalRecording = "/mnt/mmc/data/normal/00000003_20120315_200000_1.kx";

TEST_F(PlayScreen, AnEventRecordingShowsItsKmhSpeedItsNumberInRedAndTheEmptyBar) {
    SYSCFG settings = valid_settings();
    settings.options |= OPT_SPEED_OVERLAY;
    prepare_device("KX-Q110A", 4, settings);
    put(kEventRecording, recording(60, 1, kGpsSpeed));
    // The only recording this model plays (event recordings only): the first in the list.
    const Overlay expected{{1, 2, 0}, {0, 0, 1}, kRed};
    const OverlayCheck check = strip_check();
    const auto osd = play_and_take_screen(kEventRecording, expected, check);
    EXPECT_EQ(check.faults(osd, expected), "");
}

TEST_F(PlayScreen, ANormalRecordingShowsItsMphSpeedAndItsNumberInBlue) {
    SYSCFG settings = valid_settings();
    settings.unitType = 1;  // mile/h
    prepare_device("KX-Q118E", 5, settings);
    put(kNormalRecording, recording(60, 0, kGpsSpeed));
    // Second in the list, after the recording record mode made before the play key.
    const Overlay expected{{kErased, 7, 4}, {0, 0, 2}, kBlue};
    const OverlayCheck check = strip_check();
    const auto osd = play_and_take_screen(kNormalRecording, expected, check);
    EXPECT_EQ(check.faults(osd, expected), "");
}

}  // namespace
