// A console reporter that also keeps each run's bytes per second, so a benchmark program can
// print the ratio of two runs over the same bytes after all runs.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kxbench {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) {
                rates[run.benchmark_name()] = rate->second;
            }
        }
    }
    // Bytes per second by benchmark name ("BM_Name/argument").
    std::map<std::string, double> rates;
};

// Runs the registered benchmarks through the reporter; false on unknown arguments.
inline bool run_benchmarks(int argc, char **argv, RatioReporter &reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return false;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

}  // namespace kxbench
