// Host CPU time of record mode against encoding alone. BM_Record runs the recorder on a
// fresh board root (1280x960 pictures of the board's two cameras, the real encoder, VIDEO,
// SDREC, GIO and the sound thread all running) for kBoardSeconds of board time and counts the
// pictures it wrote: once plain (the clock not set, so no clock is drawn), once with motion
// detection on every picture and the clock drawn every second (the clock set). BM_Direct then
// encodes as many pictures as the plain run wrote through libswscale and libavcodec directly.
// All report process CPU time, and the program prints each record run's ratio (direct /
// record: 1.0 means capture, ring, writer and sounds cost nothing beyond encoding).
// BM_EventLatency prints the board time from an impact to its event recording's creation.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/reference_encoder.h"
#include "cardformat/cardformat.h"
#include "platform/board/root.h"
#include "platform/board/sim_board.h"
#include "recorder/startup/main.h"
#include "tests/support/board_root.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280;
constexpr int kHeight = 960;
constexpr int kBoardSeconds = 30;
constexpr double kTimeScale = 2;
constexpr int kBitRate = 4000000;
constexpr int kIntraInterval = 30;
constexpr int64_t kPictureBytes = int64_t{kWidth} * kHeight * 2;

// Pictures the plain record run wrote; BM_Direct encodes as many.
int64_t recordedPictures = 0;

// What a record run adds to the plain one: settings options, and the board's start time.
struct RecordRun {
    uint32_t options;
    int64_t clock_start;
};
constexpr RecordRun kPlain{0, 0};
constexpr RecordRun kMotionAndClock{OPT_MOTION_DETECT | OPT_CLOCK_OVERLAY, 1331845200};

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

int64_t video_frames(const fs::path &folder) {
    int64_t frames = 0;
    if (!fs::exists(folder)) {
        return 0;
    }
    for (const auto &e : fs::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>()};
        for (size_t at = 0; at + sizeof(FRAMEINFO) <= bytes.size();) {
            FRAMEINFO f{};
            std::memcpy(&f, bytes.data() + at, sizeof f);
            if (f.checksum != cardformat::tag_word(FRAME_TAG_VIDEO) &&
                f.checksum != cardformat::tag_word(FRAME_TAG_AUDIO) &&
                f.checksum != cardformat::tag_word(FRAME_TAG_GPS)) {
                break;  // the trailer
            }
            frames += f.type == FRAME_TYPE_I || f.type == FRAME_TYPE_P ? 1 : 0;
            at += sizeof f + f.size;
        }
    }
    return frames;
}

SYSCFG settings() {
    SYSCFG c{};
    c.videoRes = 1;  // 1280x960
    c.PostEventTime = 1;
    c.GSX = c.GSY = c.GSZ = 6;
    c.sndFlag = 0x1;
    c.sndVolume = 5;
    c.EventVolume = 1;
    c.timezone = 21;
    c.reserved_1 = 1;
    return c;
}

std::vector<uint8_t> version_record() {
    vesk_version v{};
    std::memcpy(v.magic_number, "QWRM", 4);
    std::memcpy(v.model_number, "KX-Q118E", 8);
    v.model_id = 5;
    v.hw_version = 6;
    v.sw_version = 0x01020341;
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    return {p, p + sizeof v};
}

// A fresh board root with the version record and settings above, and what `run` adds; false
// with the reason.
bool prepare_board_root(const fs::path &root, const RecordRun &run,
                        board::RootSettings &root_settings, std::string &error) {
    fs::remove_all(root);
    const auto record = version_record();
    SYSCFG cfg = settings();
    cfg.options |= run.options;
    board::RootLayout layout;
    layout.root = root;
    layout.version_record = record;
    layout.settings = {reinterpret_cast<const uint8_t *>(&cfg), sizeof cfg};
    layout.clock_start = run.clock_start;
    return board::prepare_root(layout, error) == 0 &&
           board::load_root_settings(root, root_settings, error);
}

void BM_Record(benchmark::State &state, RecordRun run) {
    const kxtest::BoardRoot scratch("kx-record-bench", kxtest::BoardRoot::Folders::none);
    const fs::path root = scratch.root();
    int64_t pictures = 0;
    for (auto _ : state) {
        std::string error;
        board::RootSettings root_settings;
        if (!prepare_board_root(root, run, root_settings, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        board::set_encoder_kind(board::EncoderKind::mpeg4);
        board::clock().use_scaled(kTimeScale, run.clock_start * 1000000);
        board::Board &b = board::setup(root_settings.board, board::clock());
        std::atomic<bool> done{false};
        std::thread stopper([&] {
            while (!done.load() && board::clock().monotonic_us() < kBoardSeconds * 1000000LL) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            b.request_stop();
        });
        const double start = cpu_seconds();
        vesk_main(0, nullptr);
        const double used = cpu_seconds() - start;
        done = true;
        stopper.join();
        board::teardown();
        pictures =
            video_frames(scratch.card("data/normal")) + video_frames(scratch.card("data/event"));
        state.SetIterationTime(used);
        state.counters["cpu_s_per_board_s"] = used / kBoardSeconds;
    }
    if (run.options == kPlain.options) {
        recordedPictures = pictures;
    }
    state.SetItemsProcessed(pictures);
    state.SetBytesProcessed(pictures * kPictureBytes);
}

// A picture of the board's kind: two halves, a moving pattern.
std::vector<uint8_t> picture(int n) {
    std::vector<uint8_t> p(static_cast<size_t>(kPictureBytes));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t *px = &p[(size_t(y) * kWidth + x) * 2];
            px[0] = static_cast<uint8_t>(y < kHeight * 3 / 4 ? 160 : 100);
            px[1] = static_cast<uint8_t>(40 + ((x + y + 8 * n) / 16 % 2) * 70 +
                                         ((x + 4 * n) / 48 % 7 == 0 ? 100 : 0));
        }
    }
    return p;
}

