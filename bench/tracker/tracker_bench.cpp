// ZRTracker's marker-file run (WriteMarkerXml: load every log, filter, look up the recording,
// format the markers) over a day of GPS logs (86,400 records, one a second, in 24 hourly logs,
// with 288 five-minute recordings indexed), next to loading the same logs alone. Both count the
// log bytes, so the ratio of their rates is the writer's cost over plain reading.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/gps_day.h"
#include "bench/ratio_reporter.h"
#include "desktop/tracker/card_readers.h"
#include "desktop/tracker/marker_file.h"

namespace {

using kxbench::kDayHours;
using kxbench::kDayStart;

struct Day : kxbench::GpsDay {
    tracker::RecordingIndex index;
    Day() {
        for (int r = 0; r < kDayHours * 12; ++r) {
            const uint32_t start = kDayStart + static_cast<uint32_t>(r * 300);
            index.Add({dir / ("rec" + std::to_string(r) + ".kx"), start, start + 299});
        }
    }
};

const Day &day() {
    static const Day made;
    return made;
}

tracker::GpsLogLoader Loader(desktop::Notifier &notifier) {
    return tracker::GpsLogLoader(notifier, {.folder = [] { return day().dir.path(); }});
}

void BM_ReadLogs(benchmark::State &state) {
    desktop::StderrNotifier notifier;
    auto loader = Loader(notifier);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kxbench::ReadEveryLog(loader));
    }
    state.SetBytesProcessed(state.iterations() * day().log_bytes);
}

void BM_WriteMarkerXml(benchmark::State &state) {
    desktop::StderrNotifier notifier;
    auto loader = Loader(notifier);
    tracker::MarkerRun run;
    run.period_start = kDayStart - 1;
    run.period_end = kDayStart + 86400;
    run.interval = static_cast<uint32_t>(state.range(0));
    int markers = 0;
    for (auto _ : state) {
        std::string text;
        markers = tracker::WriteMarkerXml(run, loader, day().index, text);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["markers"] = markers;
    state.SetBytesProcessed(state.iterations() * day().log_bytes);
}

BENCHMARK(BM_ReadLogs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMarkerXml)->Arg(1)->Arg(45)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }
    const auto read = reporter.rates.find("BM_ReadLogs");
    if (read == reporter.rates.end()) {
        return 0;
    }
    std::printf("\nmarker file run / reading the logs alone (a day, 86,400 records)\n");
    for (const char *interval : {"1", "45"}) {
        const auto write = reporter.rates.find(std::string("BM_WriteMarkerXml/") + interval);
        if (write != reporter.rates.end()) {
            std::printf("interval %2s s: %.2fx the time of reading alone\n", interval,
                        read->second / write->second);
        }
    }
    return 0;
}
