// ZRTracker's marker-file run (WriteMarkerXml: load every log, filter, look up the recording,
// format the markers) over 1, 10 and 100 days of GPS logs (86,400 records a day, one a second,
// in hourly logs, with five-minute recordings indexed), next to loading the same logs alone.
// Both count the log bytes, so the ratio of their rates is the writer's cost over plain
// reading; the 100-day run's time over the 10-day run's shows how the run grows with the card.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/gps_day.h"
#include "bench/ratio_reporter.h"
#include "desktop/tracker/card_readers.h"
#include "desktop/tracker/marker_file.h"

namespace {

using kxbench::kDayHours;
using kxbench::kDayStart;

const int kDays[] = {1, 10, 100};

struct Days : kxbench::GpsDay {
    int days;
    tracker::RecordingIndex index;
    explicit Days(int count) : GpsDay(count), days(count) {
        for (int r = 0; r < count * kDayHours * 12; ++r) {
            const uint32_t start = kDayStart + static_cast<uint32_t>(r * 300);
            index.Add({dir / ("rec" + std::to_string(r) + ".kx"), start, start + 299});
        }
    }
};

// Each period's logs are written once, when a benchmark first asks for them.
const Days &days(int count) {
    static std::map<int, std::unique_ptr<Days>> made;
    auto &slot = made[count];
    if (!slot) {
        slot = std::make_unique<Days>(count);
    }
    return *slot;
}

tracker::GpsLogLoader Loader(desktop::Notifier &notifier, const Days &logs) {
    return tracker::GpsLogLoader(notifier, {.folder = [&logs] { return logs.dir.path(); }});
}

void BM_ReadLogs(benchmark::State &state) {
    const Days &logs = days(static_cast<int>(state.range(0)));
    desktop::StderrNotifier notifier;
    auto loader = Loader(notifier, logs);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kxbench::ReadEveryLog(loader));
    }
    state.SetBytesProcessed(state.iterations() * logs.log_bytes);
}

void BM_WriteMarkerXml(benchmark::State &state) {
    const Days &logs = days(static_cast<int>(state.range(0)));
    desktop::StderrNotifier notifier;
    auto loader = Loader(notifier, logs);
    tracker::MarkerRun run;
    run.period_start = kDayStart - 1;
    run.period_end = kDayStart + static_cast<uint32_t>(logs.days) * 86400;
    run.interval = static_cast<uint32_t>(state.range(1));
    int markers = 0;
    for (auto _ : state) {
        std::string text;
        markers = tracker::WriteMarkerXml(run, loader, logs.index, text);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["markers"] = markers;
    state.SetBytesProcessed(state.iterations() * logs.log_bytes);
}

BENCHMARK(BM_ReadLogs)->ArgName("days")->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMarkerXml)
    ->ArgNames({"days", "interval"})
    ->ArgsProduct({{1, 10, 100}, {1, 45}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }
    const auto rate = [&reporter](const std::string &name) {
        const auto found = reporter.rates.find(name);
        return found == reporter.rates.end() ? 0.0 : found->second;
    };
    std::printf("\nmarker file run / reading the logs alone (86,400 records a day)\n");
    for (const int count : kDays) {
        const double read = rate("BM_ReadLogs/days:" + std::to_string(count));
        for (const int interval : {1, 45}) {
            const double write = rate("BM_WriteMarkerXml/days:" + std::to_string(count) +
                                      "/interval:" + std::to_string(interval));
            if (read > 0 && write > 0) {
                std::printf("%3d days, interval %2d s: %.2fx the time of reading alone\n", count,
                            interval, read / write);
            }
        }
    }
    std::printf("\n100 days / 10 days of logs (the run's time; 10x is linear)\n");
    const auto growth = [&rate](const std::string &label, const std::string &name,
                                const std::string &tail) {
        const double ten = rate(name + "/days:10" + tail);
        const double hundred = rate(name + "/days:100" + tail);
        if (ten > 0 && hundred > 0) {
            // The rates count the logs' bytes, ten times more at 100 days.
            std::printf("%-28s %.2fx\n", label.c_str(), 10.0 * ten / hundred);
        }
    };
    growth("reading the logs", "BM_ReadLogs", "");
    growth("marker file, interval  1 s", "BM_WriteMarkerXml", "/interval:1");
    growth("marker file, interval 45 s", "BM_WriteMarkerXml", "/interval:45");
    return 0;
}
