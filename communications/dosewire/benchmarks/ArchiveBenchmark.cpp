// Writes and reads a 256 x 256 x 256 dose grid through the portable binary archive, the
// session's streams included (a string reserved at the counted size; the received bytes read
// in place), and in the same run copies the same bytes with memcpy into memory mapped before
// the clock starts. Targets: write at least 0.25 and read at least 0.5 of memcpy's rate.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dosewire/CubicArray.h"
#include "dosewire/DoseGrid.h"
#include "dosewire/GridSize.h"
#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"
#include "dosewire/private/ByteCounter.h"
#include "dosewire/private/ByteSink.h"
#include "dosewire/private/ByteSource.h"
#include "tests/support/benchmark/RatioReport.h"

namespace {

constexpr std::size_t kEdge = 256;

const Tavri::DoseGrid& doseGrid() {
    static const Tavri::DoseGrid grid = [] {
        Tavri::CubicArray<float> v(kEdge, kEdge, kEdge, 0.0f);
        for (std::size_t n = 0; n < v.size(); ++n) {
            v[n] = static_cast<float>(n % 1000) * 0.25f;
        }
        return Tavri::DoseGrid(v, Tavri::GridSize(2, 2, 2));
    }();
    return grid;
}

const std::string& archiveBytes() {
    static const std::string bytes = [] {
        std::stringstream ss;
        {
            portable_binary_oarchive ar(ss);
            ar << doseGrid();
        }
        return ss.str();
    }();
    return bytes;
}

void BM_MemcpyMapped(benchmark::State& state) {
    const std::string& source = archiveBytes();
    std::string target(source.size(), '\1');
    for (auto _ : state) {
        std::memcpy(&target[0], source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

// The same into a block allocated in the iteration, as the archive's stream and a read grid
// are: it also pays for mapping fresh pages, a bound no fresh output can beat.
void BM_MemcpyFresh(benchmark::State& state) {
    const std::string& source = archiveBytes();
    for (auto _ : state) {
        std::unique_ptr<char[]> target(new char[source.size()]);
        std::memcpy(target.get(), source.data(), source.size());
        benchmark::DoNotOptimize(target.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

// Into a string through the session's streams: the archive counted first, the string reserved
// once, then written.
void BM_WriteDoseGrid(benchmark::State& state) {
    const Tavri::DoseGrid& grid = doseGrid();
    for (auto _ : state) {
        Tavri::ByteCounter counter;
        {
            std::ostream out(&counter);
            portable_binary_oarchive ar(out);
            ar << grid;
        }
        std::string bytes;
        bytes.reserve(counter.count);
        {
            Tavri::ByteSink sink(bytes);
            std::ostream out(&sink);
            portable_binary_oarchive ar(out);
            ar << grid;
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archiveBytes().size()));
}

// From the received bytes through the session's read-only stream into a new grid.
void BM_ReadDoseGrid(benchmark::State& state) {
    const std::string& bytes = archiveBytes();
    for (auto _ : state) {
        Tavri::ByteSource source(bytes.data(), bytes.size());
        std::istream in(&source);
        Tavri::DoseGrid grid;
        {
            portable_binary_iarchive ar(in);
            ar >> grid;
        }
        benchmark::DoNotOptimize(grid.grid().begin());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_MemcpyMapped)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteDoseGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadDoseGrid)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return dosvara::bench::runWithRatios(
        argc, argv,
        {{"BM_WriteDoseGrid", "BM_MemcpyMapped", "archive write, fraction of memcpy", 0.25},
         {"BM_ReadDoseGrid", "BM_MemcpyMapped", "archive read, fraction of memcpy", 0.5},
         {"BM_MemcpyFresh", "BM_MemcpyMapped", "memcpy into a fresh block, fraction of memcpy"},
         {"BM_WriteDoseGrid", "BM_MemcpyFresh",
          "archive write, fraction of memcpy into a fresh block"},
         {"BM_ReadDoseGrid", "BM_MemcpyFresh",
          "archive read, fraction of memcpy into a fresh block"}});
}
