/*
 * Runs the registered benchmarks through a reporter that notes one rate per successful repetition,
 * then divides the rates of paired benchmarks and prints a table. The names in the ratios must
 * equal the keys built by keyOf, since that is how the two sides are looked up. Command-line
 * defaults are added before the library parses the arguments, and the table follows once all runs
 * are over.
 */
#include "tests/support/benchmark/RatioReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace dosvara {
namespace bench {

namespace {

// Joins only the function name, arguments and thread part, leaving out empty ones: BM_Pass with
// argument 8 becomes "BM_Pass/8". Repetitions of one benchmark thus share a key.
std::string keyOf(const benchmark::BenchmarkReporter::Run& run) {
    std::string key = run.run_name.function_name;
    for (const std::string* part : {&run.run_name.args, &run.run_name.threads}) {
        if (!part->empty()) {
            key += "/" + *part;
        }
    }
    return key;
}

// Items take precedence over bytes when a run has both counters. Without either, a run with no
// accumulated time yields 0 instead of a division by zero.
double rateOf(const benchmark::BenchmarkReporter::Run& run) {
    for (const char* counter : {"items_per_second", "bytes_per_second"}) {
        const auto it = run.counters.find(counter);
        if (it != run.counters.end()) {
            return it->second.value;
        }
    }
    return run.real_accumulated_time > 0
               ? static_cast<double>(run.iterations) / run.real_accumulated_time
               : 0.0;
}

// Every repetition's rate by benchmark name; the console shows the aggregates (mean, median,
// deviation) where there are repetitions, else the single run.
class RateCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            // Aggregate runs must stay out of the rates, or a mean or deviation would count as
            // another repetition. Failed runs are passed on for display but give no rate.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                rates[keyOf(run)].push_back(rateOf(run));
            } else {
                shown.push_back(run);
            }
        }
        // With a single repetition there are no aggregates and shown is empty, so the runs
        // themselves are printed.
        ConsoleReporter::ReportRuns(shown.empty() ? runs : shown);
    }

    std::map<std::string, std::vector<double>> rates;
};

// Sorts its own copy and needs at least one value, which holds for each entry in rates because it
// is created by a push_back. {3, 1, 2} gives 2 and {4, 1, 3, 2} gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool hasFlag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i) {
        // Compares only the prefix, so "--benchmark_repetitions=9" matches the flag without its
        // value.
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    // Defaults go in front of the caller's arguments, so a flag on the command line wins.
    std::vector<char*> args(argv, argv + argc);
    // Writable arrays because the library takes char** arguments; they must live as long as args
    // points to them.
    char repetitions[] = "--benchmark_repetitions=5";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> defaults;
    if (!hasFlag(argc, argv, "--benchmark_repetitions")) {
        defaults.push_back(repetitions);
    }
    if (!hasFlag(argc, argv, "--benchmark_enable_random_interleaving")) {
        defaults.push_back(interleaving);
    }
    // The defaults go after the program name, which has to stay first.
    args.insert(args.begin() + (argc > 0 ? 1 : 0), defaults.begin(), defaults.end());
    // Counted before the terminating null is added, so the null is not taken for an argument.
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    // Initialize removes the flags it recognises and lowers count, so whatever is left after the
    // program name is unrecognised.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    RateCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::size_t width = 10;
    for (const Ratio& r : ratios) {
        width = std::max(width, r.measured.size());
    }
    const int w = static_cast<int>(width);
    std::printf(
        "\nRatios: measured rate / baseline rate, from the medians and from the best of the"
        " repetitions\n");
    std::printf("%-*s %8s %8s %8s  %s\n", w, "measured", "median", "best", "target", "baseline");
    std::size_t unmeasured = 0;
    for (const Ratio& r : ratios) {
        const auto m = reporter.rates.find(r.measured);
        const auto b = reporter.rates.find(r.baseline);
        if (m == reporter.rates.end() || b == reporter.rates.end()) {
            ++unmeasured;
            continue;
        }
        const double baselineMedian = median(b->second);
        const double baselineBest = *std::max_element(b->second.begin(), b->second.end());
        // Medians of 50 and 20 give 2.5. A baseline rate of zero gives a ratio of 0, which misses
        // any positive target.
        const double med = baselineMedian > 0 ? median(m->second) / baselineMedian : 0.0;
        const double best =
            baselineBest > 0 ? *std::max_element(m->second.begin(), m->second.end()) / baselineBest
                             : 0.0;
        char target[32] = "";
        if (r.target > 0) {
            // The mark depends on the unrounded median ratio alone: 2.4996 prints as 2.500 but is
            // still marked against a target of 2.5.
            std::snprintf(target, sizeof target, "%.2f%s", r.target, med >= r.target ? "" : "!");
        }
        std::printf("%-*s %8.3f %8.3f %8s  %s: %s\n", w, r.measured.c_str(), med, best, target,
                    r.baseline.c_str(), r.meaning.c_str());
    }
    if (unmeasured > 0) {
        std::printf("%zu ratios not measured: a side did not run.\n", unmeasured);
    }
    std::printf("A target marked ! is not reached by the median ratio.\n");
    return 0;
}

}  // namespace bench
}  // namespace dosvara
