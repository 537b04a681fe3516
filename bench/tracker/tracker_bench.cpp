// ZRTracker's marker-file run (WriteMarkerXml: load every log, filter, look up the recording,
// format the markers) over 1, 10 and 100 days of GPS logs (86,400 records a day, one a second,
// in hourly logs, with five-minute recordings indexed), next to loading the same logs alone:
// written into the marker file in pieces as the program does, the same pieces dropped (the
// text's own cost, without the file's), built whole in memory for comparison, and (at 1 day) the
// finished text alone written into a new file, the kernel's share. All count the log bytes, so
// the ratio of two rates is the writer's cost over plain reading; the 100-day run's time over the
// 10-day run's shows how the run grows with the card.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "bench/gps_day.h"
#include "bench/ratio_reporter.h"
#include "desktop/carddata/card_readers.h"
#include "desktop/tracker/marker_file.h"

namespace {

using kxbench::kDayHours;
using kxbench::kDayStart;

const int kDays[] = {1, 10, 100};

struct Days : kxbench::GpsDay {
    int days;
    carddata::RecordingIndex index;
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

carddata::GpsLogLoader Loader(desktop::Notifier &notifier, const Days &logs) {
    return carddata::GpsLogLoader(notifier, {.folder = [&logs] { return logs.dir.path(); }});
}

// Every record of the logs, a marker every interval seconds.
tracker::MarkerRun WholePeriod(const Days &logs, int64_t interval) {
    tracker::MarkerRun run;
    run.period_start = kDayStart - 1;
    run.period_end = kDayStart + static_cast<uint32_t>(logs.days) * 86400;
    run.interval = static_cast<uint32_t>(interval);
    return run;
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

enum class Into { kFile, kNothing, kMemory };

// One marker run an iteration, each with fresh memory as the program's one run has: into the
// marker file through one small piece of text, into nothing through that piece, or the whole
// text in memory, which pays for the first writes into as many new pages.
void MarkerRuns(benchmark::State &state, Into into) {
    const Days &logs = days(static_cast<int>(state.range(0)));
    desktop::StderrNotifier notifier;
    auto loader = Loader(notifier, logs);
    const tracker::MarkerRun run = WholePeriod(logs, state.range(1));
    int markers = 0;
    const std::string path = logs.dir / "markers.xml";
    for (auto _ : state) {
        std::string text = "<markers>";
        if (into == Into::kNothing) {
            markers =
                tracker::WriteMarkerXml(run, loader, logs.index, text, [](std::string &piece) {
                    benchmark::DoNotOptimize(piece.data());
                    piece.clear();
                    return true;
                });
        } else if (into == Into::kFile) {
            tracker::OutputFile file;
            const std::optional<int> written =
                file.Create(path) ? tracker::WriteMarkerFile(file, run, loader, logs.index)
                                  : std::nullopt;
            if (!written || !file.Close()) {
                state.SkipWithError(("cannot write " + path).c_str());
                break;
            }
            markers = *written;
        } else {
            markers = tracker::WriteMarkerXml(run, loader, logs.index, text);
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["markers"] = markers;
    state.SetBytesProcessed(state.iterations() * logs.log_bytes);
}

// The floor under the marker file: its bytes, built once, written into a new file in the same
// pieces. The kernel's copy of twice the logs' bytes into the file cache costs this much however
// fast the text is built.
void BM_WriteSameBytesIntoAFile(benchmark::State &state) {
    const Days &logs = days(static_cast<int>(state.range(0)));
    desktop::StderrNotifier notifier;
    auto loader = Loader(notifier, logs);
    const tracker::MarkerRun run = WholePeriod(logs, state.range(1));
    std::string text = "<markers>";
    tracker::WriteMarkerXml(run, loader, logs.index, text);
    const std::string path = logs.dir / "markers.xml";
    for (auto _ : state) {
        tracker::OutputFile file;
        bool written = file.Create(path);
        for (size_t at = 0; written && at < text.size(); at += tracker::kMarkerPieceBytes) {
            written = file.Write(std::string_view(text).substr(at, tracker::kMarkerPieceBytes));
        }
        if (!written || !file.Close()) {
            state.SkipWithError(("cannot write " + path).c_str());
            break;
        }
    }
    state.counters["text_bytes"] = static_cast<double>(text.size());
    state.SetBytesProcessed(state.iterations() * logs.log_bytes);
}

void BM_WriteMarkerFile(benchmark::State &state) {
    MarkerRuns(state, Into::kFile);
}

void BM_WriteMarkerText(benchmark::State &state) {
    MarkerRuns(state, Into::kNothing);
}

void BM_WriteMarkerXmlInMemory(benchmark::State &state) {
    MarkerRuns(state, Into::kMemory);
}

BENCHMARK(BM_ReadLogs)->ArgName("days")->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSameBytesIntoAFile)
    ->ArgNames({"days", "interval"})
    ->ArgsProduct({{1}, {1, 45}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMarkerFile)
    ->ArgNames({"days", "interval"})
    ->ArgsProduct({{1, 10, 100}, {1, 45}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMarkerText)
    ->ArgNames({"days", "interval"})
    ->ArgsProduct({{1, 10, 100}, {1, 45}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteMarkerXmlInMemory)
    ->ArgNames({"days", "interval"})
    ->ArgsProduct({{1, 10, 100}, {1, 45}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // Each marker run builds its text in fresh memory, as one run of the program does. Left
    // to itself glibc raises its threshold for mapping fresh memory after the first free, so
    // texts below 32 MiB would reuse the heap from one iteration to the next and only the
    // larger runs would pay for the first writes into new pages.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }
    const auto rate = [&reporter](const std::string &name) {
        const auto found = reporter.rates.find(name);
        return found == reporter.rates.end() ? 0.0 : found->second;
    };
    for (const std::string name : {"BM_WriteSameBytesIntoAFile", "BM_WriteMarkerFile",
                                   "BM_WriteMarkerText", "BM_WriteMarkerXmlInMemory"}) {
        std::printf("\n%s / reading the logs alone (86,400 records a day)\n", name.c_str());
        for (const int count : kDays) {
            const double read = rate("BM_ReadLogs/days:" + std::to_string(count));
            for (const int interval : {1, 45}) {
                const double write = rate(name + "/days:" + std::to_string(count) +
                                          "/interval:" + std::to_string(interval));
                if (read > 0 && write > 0) {
                    std::printf("%3d days, interval %2d s: %.2fx the time of reading alone\n",
                                count, interval, read / write);
                }
            }
        }
    }
    std::printf("\n100 days / 10 days of logs (the run's time; 10x is linear)\n");
    const auto growth = [&rate](const std::string &name, const std::string &tail) {
        const double ten = rate(name + "/days:10" + tail);
        const double hundred = rate(name + "/days:100" + tail);
        if (ten > 0 && hundred > 0) {
            // The rates count the logs' bytes, ten times more at 100 days.
            std::printf("%-44s %.2fx\n", (name + tail).c_str(), 10.0 * ten / hundred);
        }
    };
    growth("BM_ReadLogs", "");
    for (const char *name :
         {"BM_WriteMarkerFile", "BM_WriteMarkerText", "BM_WriteMarkerXmlInMemory"}) {
        growth(name, "/interval:1");
        growth(name, "/interval:45");
    }
    return 0;
}
