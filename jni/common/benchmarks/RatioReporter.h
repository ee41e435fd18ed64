#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Console reporter that also prints, at the end, each kernel's rate, its time relative to a
// memcpy of the same bytes and its speed-up over the scalar form, all measured in this run.
// Names follow "<kernel>/<case>/<form>"; the memcpy baseline of a case is "memcpy/<case>" and
// the scalar form of a kernel is "<kernel>/<case>/scalar".
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                std::string name = run.benchmark_name();
                const std::string suffix = "/real_time";
                if (name.size() > suffix.size() &&
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
                    name.erase(name.size() - suffix.size());
                }
                Entry& e = entries_[name];
                e.seconds =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
                const auto it = run.counters.find("items_per_second");
                e.itemsPerSecond = it == run.counters.end() ? 0.0 : it->second.value;
                order_.push_back(name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-52s %14s %12s %12s\n", "kernel/case/form", "items/s", "x memcpy",
                    "vs scalar");
        for (const std::string& name : order_) {
            if (name.rfind("memcpy/", 0) == 0) {
                continue;
            }
            const std::size_t first = name.find('/');
            const std::size_t last = name.rfind('/');
            if (first == last) {
                continue;
            }
            const std::string kase = name.substr(first + 1, last - first - 1);
            const Entry& e = entries_[name];
            const auto copy = entries_.find("memcpy/" + kase);
            const auto scalar = entries_.find(name.substr(0, last) + "/scalar");
            std::printf("%-52s %14.4g %12.2f %12.2f\n", name.c_str(), e.itemsPerSecond,
                        copy == entries_.end() ? 0.0 : e.seconds / copy->second.seconds,
                        scalar == entries_.end() ? 0.0 : scalar->second.seconds / e.seconds);
        }
        std::printf(
            "x memcpy: kernel time / memcpy time of the same bytes; vs scalar: scalar time"
            " / kernel time\n");
    }

private:
    struct Entry {
        double seconds = 0.0;
        double itemsPerSecond = 0.0;
    };
    std::map<std::string, Entry> entries_;
    std::vector<std::string> order_;
};

// main() of a benchmark program that reports through RatioReporter.
#define RATIO_BENCHMARK_MAIN()                        \
    int main(int argc, char** argv) {                 \
        benchmark::Initialize(&argc, argv);           \
        RatioReporter reporter;                       \
        benchmark::RunSpecifiedBenchmarks(&reporter); \
        benchmark::Shutdown();                        \
        return 0;                                     \
    }
