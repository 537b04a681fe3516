// Time per frame of the display at 1280 x 960 in the main window's 638 x 478: the two-camera
// composition (display mode 6, layout 0) and the plain picture (display mode 2). Each stream
// runs three ways in the same process: the decode chain alone (decode, filters, scale and
// convert, as the player's chain does), the whole display frame (decode, then compose and
// overlay into the window canvas), and composing with the overlay alone on the last decoded
// picture. Prints the figures, the display's ratio to the decode chain and the composing time
// a frame (the aim is under 10 ms on one core). The plain picture also runs at the full-screen
// window's size (a 1280 x 960 recording fitted to a 1920 x 1080 desktop: 1331 x 998 at (1, 1)),
// aiming under 16 ms a frame on one core.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "desktop/playback/decoder.h"
#include "desktop/playback/image_display.h"
#include "desktop/playback/picture_filters.h"
#include "desktop/playback/picture_values.h"
#include "tests/fixtures/playback_fixture.h"

namespace {

constexpr playback::Size kMainWindow{638, 478};
constexpr int kDual = 6;
constexpr int kPlain = 2;
// The plain picture drawn full screen (the benchmarks' argument; display mode 2).
constexpr int kFullScreenPlain = 102;
constexpr playback::Size kFullScreenPicture{1331, 998};

int display_mode(int arg) {
    return arg == kFullScreenPlain ? kPlain : arg;
}

// The full-screen flag is set while a full-screen run draws.
class FullScreenFlag {
  public:
    explicit FullScreenFlag(int arg) : on_(arg == kFullScreenPlain) {
        playback::PictureValues::process().set_full_screen(on_);
    }
    ~FullScreenFlag() { playback::PictureValues::process().set_full_screen(false); }
    FullScreenFlag(const FullScreenFlag &) = delete;
    FullScreenFlag &operator=(const FullScreenFlag &) = delete;

  private:
    bool on_;
};

struct Stream {
    std::vector<std::vector<uint8_t>> frames;  // header and payload, as the ring holds them
    size_t payload_bytes = 0;
};

const Stream &stream(int arg) {
    const int mode = display_mode(arg);
    static std::map<int, Stream> made;
    auto it = made.find(mode);
    if (it != made.end()) {
        return it->second;
    }
    fixtures::FixturePlan plan;
    if (mode == kDual) {
        plan = fixtures::two_camera_plan(fixtures::Cameras::Dual);
    } else {
        plan.width = 1280;
        plan.height = 960;
        plan.video_res = cardformat::pack_video_res(1, 2);
    }
    plan.seconds = 2;
    plan.fps = 30;
    plan.textured = true;
    plan.audio = false;
    const fixtures::Fixture f = fixtures::make_recording(plan);
    Stream s;
    for (const auto &v : f.video_frames()) {
        const auto begin = f.bytes.begin() + v.offset;
        s.frames.emplace_back(begin, begin + sizeof(FRAMEINFO) + v.header.size);
        s.payload_bytes += v.header.size;
    }
    return made.emplace(mode, std::move(s)).first->second;
}

void draw(playback::CImageDisplay &display, int arg) {
    if (arg == kDual) {
        display.DrawDualComposition(kMainWindow, {1, 1}, 0);
    } else if (arg == kFullScreenPlain) {
        display.DrawPictureLocked(kFullScreenPicture, {1, 1}, 0, false);
    } else {
        display.DrawPictureLocked(kMainWindow, {1, 1}, 0, false);
    }
}

int64_t bytes_of(const Stream &s, int64_t iterations) {
    return iterations * static_cast<int64_t>(s.payload_bytes / s.frames.size());
}

void BM_DecodeChain(benchmark::State &state) {
    const int mode = static_cast<int>(state.range(0));
    const Stream &s = stream(mode);
    playback::CDecoder decoder;
    decoder.SetDecoderMode(display_mode(mode));
    auto &filters = playback::PictureFilters::process();
    std::vector<uint8_t> bitmap(1280 * 960 * 4);
    size_t next = 0;
    for (auto _ : state) {
        decoder.DecodeFrame(s.frames[next]);
        next = (next + 1) % s.frames.size();
        filters.ApplyImageFilters(decoder.unfiltered_luma(), decoder.luma(), decoder.width(),
                                  decoder.height());
        decoder.ConvertFrame(1280, 960, bitmap);
        benchmark::DoNotOptimize(bitmap.data());
    }
    state.SetBytesProcessed(bytes_of(s, state.iterations()));
}

void BM_DisplayFrame(benchmark::State &state) {
    const int mode = static_cast<int>(state.range(0));
    const Stream &s = stream(mode);
    const FullScreenFlag full_screen(mode);
    playback::CImageDisplay display;
    display.ApplyDisplayMode(display_mode(mode));
    size_t next = 0;
    for (auto _ : state) {
        display.ShowFrame(s.frames[next]);
        next = (next + 1) % s.frames.size();
        draw(display, mode);
    }
    state.SetBytesProcessed(bytes_of(s, state.iterations()));
}

void BM_ComposeAndOverlay(benchmark::State &state) {
    const int mode = static_cast<int>(state.range(0));
    const Stream &s = stream(mode);
    const FullScreenFlag full_screen(mode);
    playback::CImageDisplay display;
    display.ApplyDisplayMode(display_mode(mode));
    for (const auto &frame : s.frames) {
        display.ShowFrame(frame);
    }
    playback::OverlayValues values;
    values.longitude = 127.5f;
    values.latitude = 37.25f;
    display.SetOverlay(values);
    for (auto _ : state) {
        draw(display, mode);
    }
    state.SetBytesProcessed(bytes_of(s, state.iterations()));
}

BENCHMARK(BM_DecodeChain)->Arg(kDual)->Arg(kPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayFrame)
    ->Arg(kDual)
    ->Arg(kPlain)
    ->Arg(kFullScreenPlain)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeAndOverlay)
    ->Arg(kDual)
    ->Arg(kPlain)
    ->Arg(kFullScreenPlain)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }
    for (const auto &[mode, name] : {std::pair{kDual, "mode 6 layout 0"},
                                     {kPlain, "mode 2 plain"},
                                     {kFullScreenPlain, "mode 2 plain, full screen 1331 x 998"}}) {
        const std::string arg = "/" + std::to_string(mode);
        // The full-screen picture decodes as the plain one does.
        const double chain = reporter.rates["BM_DecodeChain/" + std::to_string(display_mode(mode))];
        const double frame = reporter.rates["BM_DisplayFrame" + arg];
        const double compose = reporter.rates["BM_ComposeAndOverlay" + arg];
        if (chain <= 0 || frame <= 0 || compose <= 0) {
            continue;
        }
        // Every benchmark counts the same bytes a frame, so rates compare as frames do.
        const double frame_bytes = static_cast<double>(stream(mode).payload_bytes) /
                                   static_cast<double>(stream(mode).frames.size());
        std::printf(
            "%s: decode chain %.2f ms a frame, whole display frame %.2f ms (ratio %.2f), "
            "composing and overlay %.2f ms a frame\n",
            name, 1000.0 * frame_bytes / chain, 1000.0 * frame_bytes / frame, chain / frame,
            1000.0 * frame_bytes / compose);
    }
    return 0;
}
