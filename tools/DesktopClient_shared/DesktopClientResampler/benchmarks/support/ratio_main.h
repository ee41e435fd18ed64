#pragma once

// A benchmark main that runs every registered benchmark and then prints, for each pair named in
// the table, the ratio of the measured item rate to the baseline measured in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace resample3d_bench {

class rate_collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) {
                rates[run.benchmark_name()] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

// pairs: (measured benchmark name, baseline benchmark name, what the figure means)
struct ratio {
    const char* measured;
    const char* baseline;
    const char* meaning;
};

inline int run_with_ratios(int argc, char** argv, const std::vector<ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    rate_collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const ratio& r : ratios) {
        const auto m = reporter.rates.find(r.measured);
        const auto b = reporter.rates.find(r.baseline);
        if (m != reporter.rates.end() && b != reporter.rates.end() && b->second > 0) {
            std::printf("ratio %-40s / %-32s = %6.3f  (%s)\n", r.measured, r.baseline,
                        m->second / b->second, r.meaning);
        }
    }
    return 0;
}

}  // namespace resample3d_bench
