// Interpolation rate per kernel form, for a volume inside the cache and one far larger than
// it, with coherent (neighbouring points share cells) and random coordinates. Each case also
// times a memcpy of the bytes the kernel streams (coordinates in, results out).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "jni/common/CpuFeatures.h"
#include "jni/common/benchmarks/RatioReporter.h"
#include "jni/volsample/Interp.h"

namespace {

constexpr int ROW = 4096;
constexpr int ROWS = 1024;  // 4 M points per iteration

template <typename T>
struct Data {
    int dims[3];
    std::vector<std::vector<T>> slices;
    std::vector<const T*> pointers;
    std::vector<float> x, y, z, out;
};

template <typename T>
Data<T>& data(int edge, bool coherent) {
    static std::map<std::pair<int, bool>, std::unique_ptr<Data<T>>> cache;
    auto& slot = cache[{edge, coherent}];
    if (slot) {
        return *slot;
    }
    slot = std::make_unique<Data<T>>();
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
    const std::size_t n = static_cast<std::size_t>(ROW) * ROWS;
    d->x.resize(n);
    d->y.resize(n);
    d->z.resize(n);
    d->out.resize(n);
    const float top = static_cast<float>(edge - 1);
    std::uniform_real_distribution<float> any(0.0f, top);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t r = k / ROW, i = k % ROW;
        if (coherent) {
            // Rays along x through the volume, a new ray per row.
            d->x[k] = static_cast<float>(i) * top / ROW;
            d->y[k] = std::fmod(static_cast<float>(r) * 0.37f, top);
            d->z[k] =
                std::fmod(static_cast<float>(r) * 0.11f + static_cast<float>(i) * 0.001f, top);
        } else {
            d->x[k] = any(rng);
            d->y[k] = any(rng);
            d->z[k] = any(rng);
        }
    }
    return *d;
}

template <typename T>
void interpolation(benchmark::State& state, InterpFunction<T> kernel, int edge, bool coherent) {
    Data<T>& d = data<T>(edge, coherent);
    for (auto _ : state) {
        for (int r = 0; r < ROWS; ++r) {
            const std::size_t o = static_cast<std::size_t>(r) * ROW;
            kernel(d.dims, d.pointers.data(), d.x.data() + o, d.y.data() + o, d.z.data() + o,
                   d.out.data() + o, ROW);
        }
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * ROW * ROWS);
}

// The same bytes as the kernel streams: three coordinate arrays read, one result array written.
void copyBaseline(benchmark::State& state, int edge, bool coherent) {
    Data<float>& d = data<float>(edge, coherent);
    const std::size_t bytes = d.x.size() * sizeof(float);
    std::vector<float> sink(d.x.size() * 3);
    for (auto _ : state) {
        std::memcpy(sink.data(), d.x.data(), bytes);
        std::memcpy(sink.data() + d.x.size(), d.y.data(), bytes);
        std::memcpy(d.out.data(), d.z.data(), bytes);
        benchmark::DoNotOptimize(sink.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * ROW * ROWS);
}

template <typename T>
void registerType(const char* type, int edge, bool coherent) {
    const std::string kase = std::string(type) + "-" + std::to_string(edge) + "cube-" +
                             (coherent ? "coherent" : "random");
    struct Form {
        const char* name;
        InterpFunction<T> kernel;
        bool available;
    };
    const Form forms[] = {{"scalar", &interp<T>, true},
                          {"sse41", &interpSSE4<T>, cpufeatures::hasSSE41() == 1},
                          {"avx2", &interpAVX2<T>, cpufeatures::hasAVX2() == 1}};
    benchmark::RegisterBenchmark(("memcpy/" + kase).c_str(), copyBaseline, edge, coherent)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const Form& f : forms) {
        if (f.available) {
            benchmark::RegisterBenchmark(("interp/" + kase + "/" + f.name).c_str(),
                                         interpolation<T>, f.kernel, edge, coherent)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

const bool registered = [] {
    for (int edge : {32, 256}) {
        for (bool coherent : {true, false}) {
            registerType<float>("float", edge, coherent);
            registerType<short>("short", edge, coherent);
        }
    }
    return true;
}();

}  // namespace

RATIO_BENCHMARK_MAIN()
