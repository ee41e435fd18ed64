#pragma once

// The main of every benchmark program: measures each benchmark against baselines run in the
// same process and prints the ratios, which stay meaningful on a shared, noisy machine where
// absolute times do not.
//
//   int main(int argc, char** argv) {
//       return dosvara::bench::runWithRatios(argc, argv,
//           {{"interp/float/avx2", "interp/float/scalar", "AVX2 over scalar", 2.5},
//            {"BM_Write", "BM_MemcpyMapped", "archive write, fraction of memcpy", 0.25}});
//   }
//
// - Every benchmark runs several times (5 unless --benchmark_repetitions says otherwise), the
//   repetitions of all benchmarks interleaved in random order, so a slow phase of the machine
//   falls on measurement and baseline alike.
// - A benchmark's rate is its items_per_second counter (SetItemsProcessed), else its
//   bytes_per_second (SetBytesProcessed), both per second of the time the benchmark is measured
//   in (processor time of its thread unless it uses real or manual time), else iterations per
//   second of real or manual time. A ratio is the measured rate over the baseline rate: above 1
//   means faster than the baseline, so give measurement and baseline the same item count.
// - The console shows mean, median and deviation of each benchmark. Each ratio is printed from
//   the medians and from the best repetitions of both sides, with its target (0 for none) and
//   whether the median reached it.
// - A benchmark is named as registered, with its arguments but without the suffixes the
//   library adds ("/real_time", "/manual_time", "/iterations:3"): "BM_Pass/8", "memcpy/case".
//   Ratios whose benchmarks did not run (filtered out, say) are only counted.
//
// Link the CMake target dosvara_benchmark_support (dosvara_add_benchmark does).

#include <string>
#include <vector>

namespace dosvara {
namespace bench {

struct Ratio {
    std::string measured;
    std::string baseline;
    std::string meaning;
    double target = 0;  // the least acceptable median ratio; 0: none
};

// Runs the benchmarks selected by the command line and prints the ratios. Returns the exit
// status of the program (1 for unrecognised arguments), not whether the targets were reached.
int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios);

}  // namespace bench
}  // namespace dosvara
