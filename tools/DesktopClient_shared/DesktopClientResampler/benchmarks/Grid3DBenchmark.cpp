// Copying a CT-sized float grid against memcpy of the same bytes, and the per-sample axis
// lookups that the resamplers run for every sub-sample against a bare floor division.
#include "DesktopClientResampler/Grid3D.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "DesktopClientResampler/range_with_irregular_spacing.h"
#include "DesktopClientResampler/range_with_regular_spacing.h"
#include "tests/support/benchmark/RatioReport.h"

namespace {

// Times grid copies and axis lookups as paired benchmarks, so that each cost can be read as a
// ratio to a plain baseline from the same run. The three copy loops move the same 512 x 512 x 200
// floats, 209,715,200 bytes, and report voxels as items. The three lookup loops walk tables built
// by positions() and add up the indices found, which keeps the work observable. Each function
// registers itself under its own name, and main pairs those names for the report.
constexpr int nx = 512, ny = 512, nz = 200;
constexpr std::size_t voxels = static_cast<std::size_t>(nx) * ny * nz;

// memcpy of the grid's bytes into a destination mapped before the clock starts.
void BM_MemcpyMapped(benchmark::State& state) {
    std::unique_ptr<float[]> from(new float[voxels]());
    // The trailing () writes zeros to the whole block, so its pages are mapped before the loop;
    // without it the first iteration would also pay for page faults.
    std::unique_ptr<float[]> to(new float[voxels]());
    for (auto _ : state) {
        std::memcpy(to.get(), from.get(), voxels * sizeof(float));
        benchmark::DoNotOptimize(to.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(voxels));
}
BENCHMARK(BM_MemcpyMapped)->Unit(benchmark::kMillisecond);

// The same work as a grid copy: a fresh block (whose pages are touched by the copy) and memcpy.
void BM_MemcpyFresh(benchmark::State& state) {
    std::unique_ptr<float[]> from(new float[voxels]());
    for (auto _ : state) {
        // Left uninitialised on purpose: zeroing here would touch the pages before memcpy and add
        // a second write pass. Allocation and release both fall inside the timed loop, as they do
        // for the copy in BM_GridCopy.
        std::unique_ptr<float[]> to(new float[voxels]);
        std::memcpy(to.get(), from.get(), voxels * sizeof(float));
        benchmark::DoNotOptimize(to.get());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(voxels));
}
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond);

void BM_GridCopy(benchmark::State& state) {
    Grid3D<float> source(nx, ny, nz);
    for (auto _ : state) {
        Grid3D<float> copy(source);
        benchmark::DoNotOptimize(copy.values);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(voxels));
}
BENCHMARK(BM_GridCopy)->Unit(benchmark::kMillisecond);

constexpr int lookups = 1 << 16;

std::vector<double> positions(double origin, double end) {
    std::vector<double> p(lookups);
    for (int i = 0; i < lookups; ++i) {
        // 7919 is odd and lookups is a power of two, so the remainders visit every value from 0 to
        // 65535 once in scattered order: i = 9 gives 71271 % 65536 = 5735. The largest product,
        // 518,971,665, still fits an int. The fraction stays below 1, so end itself is not
        // produced.
        p[i] = origin + (end - origin) * ((i * 7919) % lookups) / double(lookups);
    }
    return p;
}

void BM_FloorBaseline(benchmark::State& state) {
    const std::vector<double> p = positions(-250.0, 250.0);
    for (auto _ : state) {
        unsigned sum = 0;
        for (double x : p) {
            // The divisor is 500 / 512, so x = -250 gives 0 and x = 0 gives 256. No position lies
            // below -250, which keeps the conversion to unsigned valid.
            sum += static_cast<unsigned>(std::floor((x + 250.0) / 0.9765625));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * lookups);
}
BENCHMARK(BM_FloorBaseline);

void BM_RegularLookup(benchmark::State& state) {
    // 512 spacings of 0.9765625 span 500, matching the interval and divisor of BM_FloorBaseline.
    const resample3d::range_with_regular_spacing r(-250.0, 0.9765625, 512);
    const std::vector<double> p = positions(r.origin(), r.end());
    const resample3d::range& axis = r;
    for (auto _ : state) {
        unsigned sum = 0;
        for (double x : p) {
            sum += axis.lowertickndx_spacing_remainder(x).index;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * lookups);
}
BENCHMARK(BM_RegularLookup);

void BM_IrregularLookup(benchmark::State& state) {
    std::vector<double> ticks;
    for (int i = 0; i <= 200; ++i) {
        // Ticks run 0, 2.6, 5.1, 7.5, so the gaps cycle through 2.6, 2.5 and 2.4: strictly
        // increasing, but with no single spacing to divide by.
        ticks.push_back(i * 2.5 + (i % 3 == 0 ? 0.0 : 0.1));
    }
    const resample3d::range_with_irregular_spacing r(ticks);
    const std::vector<double> p = positions(r.origin(), r.end());
    const resample3d::range& axis = r;
    for (auto _ : state) {
        unsigned sum = 0;
        for (double x : p) {
            sum += axis.lowertickndx_spacing_remainder(x).index;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * lookups);
}
BENCHMARK(BM_IrregularLookup);

}  // namespace

int main(int argc, char** argv) {
    // Each row gives the measured benchmark, then its baseline, as strings; renaming a benchmark
    // function means changing them here too.
    return dosvara::bench::runWithRatios(
        argc, argv,
        {{"BM_GridCopy", "BM_MemcpyFresh",
          "grid copy, fraction of memcpy into a fresh block (both map new pages)"},
         {"BM_GridCopy", "BM_MemcpyMapped", "grid copy, fraction of memcpy into mapped memory"},
         {"BM_RegularLookup", "BM_FloorBaseline", "regular axis lookups, fraction of bare floor"},
         {"BM_IrregularLookup", "BM_FloorBaseline",
          "irregular axis lookups (binary search), fraction of bare floor"}});
}
