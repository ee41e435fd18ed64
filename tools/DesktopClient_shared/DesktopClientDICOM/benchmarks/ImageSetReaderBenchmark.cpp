// A 512 x 512 x 200 CT series of 16-bit files read by ImageSetReader, beside DCMTK loading the
// same files completely and nothing else (the baseline, single-threaded). The whole read should
// stay within 1.5 times the bare load; the ratio is printed as "ratio_to_load".
#include <benchmark/benchmark.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientResampler/thread_split.h"
#include "tests/support/benchmark/RatioReport.h"
#include "tests/support/dicom/CtSeriesWriter.h"

namespace {

struct Series {
    boost::filesystem::path directory;
    std::vector<std::string> files;

    Series()
        : directory(boost::filesystem::temp_directory_path() /
                    boost::filesystem::unique_path("dosvara-ct-bench-%%%%-%%%%")) {
        dicomfixtures::CtSeries series;
        series.rows = 512;
        series.columns = 512;
        series.pixelType = dicomfixtures::PixelType::Int16;
        series.intercept = -1024;
        series.slicePositions.clear();
        for (int k = 0; k < 200; ++k)
            series.slicePositions.push_back(200 - 1.25 * k);
        series.stored = [](int x, int y, int k) { return (x * 3 + y * 5 + k * 7) % 3000; };
        boost::filesystem::create_directories(directory);
        files = dicomfixtures::writeCtSeries(series, directory.string());
        // One read of every file before any measurement, so that reader and baseline alike
        // find the whole series in the page cache.
        std::vector<char> buffer(1 << 20);
        for (const std::string& file : files) {
            std::FILE* f = std::fopen(file.c_str(), "rb");
            if (f == nullptr)
                continue;
            while (std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size()) {
            }
            std::fclose(f);
        }
    }
    ~Series() {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(directory, ignored);
    }
};

const Series& series() {
    static const Series s;
    return s;
}

void BM_DcmtkLoadFile(benchmark::State& state) {
    const Series& s = series();
    for (auto _ : state) {
        for (const std::string& file : s.files) {
            DcmFileFormat format;
            // Every value read, so that the baseline holds the same bytes as the reader.
            if (format
                    .loadFile(file.c_str(), EXS_Unknown, EGL_noChange,
                              std::numeric_limits<Uint32>::max())
                    .bad())
                state.SkipWithError("load failed");
            benchmark::DoNotOptimize(format.getDataset());
        }
    }
    state.counters["voxels_per_second"] = benchmark::Counter(
        512.0 * 512 * 200 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// With state.range(0) processors (0: all the platform has).
void BM_ImageSetReader(benchmark::State& state) {
    const Series& s = series();
    std::unique_ptr<resample3d::thread_split::processor_count_override> processors;
    if (state.range(0) > 0)
        processors = std::make_unique<resample3d::thread_split::processor_count_override>(
            static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<ImageSet> imageSet;
        auto grid = ImageSetReader::getDensityGrid(s.files, imageSet);
        benchmark::DoNotOptimize(grid->values);
    }
    state.counters["voxels_per_second"] = benchmark::Counter(
        512.0 * 512 * 200 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_DcmtkLoadFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImageSetReader)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The reader's rate over the bare load's, measured in this run; its time may be at most 1.5 times
// the load's.
int main(int argc, char** argv) {
    return dosvara::bench::runWithRatios(
        argc, argv,
        {{"BM_ImageSetReader/0", "BM_DcmtkLoadFile",
          "image set reader on all processors, fraction of the bare DCMTK load of the same files",
          1 / 1.5},
         {"BM_ImageSetReader/1", "BM_DcmtkLoadFile", "the same on one processor"}});
}
