// TripReckoner's report (MakeExcelReport: load every log, filter, distance and driving time,
// rows of every column, the worksheet written to a file) over a day of GPS logs (86,400 records,
// one a second, in 24 hourly logs), next to loading the same logs alone with the same loader.
// Both count the log bytes, so the ratio of their rates is the report's cost over plain reading.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/gps_day.h"
#include "bench/ratio_reporter.h"
#include "desktop/report/report.h"

namespace {

const kxbench::GpsDay &day() {
    static const kxbench::GpsDay made;
    return made;
}

report::ReportHost Host(desktop::Notifier &notifier) {
    report::ReportHost host;
    host.notifier = &notifier;
    host.gps_folder = [] { return day().dir.path(); };
    host.output_path = [] { return day().dir / "report.xls"; };
    return host;
}

void BM_ReadLogs(benchmark::State &state) {
    desktop::StderrNotifier notifier;
    carddata::GpsLogLoader loader(notifier, report::ReportLoaderOptions(Host(notifier)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(kxbench::ReadEveryLog(loader));
    }
    state.SetBytesProcessed(state.iterations() * day().log_bytes);
}

void BM_MakeExcelReport(benchmark::State &state) {
    desktop::StderrNotifier notifier;
    report::Reporter reporter(Host(notifier));
    report::ReportRun run;
    run.period_start = kxbench::kDayStart - 1;
    run.period_end = kxbench::kDayStart + 86400;
    run.vehicle_text = "12GA3456";
    int rows = 0;
    for (auto _ : state) {
        rows = reporter.MakeExcelReport(run);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
    state.SetBytesProcessed(state.iterations() * day().log_bytes);
}

BENCHMARK(BM_ReadLogs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeExcelReport)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    kxbench::RatioReporter reporter;
    if (!kxbench::run_benchmarks(argc, argv, reporter)) {
        return 1;
    }
    const auto read = reporter.rates.find("BM_ReadLogs");
    const auto made = reporter.rates.find("BM_MakeExcelReport");
    if (read != reporter.rates.end() && made != reporter.rates.end()) {
        std::printf(
            "\nreport / reading the logs alone (a day, 86,400 records, every column): "
            "%.2fx the time of reading alone\n",
            read->second / made->second);
    }
    return 0;
}
