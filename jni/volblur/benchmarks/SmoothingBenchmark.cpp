// Smoothing rate per operation and kernel form, for a volume inside the cache and one far
// larger than it, one thread, 7-tap kernels. The scalar form is a plain correlation loop with
// the same operation order; each case also times a memcpy of the volume's bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "jni/common/CpuFeatures.h"
#include "jni/volblur/Convol.h"
#include "jni/volblur/RowFilter.h"
#include "jni/volblur/VolumeSmoothing.h"
#include "tests/support/benchmark/RatioReport.h"

namespace {

// The window of output i starts at src[i], so src must hold end + length - 1 samples, and dst is
// written at the same index i, not packed from 0. The unnamed pointer fills the broadcast kernel's
// place in the shared signature; this form reads only the plain kernel.
void scalarConvol(const float* src, float* dst, int start, int end, const float* kernel,
                  const float*, int length) {
    for (int i = start; i < end; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < length; ++k) {
            // Terms are added in rising k from 0. Float addition is not associative, so another
            // order could change the last bits.
            sum = sum + src[i + k] * kernel[k];
        }
        dst[i] = sum;
    }
}

// Output row i combines rows[i] to rows[i + length - 1], so the table needs count + length - 1
// pointers. Each of the lanes columns is summed on its own.
void scalarConvolColumns(const float* const* rows, float* dst, int dstPitch, int count, int lanes,
                         const float* kernel, const float*, int length) {
    for (int i = 0; i < count; ++i) {
        for (int x = 0; x < lanes; ++x) {
            float sum = 0.0f;
            for (int k = 0; k < length; ++k) {
                sum = sum + rows[i + k][x] * kernel[k];
            }
            // The cast comes before the product, so a large i times dstPitch is computed in
            // pointer width rather than in int.
            dst[static_cast<std::ptrdiff_t>(i) * dstPitch + x] = sum;
        }
    }
}

// The functions of one form belong together: map lays out the broadcast kernel at the width its
// convol and columns partners take. The scalar form ignores that kernel, so any valid map serves
// it.
struct Form {
    const char* name;
    MapKernelFunction map;
    ConvolFunction convol;
    ConvolColumnsFunction columns;
};

// The weights are symmetric and add up to 1, so smoothing the same volume again in each iteration
// does not make its values grow.
const float KERNEL[7] = {0.05f, 0.1f, 0.2f, 0.3f, 0.2f, 0.1f, 0.05f};

// Each entry of pointers aims into the slice of the same index, so the slice vectors must not be
// resized once the table is filled.
template <typename T>
struct Volume {
    int edge;
    std::vector<std::vector<T>> slices;
    std::vector<T*> pointers;
};

// Builds the cube on first use and keeps one per sample type and edge until the program ends.
// Cases that share a cube also share its contents, so a later case starts from data that earlier
// ones have smoothed. The map has no lock, so calls must come from one thread.
template <typename T>
Volume<T>& volume(int edge) {
    static std::map<int, std::unique_ptr<Volume<T>>> cache;
    auto& slot = cache[edge];
    if (!slot) {
        slot = std::make_unique<Volume<T>>();
        slot->edge = edge;
        std::mt19937 rng(2);
        const std::size_t n = static_cast<std::size_t>(edge) * static_cast<std::size_t>(edge);
        slot->slices.resize(static_cast<std::size_t>(edge));
        for (auto& s : slot->slices) {
            s.resize(n);
            for (auto& v : s) {
                // The remainder 0 to 199 is made signed before 100 is taken off, giving -100 to
                // 99, which fits a signed byte. In unsigned arithmetic the subtraction would wrap.
                v = static_cast<T>(static_cast<int>(rng() % 200) - 100);
            }
            slot->pointers.push_back(s.data());
        }
    }
    return *slot;
}

enum class Op { XY, Z, XYZ };

