// Processing nodes on CT-sized data, each against a baseline measured in the same run:
// - the supersampling resampler (512 x 512 x 200 CT, and a mask of it, to a 2.5 mm grid) with
//   one worker and with 8 and all workers: voxels/s, sub-samples/s per worker and parallel
//   efficiency against the one-worker time;
// - the preserving resampler and the masking pass, each writing a fresh output, on 1, 8 and
//   all workers, against memcpy of the same bytes on one core into a destination already
//   mapped (and, for comparison, into a newly allocated one, which also pays for mapping);
// - flood fill of a body outline over 200 slices against copying the mask;
// - the peak resident memory of the process after each benchmark.
#include <sys/resource.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/bounded_coordinate_system.h"
#include "DesktopClientResampler/contour_to_image_stack.h"
#include "DesktopClientResampler/elementwise_modify_if.h"
#include "DesktopClientResampler/floodfill.h"
#include "DesktopClientResampler/image_stack.h"
#include "DesktopClientResampler/import.h"
#include "DesktopClientResampler/preserving_resampler.h"
#include "DesktopClientResampler/range_functions.h"
#include "DesktopClientResampler/range_with_regular_spacing.h"
#include "DesktopClientResampler/resampler.h"
#include "DesktopClientResampler/thread_split.h"
#include "tests/support/benchmark/RatioReport.h"

