// The whole patient model on a 512 x 512 x 200 CT (1 mm pixels, 2.5 mm slices) to a 2.5 mm
// grid, with 5 regions (2 density overrides), 30 regions (20 overrides) and 100 regions (20
// overrides), against resampling the CT alone in the same run:
// - median time on 8 workers, and its ratio to the CT-alone resampling (targets: 5 regions
//   < 3 s, 100 regions < 3 s);
// - peak resident memory of a fresh child process that builds the CT and the model, over the
//   CT's float grid (target: below 4 with 30 regions);
// - page faults per region for regions of two sizes, measured in fresh child processes as the
//   faults of the model with 40 equal regions less those with 10 of them, per region added
//   (median of 3),
//   against the pages of each region's box on the calculation grid and of the whole grid.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>

#include "DesktopClientResampler/bounded_coordinate_system_maker.h"
#include "DesktopClientResampler/cast_result.h"
#include "DesktopClientResampler/import.h"
#include "DesktopClientResampler/patient_model.h"
#include "DesktopClientResampler/range_with_regular_spacing.h"
#include "DesktopClientResampler/resampler.h"
#include "DesktopClientResampler/thread_split.h"
#include "DesktopClientResampler/trilinear_interpolator.h"

namespace {

using namespace resample3d;

constexpr int nx = 512, ny = 512, nz = 200;
constexpr double pixel = 1.0, slice = 2.5, calc_spacing = 2.5;
constexpr unsigned workers = 8;

boost::shared_ptr<bounded_coordinate_system> ct_system() {
    return boost::make_shared<bounded_coordinate_system>(
        boost::make_shared<range_with_regular_spacing>(-255.5, pixel, nx - 1),
        boost::make_shared<range_with_regular_spacing>(-255.5, pixel, ny - 1),
        boost::make_shared<range_with_regular_spacing>(0.0, slice, nz - 1));
}

// Water body of radius 200 mm with a bone and a lung cylinder, in air.
boost::shared_ptr<image_stack<float>> make_ct() {
    const auto cs = ct_system();
    auto grid = boost::make_shared<Grid3D<float>>(nx, ny, nz);
    for (int k = 0; k < nz; ++k) {
        for (int j = 0; j < ny; ++j) {
            const double y = cs->y()->tick(j);
            for (int i = 0; i < nx; ++i) {
                const double x = cs->x()->tick(i);
                float v = 0.0012f;
                if (std::hypot(x, y) < 200) {
                    v = 1.0f;
                    if (std::hypot(x - 80, y) < 30) {
                        v = 1.8f;
                    } else if (std::hypot(x + 80, y) < 40) {
                        v = 0.25f;
                    }
                }
                grid->slices[k][j][i] = v;
            }
        }
    }
    return boost::make_shared<image_stack<float>>(grid, cs);
}

contour_node cylinder(const std::string& name, double cx, double cy, double r, int first, int last,
                      float density, bool priority) {
    auto storage = boost::make_shared<std::deque<contour>>();
    for (int k = first; k <= last; ++k) {
        contour c;
        c.position = k * slice;
        for (int v = 0; v <= 64; ++v) {
            const double a = 2 * M_PI * (v % 64) / 64;
            c.points.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
        }
        storage->push_back(c);
    }
    return boost::make_shared<import <contour_stack>>(
        boost::make_shared<contour_stack>(storage, ct_system()->z(), density, priority, name));
}

// The body and regions - 1 organs; `overrides` of the organs carry a density, two of them
// with the priority flag.
std::vector<contour_node> make_regions(int regions, int overrides) {
    std::vector<contour_node> nodes = {cylinder("BODY", 0, 0, 205, 0, nz - 1, -1, false)};
    for (int r = 1; r < regions; ++r) {
        const double a = 2 * M_PI * r / regions;
        const double radius = 20 + (r % 4) * 8;
        const int first = (r * 7) % 120;
        const bool override_density = r <= overrides;
        nodes.push_back(cylinder(
            "organ" + std::to_string(r), 120 * std::cos(a), 120 * std::sin(a), radius, first,
            first + 60, override_density ? 0.3f + 0.05f * r : -1.0f, override_density && r <= 2));
    }
    return nodes;
}

// The body and `organs` equal cylinders of radius r over `slices` slices, without densities.
std::vector<contour_node> equal_regions(int organs, double r, int slices) {
    std::vector<contour_node> nodes = {cylinder("BODY", 0, 0, 205, 0, nz - 1, -1, false)};
    for (int o = 0; o < organs; ++o) {
        const double a = 2 * M_PI * o / std::max(organs, 1);
        const int first = (o * 13) % (nz - slices);
        nodes.push_back(cylinder("organ" + std::to_string(o), 120 * std::cos(a), 120 * std::sin(a),
                                 r, first, first + slices - 1, -1.0f, false));
    }
    return nodes;
}

boost::shared_ptr<bounded_coordinate_system> calc_system() {
    return bounded_coordinate_system_maker::compute_bcs(bounding_box(ct_system()), calc_spacing);
}

void build_model(const boost::shared_ptr<image_stack<float>>& ct, int regions, int overrides) {
    density_node image = boost::make_shared<import <image_stack<float>>>(ct);
    if (regions == 0) {
        resampler<float, float, cast_result, trilinear_interpolator> alone(image, calc_system(), 2,
                                                                           0.0f);
        benchmark::DoNotOptimize(alone.result());
        return;
    }
    float ignored = 0;
    patient_model model(std::move(image), make_regions(regions, overrides), calc_system(), 0.0f,
                        0.01f, -1.0f, ignored, {});
    benchmark::DoNotOptimize(model.getROIvoxelLists());
}

void build_model_of(const boost::shared_ptr<image_stack<float>>& ct,
                    std::vector<contour_node> regions) {
    float ignored = 0;
    patient_model model(boost::make_shared<import <image_stack<float>>>(ct), std::move(regions),
                        calc_system(), 0.0f, 0.01f, -1.0f, ignored, {});
    benchmark::DoNotOptimize(model.getROIvoxelLists());
}

const boost::shared_ptr<image_stack<float>>& shared_ct() {
    static const auto ct = make_ct();
    return ct;
}

std::map<std::string, double> seconds;  // per case, for the ratios

void BM_Time(benchmark::State& state) {
    const int regions = static_cast<int>(state.range(0));
    const int overrides = static_cast<int>(state.range(1));
    const thread_split::processor_count_override processors(workers + 1);
    const auto& ct = shared_ct();
    std::vector<double> runs;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        build_model(ct, regions, overrides);
        runs.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    const std::size_t n = runs.size();
    seconds[std::to_string(regions)] =
        n % 2 == 1 ? runs[n / 2] : (runs[n / 2 - 1] + runs[n / 2]) / 2;
    state.counters["voxels_per_s"] = benchmark::Counter(
        static_cast<double>(nx) * ny * nz * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Time)
    ->ArgNames({"regions", "overrides"})
    ->Args({0, 0})
    ->Args({5, 2})
    ->Args({30, 20})
    ->Args({100, 20})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

long status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(std::string(key).size()));
        }
    }
    return -1;
}

