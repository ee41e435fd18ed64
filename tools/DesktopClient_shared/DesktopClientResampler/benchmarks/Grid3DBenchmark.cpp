// Allocation and zeroing of a CT-sized float grid against a memset of the same bytes.
#include "Grid3D.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace {

constexpr int nx = 512, ny = 512, nz = 200;

void BM_MemsetBaseline(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(nx) * ny * nz;
    std::unique_ptr<float[]> block(new float[n]);
    for (auto _ : state) {
        std::memset(block.get(), 0, n * sizeof(float));
        benchmark::DoNotOptimize(block.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n * sizeof(float)));
}
BENCHMARK(BM_MemsetBaseline)->Unit(benchmark::kMillisecond);

void BM_GridCopy(benchmark::State& state) {
    Grid3D<float> source(nx, ny, nz);
    for (auto _ : state) {
        Grid3D<float> copy(source);
        benchmark::DoNotOptimize(copy.values);
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(source.size() * sizeof(float)));
}
BENCHMARK(BM_GridCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
