// The vesk program in real time on the real encoder: recordings that pass the checker, whose
// every video frame decodes with both cameras' pictures in their regions, at the rates the
// camera and the audio codec deliver. Labelled slow: each run takes its board time in host time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cardformat/cardformat.h"
#include "platform/board/console.h"
#include "tests/recorder/program_spawn.h"
#include "tests/support/board_root.h"
#include "tests/tools/decode_check.h"
#include "tests/tools/recording_check.h"

namespace {

namespace fs = std::filesystem;

using kxtest::read_file;

// Runs a program to its end with its output in `out`; the exit status, or -1.
int run(const std::vector<std::string> &args, const fs::path &out) {
    const pid_t pid = recordertest::spawn_program(args, out);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::span<const uint8_t> as_span(const std::string &bytes) {
    return {reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size()};
}

struct Frame {
    uint16_t type;
    uint32_t sec, usec;
};

std::vector<Frame> frames_of(const std::string &bytes) {
    std::vector<Frame> out;
    const size_t end = bytes.size() - sizeof(FILEINFO);
    for (size_t at = 0; at + sizeof(FRAMEINFO) <= end;) {
        FRAMEINFO h{};
        std::memcpy(&h, bytes.data() + at, sizeof h);
        out.push_back({h.type, h.time_sec, h.time_usec});
        at += sizeof h + h.size;
    }
    return out;
}

// The frame number in a camera picture's stamp: 32 cells of 16 pixels from (8, 8).
uint32_t stamp(const kxcheck::DecodedPicture &p) {
    uint32_t value = 0;
    for (int i = 0; i < 32; ++i) {
        value = value << 1 | (p.y[16 * p.y_stride + 8 + i * 16 + 8] > 128 ? 1u : 0u);
    }
    return value;
}

// Chroma of the picture at (x, y): positive when bluish (U above V), negative when reddish.
int blue_minus_red(const kxcheck::DecodedPicture &p, int x, int y) {
    return p.u[(y / 2) * p.u_stride + x / 2] - p.v[(y / 2) * p.v_stride + x / 2];
}

class RealTimeRecording : public ::testing::Test {
  protected:
    // Prepares a root with vesk_root and the extra arguments, records until `stop_at` and
    // checks the one normal recording.
    void record(const std::vector<std::string> &root_args, const std::string &board_conf,
                int stop_at) {
        const fs::path base = root_.base(), root = root_.root();
        std::vector<std::string> args = {VESK_ROOT_TOOL, "--root", root.string()};
        args.insert(args.end(), root_args.begin(), root_args.end());
        ASSERT_EQ(run(args, base / "root.txt"), 0) << read_file(base / "root.txt");
        std::ofstream(root / "board.conf", std::ios::app) << board_conf;
        std::ofstream(base / "run.scenario") << stop_at << " stop\n";
        ASSERT_EQ(run({VESK_PROGRAM, "--root", root.string(), "--scenario",
                       (base / "run.scenario").string(), "--time-scale", "1"},
                      base / "out.txt"),
                  0)
            << read_file(base / "out.txt");
        std::vector<fs::path> recordings;
        for (const auto &e : fs::directory_iterator(root_.card("data/normal"))) {
            recordings.push_back(e.path());
        }
        ASSERT_EQ(recordings.size(), 1u);
        bytes_ = read_file(recordings[0]);
        check_ = kxcheck::check_recording(as_span(bytes_), true);
        EXPECT_TRUE(check_.ok()) << kxcheck::summary(check_);
    }

    kxtest::BoardRoot root_{"kx-slow", kxtest::BoardRoot::Folders::none};
    // The one normal recording of the run and its check.
    std::string bytes_;
    kxcheck::Report check_;
};

TEST_F(RealTimeRecording, TwoCameraRecordingsDecodeWithBothPicturesInPlace) {
    ASSERT_NO_FATAL_FAILURE(record({}, "", 25));
    const std::span<const uint8_t> file = as_span(bytes_);
    const kxcheck::Report &check = check_;

    std::vector<uint32_t> stamps;
    int misplaced = 0;
    const kxcheck::DecodeReport decoded =
        kxcheck::decode_video(file, true, [&](const kxcheck::DecodedPicture &p) {
            stamps.push_back(stamp(p));
            // Front camera bluish in rows 0..719; the rear camera's rows reddish below, in
            // both halves.
            const bool in_place = blue_minus_red(p, 600, 360) > 20 &&
                                  blue_minus_red(p, 320, 900) < -20 &&
                                  blue_minus_red(p, 960, 900) < -20;
            misplaced += in_place ? 0 : 1;
        });
    EXPECT_TRUE(decoded.ok()) << kxcheck::decode_summary(decoded);
    EXPECT_EQ(decoded.decoded, check.video_i + check.video_p) << "from a key frame on";
    EXPECT_EQ(decoded.width, 1280);
    EXPECT_EQ(decoded.height, 960);
    EXPECT_EQ(misplaced, 0);
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()) &&
                std::adjacent_find(stamps.begin(), stamps.end()) == stamps.end())
        << "a new picture in every frame";

