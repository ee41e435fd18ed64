// Interpolation rate per kernel form, for a volume inside the cache and one far larger than
// it, with three point patterns: coherent (rays along x, about 16 points per cell), one new
// cell per point (a rotated or shifted volume sampled at about its own spacing, the common case
// of a host) and random. The one-new-cell pattern also runs on rows that start 16 and 8 bytes
// past a 32-byte boundary, as the host's float arrays do. Each case also times a memcpy of the
// bytes the kernel streams (coordinates in, results out) into memory already mapped. Rates are
// per second of the benchmark thread's processor time, which a crowded machine disturbs far
// less than wall-clock time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "jni/common/CpuFeatures.h"
#include "jni/volsample/Interp.h"
#include "tests/support/benchmark/RatioReport.h"

namespace {

constexpr int ROW = 4096;
constexpr int ROWS = 256;  // 1 M points per iteration
constexpr std::size_t POINTS = static_cast<std::size_t>(ROW) * ROWS;

enum class Pattern { coherent, newCell, random };

const char* nameOf(Pattern p) {
    switch (p) {
        case Pattern::coherent:
            return "coherent";
        case Pattern::newCell:
            return "newcell";
        default:
            return "random";
    }
}

// A float array whose first element lies `offset` bytes past a 32-byte boundary.
class OffsetFloats {
public:
    OffsetFloats(std::size_t n, std::size_t offset)
        : storage_(n + 8),
          data_(reinterpret_cast<float*>(
              (reinterpret_cast<std::uintptr_t>(storage_.data()) + 31) / 32 * 32 + offset)) {}
    float* data() { return data_; }
    float& operator[](std::size_t k) { return data_[k]; }

private:
    std::vector<float> storage_;
    float* data_;
};

template <typename T>
struct Data {
    Data(std::size_t offsetA, std::size_t offsetB)
        : x(POINTS, offsetA), y(POINTS, offsetB), z(POINTS, offsetA), out(POINTS, offsetB) {}
    int dims[3];
    std::vector<std::vector<T>> slices;
    std::vector<const T*> pointers;
    OffsetFloats x, y, z, out;
};

// alignment 32: every row on a 32-byte boundary; 16: every row 16 bytes past one; 8: rows 8
// and 24 bytes past one, so that peeling can align only half of them.
template <typename T>
Data<T>& data(int edge, Pattern pattern, int alignment) {
    static std::map<std::tuple<int, Pattern, int>, std::unique_ptr<Data<T>>> cache;
    auto& slot = cache[{edge, pattern, alignment}];
    if (slot) {
        return *slot;
    }
    const std::size_t a = alignment == 32 ? 0 : static_cast<std::size_t>(alignment);
    const std::size_t b = alignment == 8 ? 24 : a;
    slot = std::make_unique<Data<T>>(a, b);
    Data<T>* d = slot.get();
    d->dims[0] = d->dims[1] = d->dims[2] = edge;
    std::mt19937 rng(5);
    d->slices.resize(static_cast<std::size_t>(edge));
    for (auto& s : d->slices) {
        s.resize(static_cast<std::size_t>(edge) * static_cast<std::size_t>(edge));
        for (auto& v : s) {
            v = static_cast<T>(rng() % 2000);
        }
        d->pointers.push_back(s.data());
    }
    const float top = static_cast<float>(edge - 1);
    std::uniform_real_distribution<float> any(0.0f, top);
    for (std::size_t k = 0; k < POINTS; ++k) {
        const float r = static_cast<float>(k / ROW), i = static_cast<float>(k % ROW);
        switch (pattern) {
            case Pattern::coherent:  // rays along x through the volume, a new ray per row
                d->x[k] = i * top / ROW;
                d->y[k] = std::fmod(r * 0.37f, top);
                d->z[k] = std::fmod(r * 0.11f + i * 0.001f, top);
                break;
            case Pattern::newCell:  // a slightly rotated row, a bit more than a cell per point
                d->x[k] = std::fmod(0.31f + i * 1.07f, top);
                d->y[k] = std::fmod(0.53f + r * 0.37f + i * 0.05f, top);
                d->z[k] = std::fmod(r * 0.11f + i * 0.02f, top);
                break;
            case Pattern::random:
                d->x[k] = any(rng);
                d->y[k] = any(rng);
                d->z[k] = any(rng);
                break;
        }
    }
    return *d;
}

template <typename T>
void interpolation(benchmark::State& state, InterpFunction<T> kernel, int edge, Pattern pattern,
                   int alignment) {
    Data<T>& d = data<T>(edge, pattern, alignment);
    for (auto _ : state) {
        for (int r = 0; r < ROWS; ++r) {
            const std::size_t o = static_cast<std::size_t>(r) * ROW;
            kernel(d.dims, d.pointers.data(), d.x.data() + o, d.y.data() + o, d.z.data() + o,
                   d.out.data() + o, ROW);
        }
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * POINTS));
}

