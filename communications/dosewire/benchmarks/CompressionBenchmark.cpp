// Compresses a 34.6 MB density grid (256 x 256 x 132 floats) into one bzip2 stream on pools of
// 1 and 8 workers, on the process's own pool and, as the baseline in the same run, with libbz2's
// BZ2_bzBuffToBuffCompress on one thread at the same settings (block size 9, work factor 30).
// A run whose bytes differ from the baseline's is reported as an error. Target: 8 workers at
// least 6 times the baseline's rate. Decoding the stream back block by block on 8 workers is
// measured against libbz2's BZ2_bzBuffToBuffDecompress on one thread.
#include <bzlib.h>

#include <benchmark/benchmark.h>

#include <string>

#include "dosewire/StreamBZip2.h"
#include "dosewire/private/BZip2BlockScanner.h"
#include "dosewire/private/ParallelBZip2.h"
#include "dosewire/private/WorkerPool.h"
#include "dosewire/tests/support/DensityGridBytes.h"
#include "tests/support/benchmark/RatioReport.h"

namespace {

const std::string& grid() {
    static const std::string bytes = Tavri::densityGridBytes(256, 256, 132);
    return bytes;
}

std::string libraryStream(const std::string& input) {
    unsigned int length = static_cast<unsigned int>(input.size() + input.size() / 100 + 600);
    std::string out(length, '\0');
    if (BZ2_bzBuffToBuffCompress(&out[0], &length, const_cast<char*>(input.data()),
                                 static_cast<unsigned int>(input.size()), 9, 0, 30) != BZ_OK) {
        out.clear();
        return out;
    }
    out.resize(length);
    return out;
}

std::size_t blockCount(const std::string& input) {
    Tavri::BZip2BlockScanner scanner(input.data(), input.size());
    std::size_t blocks = 0;
    for (std::size_t end = 0; end < input.size(); end = scanner.nextPieceEnd()) {
        ++blocks;
    }
    return blocks;
}

const std::string& expected() {
    static const std::string stream = libraryStream(grid());
    return stream;
}

void finish(benchmark::State& state, const std::string& made) {
    if (made != expected()) {
        state.SkipWithError("the stream differs from libbz2's");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * grid().size()));
    state.counters["MB"] = static_cast<double>(grid().size()) / 1e6;
    static const std::size_t blocks = blockCount(grid());
    state.counters["blocks"] = static_cast<double>(blocks);
}

void BM_LibraryBZip2(benchmark::State& state) {
    std::string made;
    for (auto _ : state) {
        made = libraryStream(grid());
        benchmark::DoNotOptimize(made.data());
    }
    finish(state, made);
}

// A pool of state.range(0) workers, started before the clock.
void BM_ParallelBZip2(benchmark::State& state) {
    Tavri::WorkerPool pool(static_cast<unsigned>(state.range(0)));
    Tavri::BZip2BlockRegistry registry;
    std::string made;
    for (auto _ : state) {
        made = Tavri::ParallelBZip2::compress(grid().data(), grid().size(), pool, registry);
        benchmark::DoNotOptimize(made.data());
    }
    finish(state, made);
}

// What a session does: one worker per processor the process may use.
void BM_CompressBytes(benchmark::State& state) {
    state.counters["workers"] = Tavri::WorkerPool::shared().size();
    std::string made;
    for (auto _ : state) {
        made = Tavri::StreamBZip2::compressBytes(grid().data(), grid().size());
        benchmark::DoNotOptimize(made.data());
    }
    finish(state, made);
}

// Decoding the stream back: libbz2 on one thread, then block by block on 8 workers.
void decoded(benchmark::State& state, const std::string& made) {
    if (made != grid()) {
        state.SkipWithError("the decoded bytes differ from the grid");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * grid().size()));
}

void BM_LibraryBZip2Decompress(benchmark::State& state) {
    const std::string& stream = expected();
    std::string made;
    for (auto _ : state) {
        made.assign(grid().size(), '\0');
        unsigned int length = static_cast<unsigned int>(made.size());
        if (BZ2_bzBuffToBuffDecompress(&made[0], &length, const_cast<char*>(stream.data()),
                                       static_cast<unsigned int>(stream.size()), 0, 0) != BZ_OK) {
            made.clear();
        }
        made.resize(length);
    }
    decoded(state, made);
}

void BM_ParallelBZip2Decompress(benchmark::State& state) {
    Tavri::WorkerPool pool(static_cast<unsigned>(state.range(0)));
    const std::string& stream = expected();
    std::string made;
    for (auto _ : state) {
        if (!Tavri::ParallelBZip2::decompress(stream.data(), stream.size(), grid().size(), pool,
                                              made)) {
            made.clear();
        }
    }
    decoded(state, made);
}

BENCHMARK(BM_LibraryBZip2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ParallelBZip2)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_LibraryBZip2Decompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParallelBZip2Decompress)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompressBytes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return dosvara::bench::runWithRatios(
        argc, argv,
        {{"BM_ParallelBZip2/8", "BM_LibraryBZip2",
          "34.6 MB density grid on 8 workers, times single-threaded libbz2, same bytes", 6},
         {"BM_ParallelBZip2/1", "BM_LibraryBZip2",
          "on 1 worker, times single-threaded libbz2: what cutting and joining cost"},
         {"BM_CompressBytes", "BM_LibraryBZip2",
          "the same on the process's own pool, times single-threaded libbz2"},
         {"BM_ParallelBZip2Decompress/8", "BM_LibraryBZip2Decompress",
          "decoding it back on 8 workers, times single-threaded libbz2"}});
}