    // Pictures the capture thread had to skip (a host too busy to keep up, seen on a loaded
    // machine) are reported by count after the first second (the first mark closes a part of
    // a second); with them, no picture goes missing unreported. How fast the encoder runs is
    // measured by bench/record.
    const auto lines = board::split_lines(read_file(root_.base() / "out.txt"));
    const auto is_mark = [](const std::string &l) {
        return l.size() > 90 && l.find(" : ") == 90;  // the ring map with the picture count
    };
    auto second = std::find_if(lines.begin(), lines.end(), is_mark);
    ASSERT_NE(second, lines.end());
    second = std::find_if(second + 1, lines.end(), is_mark);
    ASSERT_NE(second, lines.end());
    int skipped = 0;
    for (auto l = second; l != lines.end(); ++l) {
        int n = 0;
        if (std::sscanf(l->c_str(), "\t- skipping %d frames.", &n) == 1) {
            skipped += n;
        }
    }
    if (skipped > 0) {
        std::printf("%d pictures skipped by a busy host\n", skipped);
    }

    // Rates: frames of a kind per second from one second after the first of them to the last
    // (at the start the codec hands over the blocks it had kept; GPS frames carry the second
    // before their own, so they take no part).
    const auto frames = frames_of(bytes_);
    const auto rate = [&](std::initializer_list<uint16_t> types, int unwritten) {
        std::vector<double> times;
        for (const Frame &f : frames) {
            if (std::find(types.begin(), types.end(), f.type) != types.end()) {
                times.push_back(f.sec + f.usec / 1e6);
            }
        }
        if (!times.empty()) {
            const double from = times.front() + 1;
            times.erase(times.begin(), std::find_if(times.begin(), times.end(),
                                                    [&](double t) { return t >= from; }));
        }
        EXPECT_GT(times.size(), 100u);
        return times.size() < 2 ? 0.0
                                : (times.size() - 1 + unwritten) / (times.back() - times.front());
    };
    EXPECT_NEAR(rate({FRAME_TYPE_I, FRAME_TYPE_P}, skipped), 30.0, 1.0);
    EXPECT_NEAR(rate({FRAME_TYPE_AUDIO}, 0), 1e6 / 93091, 0.3);
}

TEST_F(RealTimeRecording, FullHdRecordingDecodes) {
    SYSCFG c{};
    c.videoRes = 0x22;  // 1920x1080, quality 1
    c.PostEventTime = 1;
    c.GSX = c.GSY = c.GSZ = 6;
    c.sndFlag = 0x1;
    c.sndVolume = 5;
    c.EventVolume = 1;
    c.timezone = 21;
    c.reserved_1 = 1;
    std::ofstream(root_.base() / "settings.cfg", std::ios::binary)
        .write(reinterpret_cast<const char *>(&c), sizeof c);
    ASSERT_NO_FATAL_FAILURE(record({"--model", "KX-Q118E", "--model-id", "5", "--settings",
                                    (root_.base() / "settings.cfg").string()},
                                   "camera_width = 1920\ncamera_height = 1080\ncamera_layout = 0\n",
                                   16));
    std::vector<uint32_t> stamps;
    const kxcheck::DecodeReport decoded = kxcheck::decode_video(
        as_span(bytes_), true,
        [&](const kxcheck::DecodedPicture &p) { stamps.push_back(stamp(p)); });
    EXPECT_TRUE(decoded.ok()) << kxcheck::decode_summary(decoded);
    EXPECT_EQ(decoded.width, 1920);
    EXPECT_EQ(decoded.height, 1080);
    EXPECT_GT(decoded.decoded, 100u);
    EXPECT_TRUE(std::is_sorted(stamps.begin(), stamps.end()));
}

}  // namespace