// The same bytes as the kernel streams: three coordinate arrays read, one result array
// written, into a destination whose pages are mapped before the clock starts.
void copyBaseline(benchmark::State& state, int edge, Pattern pattern, int alignment) {
    Data<float>& d = data<float>(edge, pattern, alignment);
    const std::size_t bytes = POINTS * sizeof(float);
    std::vector<float> sink(POINTS * 2, 1.0f);
    for (auto _ : state) {
        std::memcpy(sink.data(), d.x.data(), bytes);
        std::memcpy(sink.data() + POINTS, d.y.data(), bytes);
        std::memcpy(d.out.data(), d.z.data(), bytes);
        benchmark::DoNotOptimize(sink.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * POINTS));
}

template <typename T>
void registerCase(std::vector<dosvara::bench::Ratio>& ratios, const char* type, int edge,
                  Pattern pattern, int alignment) {
    const std::string kase = std::string(type) + "-" + std::to_string(edge) + "cube-" +
                             nameOf(pattern) +
                             (alignment == 32 ? "" : "-row" + std::to_string(alignment));
    struct Form {
        const char* name;
        InterpFunction<T> kernel;
        bool available;
    };
    const Form forms[] = {{"scalar", &interp<T>, true},
                          {"sse41", &interpSSE4<T>, cpufeatures::hasSSE41() == 1},
                          {"avx2", &interpAVX2<T>, cpufeatures::hasAVX2() == 1}};
    const std::string copy = "memcpy/" + kase;
    benchmark::RegisterBenchmark(copy.c_str(), copyBaseline, edge, pattern, alignment)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
    // Targets hold for the one-new-cell pattern: each level at least as fast as the one below
    // it, AVX2 at least 2.5 times scalar.
    const bool targeted = pattern == Pattern::newCell;
    std::string below;
    for (const Form& f : forms) {
        if (!f.available) {
            continue;
        }
        const std::string name = "interp/" + kase + "/" + f.name;
        benchmark::RegisterBenchmark(name.c_str(), interpolation<T>, f.kernel, edge, pattern,
                                     alignment)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.2);
        ratios.push_back({name, copy, "fraction of memcpy of the streamed bytes"});
        if (!below.empty()) {
            ratios.push_back({name, below, "speed-up over the level below", targeted ? 1.0 : 0});
        }
        if (below != "interp/" + kase + "/scalar" && std::string(f.name) != "scalar") {
            ratios.push_back({name, "interp/" + kase + "/scalar", "speed-up over scalar",
                              targeted && std::string(f.name) == "avx2" ? 2.5 : 0});
        }
        below = name;
    }
}

std::vector<dosvara::bench::Ratio> registerAll() {
    std::vector<dosvara::bench::Ratio> ratios;
    for (int edge : {32, 256}) {
        for (Pattern pattern : {Pattern::coherent, Pattern::newCell, Pattern::random}) {
            registerCase<float>(ratios, "float", edge, pattern, 32);
            registerCase<short>(ratios, "short", edge, pattern, 32);
        }
    }
    for (int alignment : {16, 8}) {
        registerCase<float>(ratios, "float", 256, Pattern::newCell, alignment);
        registerCase<short>(ratios, "short", 256, Pattern::newCell, alignment);
    }
    return ratios;
}

}  // namespace

int main(int argc, char** argv) {
    return dosvara::bench::runWithRatios(argc, argv, registerAll());
}