namespace {

using namespace resample3d;

constexpr int ct_nx = 512, ct_ny = 512, ct_nz = 200;
constexpr double ct_pixel = 500.0 / 512, ct_slice = 2.5;

boost::shared_ptr<range> regular(double origin, double spacing, unsigned intervals) {
    return boost::make_shared<range_with_regular_spacing>(origin, spacing, intervals);
}

boost::shared_ptr<bounded_coordinate_system> ct_system() {
    return boost::make_shared<bounded_coordinate_system>(regular(-250, ct_pixel, ct_nx - 1),
                                                         regular(-250, ct_pixel, ct_ny - 1),
                                                         regular(0, ct_slice, ct_nz - 1));
}

// An elliptic body of water in air, with a denser core.
const boost::shared_ptr<image_stack<float>>& ct_image() {
    static const auto stack = [] {
        const auto cs = ct_system();
        auto grid = boost::make_shared<Grid3D<float>>(ct_nx, ct_ny, ct_nz);
        for (int k = 0; k < ct_nz; ++k) {
            for (int j = 0; j < ct_ny; ++j) {
                for (int i = 0; i < ct_nx; ++i) {
                    const double x = cs->x()->tick(i) / 200, y = cs->y()->tick(j) / 150;
                    const double r = x * x + y * y;
                    grid->slices[k][j][i] = r < 0.2 ? 1.2f : (r < 1 ? 1.0f : 0.0012f);
                }
            }
        }
        return boost::make_shared<image_stack<float>>(grid, cs);
    }();
    return stack;
}

boost::shared_ptr<image_stack<bool>> ct_mask() {
    const auto cs = ct_system();
    auto grid = boost::make_shared<Grid3D<bool>>(ct_nx, ct_ny, ct_nz);
    for (int k = 0; k < ct_nz; ++k) {
        for (int j = 0; j < ct_ny; ++j) {
            for (int i = 0; i < ct_nx; ++i) {
                grid->set(i, j, k, (i / 7 + j / 5) % 2 == 0);
            }
        }
    }
    return boost::make_shared<image_stack<bool>>(grid, cs);
}

double peak_memory_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of the whole process (all threads), user and system.
double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

using float_import = import <image_stack<float>>;
using mask_import = import <image_stack<bool>>;
using contour_import = import <contour_stack>;

// The body of ct_image() as a mask, as a region of interest reaches the mask resampler.
const boost::shared_ptr<image_stack<bool>>& body_mask() {
    static const auto stack = [] {
        const auto& image = *ct_image();
        auto grid = boost::make_shared<Grid3D<bool>>(ct_nx, ct_ny, ct_nz);
        for (int k = 0; k < ct_nz; ++k) {
            for (int j = 0; j < ct_ny; ++j) {
                for (int i = 0; i < ct_nx; ++i) {
                    grid->set(i, j, k, image.grid()->slices[k][j][i] >= 1.0f);
                }
            }
        }
        return boost::make_shared<image_stack<bool>>(grid, image.coordinate_system());
    }();
    return stack;
}

// One evaluation of the resampler onto the 2.5 mm grid with the given worker count.
template <class In>
double resample_seconds(const boost::shared_ptr<image_stack<In>>& source, unsigned workers,
                        std::size_t& voxels, std::size_t& subsamples, double& cpu) {
    thread_split::processor_count_override processors(workers + 1);
    const auto target = boost::make_shared<bounded_coordinate_system>(
        regular(-248.75, 2.5, 199), regular(-248.75, 2.5, 199), regular(0, 2.5, 199));
    const auto node = boost::make_shared<resampler<In, float, cast_result, trilinear_interpolator>>(
        boost::make_shared<import <image_stack<In>>>(source), target, 2, In());
    const double cpu_start = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const auto out = node->result();
    const double t = seconds_since(start);
    cpu += process_cpu_seconds() - cpu_start;
    benchmark::DoNotOptimize(out->grid()->values);
    voxels = out->grid()->size();
    const std::size_t n = 200;  // ticks per axis; 3 sub-samples inside, 2 on the two end ticks
    const std::size_t per_axis = (n - 2) * 3 + 2 * 2;
    subsamples = per_axis * per_axis * per_axis;
    return t;
}

// The serial part of an evaluation: creating and filling the output and finding the index box.
template <class In>
double prepare_seconds(const boost::shared_ptr<image_stack<In>>& source) {
    const auto target = boost::make_shared<bounded_coordinate_system>(
        regular(-248.75, 2.5, 199), regular(-248.75, 2.5, 199), regular(0, 2.5, 199));
    const resampler<In, float, cast_result, trilinear_interpolator> node(
        boost::make_shared<import <image_stack<In>>>(source), target, 2, In());
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(node.bound_indices(target, 0.0f).second);
    return seconds_since(start);
}

template <class In>
void supersampling(benchmark::State& state, const boost::shared_ptr<image_stack<In>>& source) {
    const unsigned many = static_cast<unsigned>(state.range(0));
    double t1 = 0, tn = 0, serial = 0, cpu1 = 0, cpun = 0;
    std::size_t voxels = 0, subsamples = 0;
    for (auto _ : state) {
        t1 += resample_seconds(source, 1, voxels, subsamples, cpu1);
        tn += resample_seconds(source, many, voxels, subsamples, cpun);
        serial += prepare_seconds(source);
    }
    const double it = static_cast<double>(state.iterations());
    t1 /= it;
    tn /= it;
    serial /= it;
    state.counters["serial_prepare_s"] = serial;
    // CPU time of one worker against that of all: below 1 only where the split itself costs
    // work. On a loaded machine the wall-clock efficiency also counts waiting for cores.
    state.counters["cpu_time_efficiency"] = cpu1 / cpun;
    // Efficiency of the slab work alone, without the serial creation of the output.
    state.counters["parallel_efficiency_of_slabs"] = (t1 - serial) / (many * (tn - serial));
    state.counters["workers"] = many;
    state.counters["voxels_per_s_1"] = voxels / t1;
    state.counters["voxels_per_s_n"] = voxels / tn;
    state.counters["Msubsamples_per_s_per_worker_1"] = subsamples / t1 / 1e6;
    state.counters["Msubsamples_per_s_per_worker_n"] = subsamples / tn / many / 1e6;
    state.counters["parallel_efficiency"] = t1 / (many * tn);
    state.counters["peak_MiB"] = peak_memory_mib();
}

void BM_SupersamplingResampler(benchmark::State& state) {
    supersampling(state, ct_image());
}
BENCHMARK(BM_SupersamplingResampler)
    ->Arg(4)
    ->Arg(8)
    ->Arg(static_cast<int>(thread_split::worker_count()))
    ->Unit(benchmark::kSecond)
    ->Iterations(3)
    ->Repetitions(1)
    ->UseRealTime();

// The same onto occupancy fractions, from a mask of the body.
void BM_SupersamplingMaskResampler(benchmark::State& state) {
    supersampling(state, body_mask());
}
BENCHMARK(BM_SupersamplingMaskResampler)
    ->Arg(8)
    ->Arg(static_cast<int>(thread_split::worker_count()))
    ->Unit(benchmark::kSecond)
    ->Iterations(3)
    ->Repetitions(1)
    ->UseRealTime();

constexpr std::size_t preserving_bytes =
    std::size_t{ct_nx + 4} * (ct_ny + 4) * (ct_nz + 4) * sizeof(float);
constexpr std::size_t masking_bytes = std::size_t{ct_nx} * ct_ny * ct_nz * sizeof(float);

// memcpy of the bytes a node writes, on one core, into a destination whose pages are mapped
// before the clock starts: the bound a node's output is measured against.
void BM_MemcpyMapped(benchmark::State& state, std::size_t bytes) {
    const std::vector<char> from(bytes, 1);
    std::vector<char> to(bytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK_CAPTURE(BM_MemcpyMapped, preserving, preserving_bytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_MemcpyMapped, masking, masking_bytes)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same into a newly allocated destination, as a node's new image is: the copy then also
// pays for mapping the pages (one fault per 4 kB page on one core).
void BM_MemcpyFresh(benchmark::State& state, std::size_t bytes) {
    const std::vector<char> from(bytes, 1);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<char[]> to(new char[bytes]);
        std::memcpy(to.get(), from.data(), bytes);
        benchmark::DoNotOptimize(to.get());
        benchmark::ClobberMemory();
        state.SetIterationTime(seconds_since(start));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK_CAPTURE(BM_MemcpyFresh, preserving, preserving_bytes)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The preserving resampler onto a fresh grid two voxels wider on every side; the clock runs
// for the evaluation only, not for freeing the result.
void BM_PreservingResampler(benchmark::State& state) {
    const unsigned workers = static_cast<unsigned>(state.range(0));
    const auto target = boost::make_shared<bounded_coordinate_system>(
        regular(-250 - 2 * ct_pixel, ct_pixel, ct_nx + 3),
        regular(-250 - 2 * ct_pixel, ct_pixel, ct_ny + 3), regular(-5, ct_slice, ct_nz + 3));
    thread_split::processor_count_override processors(workers + 1);
    for (auto _ : state) {
        const auto node = boost::make_shared<preserving_resampler<float>>(
            boost::make_shared<float_import>(ct_image()), 0.0f, target);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(node->result()->grid()->values);
        state.SetIterationTime(seconds_since(start));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * preserving_bytes));
    state.counters["peak_MiB"] = peak_memory_mib();
}

// The density-override pass of a CT-sized image with a mask on the same grid.
void BM_MaskingPass(benchmark::State& state) {
    const unsigned workers = static_cast<unsigned>(state.range(0));
    const auto mask = boost::make_shared<mask_import>(ct_mask());
    thread_split::processor_count_override processors(workers + 1);
    for (auto _ : state) {
        const auto node = boost::make_shared<density_override>(
            boost::make_shared<float_import>(ct_image()), mask, assign_where{true, 1.5f});
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(node->result()->grid()->values);
        state.SetIterationTime(seconds_since(start));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * masking_bytes));
    state.counters["peak_MiB"] = peak_memory_mib();
}

const int all_workers = static_cast<int>(thread_split::worker_count());

// One, eight and all workers.
void worker_counts(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(8)->Arg(all_workers)->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(BM_PreservingResampler)->Apply(worker_counts)->UseManualTime();
BENCHMARK(BM_MaskingPass)->Apply(worker_counts)->UseManualTime();

// A body outline (ellipse of 460 x 340 pixels) on every one of 200 slices of 512 x 512.
boost::shared_ptr<algorithm<image_stack<bool>>> body_outline() {
    auto storage = boost::make_shared<std::deque<contour>>();
    std::vector<double> slices;
    for (int k = 0; k < ct_nz; ++k) {
        contour c;
        c.position = k * ct_slice;
        for (int p = 0; p < 720; ++p) {
            const double a = 2 * M_PI * p / 720;
            c.points.emplace_back(225 * std::cos(a) * (1 + 0.05 * std::sin(5 * a + k * 0.1)),
                                  165 * std::sin(a));
        }
        c.points.push_back(c.points.front());
        storage->push_back(c);
        slices.push_back(k * ct_slice);
    }
    const auto stack =
        boost::make_shared<contour_stack>(storage, make_range(slices), -1.0f, false, "BODY");
    return boost::make_shared<contour_to_image_stack>(boost::make_shared<contour_import>(stack),
                                                      -250, ct_pixel, ct_nx - 1, 0, -1, 0);
}

void BM_FloodFillBody(benchmark::State& state) {
    const unsigned workers = static_cast<unsigned>(state.range(0));
    const auto outline = body_outline();
    const auto drawn = outline->raw_result();
    thread_split::processor_count_override processors(workers + 1);
    double t = 0, base = 0;
    for (auto _ : state) {
        const auto node = boost::make_shared<floodfill>(outline, 1000);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(node->result()->grid()->nx);
        t += seconds_since(start);
        const auto copy_start = std::chrono::steady_clock::now();
        Grid3D<bool> copy(*drawn->grid());
        benchmark::DoNotOptimize(copy.slices.data());
        base += seconds_since(copy_start);
    }
    const double it = static_cast<double>(state.iterations());
    state.counters["workers"] = workers;
    state.counters["slices_per_s"] = ct_nz * it / t;
    state.counters["mask_copy_ratio"] = t / base;
    state.counters["peak_MiB"] = peak_memory_mib();
}
BENCHMARK(BM_FloodFillBody)
    ->Arg(1)
    ->Arg(static_cast<int>(thread_split::worker_count()))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const std::string all = std::to_string(all_workers);
    return dosvara::bench::runWithRatios(
        argc, argv,
        {{"BM_PreservingResampler/8", "BM_MemcpyMapped/preserving",
          "preserving resampler, 8 workers, fresh output: fraction of memcpy into mapped memory",
          0.5},
         {"BM_PreservingResampler/" + all, "BM_MemcpyMapped/preserving", "the same on all workers"},
         {"BM_PreservingResampler/1", "BM_MemcpyMapped/preserving", "the same on one worker"},
         {"BM_MemcpyFresh/preserving", "BM_MemcpyMapped/preserving",
          "memcpy into a fresh block, fraction of memcpy into mapped memory"},
         {"BM_MaskingPass/8", "BM_MemcpyMapped/masking",
          "masking pass, 8 workers, fresh output: fraction of memcpy into mapped memory", 0.5},
         {"BM_MaskingPass/" + all, "BM_MemcpyMapped/masking", "the same on all workers"},
         {"BM_MaskingPass/1", "BM_MemcpyMapped/masking", "the same on one worker"}});
}
