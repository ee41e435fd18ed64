// Writes and reads a 256 x 256 x 256 dose grid through the portable binary archive and, in
// the same run, copies the same bytes with memcpy; prints each direction's throughput as a
// fraction of memcpy's (target: at least 0.25).

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dosewire/CubicArray.h"
#include "dosewire/DoseGrid.h"
#include "dosewire/GridSize.h"
#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"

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

void BM_Memcpy(benchmark::State& state) {
    const std::string& source = archiveBytes();
    for (auto _ : state) {
        std::string target(source.size(), '\0');
        std::memcpy(&target[0], source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

void BM_WriteDoseGrid(benchmark::State& state) {
    const Tavri::DoseGrid& grid = doseGrid();
    for (auto _ : state) {
        std::stringstream ss;
        {
            portable_binary_oarchive ar(ss);
            ar << grid;
        }
        benchmark::DoNotOptimize(ss);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archiveBytes().size()));
}

void BM_ReadDoseGrid(benchmark::State& state) {
    const std::string& bytes = archiveBytes();
    for (auto _ : state) {
        state.PauseTiming();
        std::stringstream ss(bytes);
        state.ResumeTiming();
        Tavri::DoseGrid grid;
        {
            portable_binary_iarchive ar(ss);
            ar >> grid;
        }
        benchmark::DoNotOptimize(grid.grid().begin());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteDoseGrid)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadDoseGrid)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the console output and remembers each benchmark's bytes per second.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) {
                rates[run.benchmark_name()] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto rate = [&](const char* prefix) {
        for (const auto& [name, value] : reporter.rates) {
            if (name.rfind(prefix, 0) == 0) {
                return value;
            }
        }
        return 0.0;
    };
    const double memcpyRate = rate("BM_Memcpy");
    if (memcpyRate > 0) {
        std::cout << "dose grid " << kEdge << "^3 (" << archiveBytes().size() << " bytes)\n"
                  << "write / memcpy throughput: " << rate("BM_WriteDoseGrid") / memcpyRate
                  << " (target >= 0.25)\n"
                  << "read  / memcpy throughput: " << rate("BM_ReadDoseGrid") / memcpyRate
                  << " (target >= 0.25)\n";
    }
    return 0;
}