void BM_Direct(benchmark::State &state) {
    std::vector<std::vector<uint8_t>> in;
    for (int n = 0; n < 30; ++n) {
        in.push_back(picture(n));
    }
    if (recordedPictures == 0) {
        state.SkipWithError("no record run");
        return;
    }
    kxbench::ReferenceEncoder encoder(kWidth, kHeight, kIntraInterval, kBitRate);
    if (!encoder.ok()) {
        state.SkipWithError("libavcodec set-up failed");
        return;
    }
    std::vector<uint8_t> out(static_cast<size_t>(kPictureBytes));
    for (auto _ : state) {
        const double start = cpu_seconds();
        for (int64_t n = 0; n < recordedPictures; ++n) {
            encoder.encode(in[static_cast<size_t>(n % 30)].data(), out.data());
            benchmark::DoNotOptimize(out.data());
        }
        state.SetIterationTime(cpu_seconds() - start);
    }
    state.SetItemsProcessed(recordedPictures);
    state.SetBytesProcessed(recordedPictures * kPictureBytes);
}

// The board time of the first event file created after `after_us`, if any yet.
std::optional<int64_t> event_file_created(const board::Board &b, int64_t after_us) {
    for (const auto &f : b.created_files()) {
        if (f.time_us > after_us && f.path.rfind("/mnt/mmc/data/event/", 0) == 0) {
            return f.time_us;
        }
    }
    return std::nullopt;
}

bool recording(const board::Board &b) {
    for (const auto &f : b.created_files()) {
        if (f.path.rfind("/mnt/mmc/data/normal/", 0) == 0) {
            return true;
        }
    }
    return false;
}

// Board time from the impact (the first accelerometer read returning it) to the creation of
// the event recording, in real time (time scale 1, so host delays are not multiplied) on the
// null encoder. The recorder's start-up takes about 20 s of it.
void BM_EventLatency(benchmark::State &state) {
    constexpr int64_t kRecordBeforeUs = 2000000;
    constexpr int64_t kWaitUs = 5000000;
    const kxtest::TempDir base("kx-event-bench");
    for (auto _ : state) {
        std::string error;
        board::RootSettings root_settings;
        if (!prepare_board_root(base.path() / "root", kPlain, root_settings, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        board::set_encoder_kind(board::EncoderKind::null);
        board::clock().use_scaled(1, 0);
        board::Board &b = board::setup(root_settings.board, board::clock());
        std::optional<int64_t> impact, created;
        std::atomic<bool> ended{false};
        std::thread driver([&] {
            while (!recording(b)) {
                if (ended.load()) {
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const int64_t hit_at = board::clock().monotonic_us() + kRecordBeforeUs;
            board::clock().sleep_us(kRecordBeforeUs);
            b.vesk().set_impact(500, 0, 0, hit_at + 100000);
            while (!created && board::clock().monotonic_us() < hit_at + kWaitUs) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                created = event_file_created(b, hit_at);
            }
            impact = b.vesk().impact_read_us();
            b.request_stop();
        });
        vesk_main(0, nullptr);
        ended = true;
        driver.join();
        board::teardown();
        board::set_encoder_kind(board::EncoderKind::mpeg4);
        if (!impact || !created) {
            state.SkipWithError("no event recording after the impact");
            break;
        }
        const double ms = static_cast<double>(*created - *impact) / 1000.0;
        state.SetIterationTime(ms / 1000.0);
        state.counters["impact_to_event_file_ms"] = ms;
        std::printf("impact to event file: %.1f ms of board time (aim under 50 ms)\n", ms);
    }
}

BENCHMARK_CAPTURE(BM_Record, plain, kPlain)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Record, motion_and_clock, kMotionAndClock)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_Direct)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_EventLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }
    const auto record = reporter.rates.find("BM_Record/plain/iterations:1/manual_time");
    const auto extras = reporter.rates.find("BM_Record/motion_and_clock/iterations:1/manual_time");
    const auto direct = reporter.rates.find("BM_Direct/iterations:1/manual_time");
    if (record == reporter.rates.end() || extras == reporter.rates.end() ||
        direct == reporter.rates.end()) {
        std::printf("\nno ratio: a run did not finish\n");
        return 1;
    }
    std::printf("\n%lld pictures of %dx%d in %d s of board time\n",
                static_cast<long long>(recordedPictures), kWidth, kHeight, kBoardSeconds);
    std::printf(
        "host CPU time: record mode %.2f s per board second; ratio direct / record %.2f "
        "(aim 0.85 or better)\n",
        static_cast<double>(recordedPictures * kPictureBytes) / record->second / kBoardSeconds,
        record->second / direct->second);
    std::printf(
        "with motion detection and the clock drawn: ratio direct / record %.2f, %+.1f%% "
        "against the plain run (aim within 2%%)\n",
        extras->second / direct->second, (extras->second / record->second - 1) * 100);
    return 0;
}