// The three filters are prepared before the timed loop, so their setup is not part of the measured
// rate. A cube needs just one extent, hence edge for every pass.
template <typename T>
void smoothing(benchmark::State& state, Form form, Op op, int edge) {
    Volume<T>& v = volume<T>(edge);
    RowFilter fx(form.map, form.convol, form.columns), fy(form.map, form.convol, form.columns),
        fz(form.map, form.convol, form.columns);
    if (!fx.prepareRows(KERNEL, 7, edge) || !fy.prepareRing(KERNEL, 7, edge) ||
        !fz.prepareColumns(KERNEL, 7, edge)) {
        state.SkipWithError("no memory");
        return;
    }
    for (auto _ : state) {
        // XYZ passes both this test and the one below, so its slices are smoothed in the plane
        // before the pass along z.
        if (op != Op::Z) {
            for (int s = 0; s < edge; ++s) {
                smoothSliceXY(v.pointers[static_cast<std::size_t>(s)], edge, edge, fx, fy);
            }
        }
        if (op != Op::XY) {
            // The centre 3 is 7 / 2, the middle tap, and the range 0 to edge covers every row.
            fz.columns(v.pointers.data(), edge, edge, 3, 0, edge);
        }
        // Makes the compiler treat the written samples as observed, so the stores cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    // One item is one voxel, counted once even when two passes touch it. The 64-bit iteration
    // count comes first, which keeps the whole product 64-bit.
    state.SetItemsProcessed(state.iterations() * edge * edge * edge);
}

// Copies as many bytes as the volume holds, for example 32 * 32 * 32 * 4 = 131072 for floats, and
// counts voxels as the smoothing cases do, so the rates can be divided directly.
void copyBaseline(benchmark::State& state, int edge, std::size_t sampleSize) {
    const std::size_t bytes = static_cast<std::size_t>(edge) * edge * edge * sampleSize;
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * edge * edge * edge);
}

// The ratio entries refer to benchmarks by name, so the strings built here must stay equal to the
// registered ones, such as smooth-xy/float-32cube-7tap/scalar.
template <typename T>
void registerType(std::vector<dosvara::bench::Ratio>& ratios, const char* type, int edge) {
    const std::string kase = std::string(type) + "-" + std::to_string(edge) + "cube-7tap";
    std::vector<Form> forms = {{"scalar", &mapKernelSSE, &scalarConvol, &scalarConvolColumns},
                               {"sse", &mapKernelSSE, &sseConvol, &sseConvolColumns}};
    // The AVX form is registered only where the processor has it, since running its instructions
    // elsewhere would fault.
    if (cpufeatures::hasAVX()) {
        forms.push_back({"avx", &mapKernelAVX, &avxConvol, &avxConvolColumns});
    }
    benchmark::RegisterBenchmark(("memcpy/" + kase).c_str(), copyBaseline, edge, sizeof(T))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    const std::pair<const char*, Op> ops[] = {{"xy", Op::XY}, {"z", Op::Z}, {"xy-then-z", Op::XYZ}};
    for (const auto& op : ops) {
        const std::string kernel = std::string("smooth-") + op.first + "/" + kase + "/";
        for (const Form& f : forms) {
            const std::string name = kernel + f.name;
            benchmark::RegisterBenchmark(name.c_str(), smoothing<T>, f, op.second, edge)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            ratios.push_back({name, "memcpy/" + kase, "fraction of memcpy of the volume"});
            // The scalar case is the base of the speed-up, so it gets only the memcpy ratio.
            if (std::string(f.name) != "scalar") {
                ratios.push_back({name, kernel + "scalar", "speed-up over scalar"});
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<dosvara::bench::Ratio> ratios;
    for (int edge : {32, 256}) {
        registerType<float>(ratios, "float", edge);
        registerType<std::int8_t>(ratios, "byte", edge);
    }
    return dosvara::bench::runWithRatios(argc, argv, ratios);
}