std::map<std::string, double> peak_ratio;

// Child mode: builds the CT and the model in a fresh process and writes its peak resident
// memory minus what it held at its start, in bytes.
int measure_peak(int regions, int overrides, int out) {
    const long before = status_kib("VmRSS:");
    {
        const thread_split::processor_count_override processors(workers + 1);
        build_model(make_ct(), regions, overrides);
    }
    const double bytes = 1024.0 * static_cast<double>(status_kib("VmHWM:") - before);
    return write(out, &bytes, sizeof bytes) == sizeof bytes ? 0 : 1;
}

// Child mode: builds the CT, then the model of the body and `organs` equal regions, and writes
// the minor page faults of the model alone.
int measure_faults(int organs, double r, int slices, int out) {
    // Every large block then comes fresh from the system and goes back when freed, whatever
    // was freed before, and one arena serves all threads: the faults count the pages touched.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_ARENA_MAX, 1);
    const auto ct = make_ct();
    std::vector<contour_node> regions = equal_regions(organs, r, slices);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    {
        const thread_split::processor_count_override processors(workers + 1);
        build_model_of(ct, std::move(regions));
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double faults = static_cast<double>(after.ru_minflt - before.ru_minflt);
    return write(out, &faults, sizeof faults) == sizeof faults ? 0 : 1;
}

// Runs this program in a fresh process with `args` and reads the double it writes.
bool child_value(const std::vector<std::string>& args, double& value) {
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) {
        return false;
    }
    std::vector<std::string> all = args;
    all.push_back(std::to_string(pipe_fd[1]));
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_fd[0]);
        std::vector<char*> argv = {const_cast<char*>("resample3d_patient_benchmarks")};
        for (std::string& a : all) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(pipe_fd[1]);
    const ssize_t got = read(pipe_fd[0], &value, sizeof value);
    close(pipe_fd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got == sizeof value && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct fault_result {
    double per_region = 0;
    double box_pages = 0;  // one region's box on the calculation grid, as float pages
};
std::map<std::string, fault_result> faults_by_size;
constexpr int fewer_organs = 10, more_organs = 40;

// Page faults per region of radius range(0) mm over range(1) slices.
void BM_FaultsPerRegion(benchmark::State& state) {
    const double r = static_cast<double>(state.range(0));
    const int slices = static_cast<int>(state.range(1));
    const std::string size[] = {std::to_string(r), std::to_string(slices)};
    std::vector<double> differences;
    for (auto _ : state) {
        for (int repetition = 0; repetition < 3; ++repetition) {
            double fewer = 0, more = 0;
            if (!child_value({"--measure-faults", std::to_string(fewer_organs), size[0], size[1]},
                             fewer) ||
                !child_value({"--measure-faults", std::to_string(more_organs), size[0], size[1]},
                             more)) {
                state.SkipWithError("child failed");
                return;
            }
            differences.push_back(more - fewer);
        }
    }
    std::sort(differences.begin(), differences.end());
    fault_result f;
    f.per_region = differences[differences.size() / 2] / (more_organs - fewer_organs);
    const double across = std::floor(2 * r / calc_spacing) + 2;
    const double along = std::floor((slices - 1) * slice / calc_spacing) + 2;
    f.box_pages = across * across * along * sizeof(float) / 4096.0;
    faults_by_size[std::to_string(state.range(0))] = f;
    state.counters["faults_per_region"] = f.per_region;
    state.counters["box_pages"] = f.box_pages;
}
BENCHMARK(BM_FaultsPerRegion)
    ->ArgNames({"radius_mm", "slices"})
    ->Args({30, 45})
    ->Args({90, 135})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peak in a freshly started process of its own (a forked one would reuse the pages the
// benchmark process already holds and hide its growth).
void BM_PeakMemory(benchmark::State& state) {
    const int regions = static_cast<int>(state.range(0));
    const int overrides = static_cast<int>(state.range(1));
    const double ct_bytes = 4.0 * nx * ny * nz;
    double peak_bytes = 0;
    for (auto _ : state) {
        int pipe_fd[2];
        if (pipe(pipe_fd) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        const std::string args[] = {"--measure-peak", std::to_string(regions),
                                    std::to_string(overrides), std::to_string(pipe_fd[1])};
        const pid_t child = fork();
        if (child == 0) {
            close(pipe_fd[0]);
            char* argv[] = {const_cast<char*>("resample3d_patient_benchmarks"),
                            const_cast<char*>(args[0].c_str()),
                            const_cast<char*>(args[1].c_str()),
                            const_cast<char*>(args[2].c_str()),
                            const_cast<char*>(args[3].c_str()),
                            nullptr};
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        close(pipe_fd[1]);
        double bytes = 0;
        const ssize_t got = read(pipe_fd[0], &bytes, sizeof bytes);
        close(pipe_fd[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (got != sizeof bytes || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("child failed");
            return;
        }
        peak_bytes = bytes;
    }
    peak_ratio[std::to_string(regions)] = peak_bytes / ct_bytes;
    state.counters["peak_MiB"] = peak_bytes / (1024.0 * 1024.0);
    state.counters["ct_grid_MiB"] = ct_bytes / (1024.0 * 1024.0);
    state.counters["peak_over_ct"] = peak_bytes / ct_bytes;
}
BENCHMARK(BM_PeakMemory)
    ->ArgNames({"regions", "overrides"})
    ->Args({0, 0})
    ->Args({5, 2})
    ->Args({30, 20})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--measure-peak") {
        return measure_peak(std::stoi(argv[2]), std::stoi(argv[3]), std::stoi(argv[4]));
    }
    if (argc == 6 && std::string(argv[1]) == "--measure-faults") {
        return measure_faults(std::stoi(argv[2]), std::stod(argv[3]), std::stoi(argv[4]),
                              std::stoi(argv[5]));
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    const auto alone = seconds.find("0");
    for (const char* regions : {"5", "30", "100"}) {
        const auto t = seconds.find(regions);
        if (t != seconds.end() && alone != seconds.end() && alone->second > 0) {
            std::printf(
                "patient model, %2s regions: %7.3f s = %6.2f x resampling the CT alone "
                "(%.3f s)%s\n",
                regions, t->second, t->second / alone->second, alone->second,
                std::string(regions) == "30" ? "" : "; target below 3 s");
        }
        const auto m = peak_ratio.find(regions);
        if (m != peak_ratio.end()) {
            std::printf("patient model, %2s regions: peak memory %5.2f x the CT's float grid%s\n",
                        regions, m->second, std::string(regions) == "30" ? "; target below 4" : "");
        }
    }
    const auto small = faults_by_size.find("30");
    const auto large = faults_by_size.find("90");
    for (const auto& f : faults_by_size) {
        std::printf(
            "page faults per region of radius %s mm: %8.1f for a box of %7.1f pages "
            "(%.2f faults per box page)\n",
            f.first.c_str(), f.second.per_region, f.second.box_pages,
            f.second.per_region / f.second.box_pages);
    }
    if (small != faults_by_size.end() && large != faults_by_size.end() &&
        small->second.per_region > 0) {
        const auto cs = calc_system();
        const double grid_pages = static_cast<double>(cs->x()->number_of_ticks()) *
                                  cs->y()->number_of_ticks() * cs->z()->number_of_ticks() *
                                  sizeof(float) / 4096.0;
        std::printf(
            "page faults per region, large over small: %.2f for boxes %.2f times as "
            "large; a whole calculation grid is %.0f pages\n",
            large->second.per_region / small->second.per_region,
            large->second.box_pages / small->second.box_pages, grid_pages);
    }
    const auto m0 = peak_ratio.find("0");
    if (m0 != peak_ratio.end()) {
        std::printf("resampling the CT alone: peak memory %5.2f x the CT's float grid\n",
                    m0->second);
    }
    return 0;
}
