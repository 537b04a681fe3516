// One paint of the G-sensor view with 350 blocks (a full recording) into its 550 x 64 canvas, next
// to a plain fill of that canvas. Prints the paint's time and its ratio to the fill; the aim is
// under 2 ms, as the view paints on every progress message.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/ratio_reporter.h"
#include "desktop/ui/controls/info_views_model.h"

namespace {

using ui::GSensorViewModel;

constexpr int kWidth = 550;
constexpr int kHeight = 64;
constexpr int64_t kCanvasBytes = int64_t{kWidth} * kHeight * 4;
constexpr int kBlocks = GSensorViewModel::kMaxBlocks;

// A full recording: one block a second, samples swinging on each axis.
struct Recording {
    std::vector<uint32_t> times;
    std::array<std::vector<int32_t>, 3> axes;
    Recording() {
        for (int b = 0; b < kBlocks; ++b) {
            times.push_back(static_cast<uint32_t>(b * 1000));
            for (int j = 0; j < GSensorViewModel::kSamplesPerBlock; ++j) {
                const double phase = (b * 40 + j) * 0.01;
                axes[0].push_back(static_cast<int32_t>(900 * std::sin(phase)));
                axes[1].push_back(static_cast<int32_t>(700 * std::cos(phase * 1.3)));
                axes[2].push_back(static_cast<int32_t>(1000 + 300 * std::sin(phase * 0.7)));
            }
        }
    }
};

void BM_GSensorViewPaint(benchmark::State &state) {
    const Recording recording;
    GSensorViewModel view;
    view.SetData(kBlocks, recording.times,
                 {recording.axes[0], recording.axes[1], recording.axes[2]}, 0, kBlocks * 1000);
    view.SetPosition(kBlocks * 500);
    desktop::Canvas canvas(kWidth, kHeight);
    for (auto _ : state) {
        view.Paint(canvas, true);
        benchmark::DoNotOptimize(canvas.data());
    }
    state.SetBytesProcessed(state.iterations() * kCanvasBytes);
}

void BM_PlainCanvasFill(benchmark::State &state) {
    desktop::Canvas canvas(kWidth, kHeight);
    for (auto _ : state) {
        canvas.fill(desktop::kBlack);
        benchmark::DoNotOptimize(canvas.data());
    }
    state.SetBytesProcessed(state.iterations() * kCanvasBytes);
}

BENCHMARK(BM_GSensorViewPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainCanvasFill)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }
    const auto paint = reporter.rates.find("BM_GSensorViewPaint");
    const auto fill = reporter.rates.find("BM_PlainCanvasFill");
    if (paint != reporter.rates.end() && fill != reporter.rates.end() && paint->second > 0) {
        std::printf("G-sensor view paint %.3f ms (aim: under 2 ms), %.2f times a plain fill\n",
                    1000.0 * kCanvasBytes / paint->second, fill->second / paint->second);
    }
    return 0;
}
