// Whole runs on the phantom with 1, 5, 30, 100, 1,000 and 5,000 structures (the body and
// discs of many sizes inside it), each as a user's run makes it: the import of a data directory
// written once per count, then the console session against the stand-in server on loopback with two
// beam models. The run with one structure is the baseline of every other count, measured in the
// same process with the repetitions interleaved.
//
// Of each run the patient model (from its density table record to its grid record, where every
// region's mask, override and occupancy is made) is timed too, with the processor time the
// process spent in it: processor time over wall time is the number of processors busy on
// average, printed against the usable ones.
//
// Targets: 5,000 structures at most 20 times the run with one (a rate ratio of at least 0.05),
// and the patient model of 5 structures and more keeping most usable processors busy.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem.hpp>

#include "ProcessorCount/usableProcessorCount.h"
#include "plancalc/frame/ConfigurationDirectory.h"
#include "plancalc/frame/zad/ostream_channel.h"
#include "plancalc/import/AllDataManager.h"
#include "plancalc/session/ConsoleSession.h"
#include "tests/support/PhantomImport.h"
#include "tests/support/SessionTestSupport.h"
#include "tests/support/StandInServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/benchmark/RatioReport.h"
#include "tests/support/benchmark/TimedLines.h"
#include "tests/support/dicom/PhantomSeries.h"

namespace {

const std::vector<BeamModelVersionEntry> kModels = {{"LINAC1_6X", -1}, {"LINAC1_10X", -1}};
const int kCounts[] = {1, 5, 30, 100, 1000, 5000};

using Clock = dosvara::bench::TimedLines::Clock;

// Structure r of the body's others: one in ten a disc of 30 to 64 mm radius, the rest of 3 to
// 14 mm, spread over the body's inside, over 4 to 14 of the phantom's slices.
dicomfixtures::FixtureRoi disc(int r) {
    using dicomfixtures::Phantom;
    const double radius = r % 10 == 1 ? 30 + (r * 7) % 35 : 3 + (r * 13) % 12;
    const double angle = 2.39996 * r;
    const double distance = (Phantom::CYLINDER_RADIUS - 2 - radius) * ((r * 53) % 100) / 100.0;
    const int first = r % 6;
    const int last = std::min(first + 3 + r % 11, Phantom::SLICES - 1);
    dicomfixtures::FixtureRoi roi;
    roi.name = "Region" + std::to_string(r);
    for (int k = first; k <= last; ++k)
        roi.contours.push_back(dicomfixtures::circleContour(distance * std::cos(angle),
                                                            distance * std::sin(angle), radius,
                                                            k * Phantom::SLICE_STEP));
    return roi;
}

// The configuration directory of the process, and one data directory per structure count,
// written when first asked for.
class Directories {
public:
    Directories() {
        dir_.write("config/DosvaraDefault.xml", PhantomImport::settingsScript());
        dir_.write("config/BeamModelDictionary.xml", PhantomImport::beamModelDictionary(kModels));
        ::setenv(ConfigurationDirectory::OVERRIDE_VARIABLE, dir_.file("config").c_str(), 1);
    }

    std::string data(int structures) {
        const std::string path = dir_.file("data" + std::to_string(structures));
        if (!boost::filesystem::exists(path)) {
            dicomfixtures::PhantomCase c = PhantomImport::patientCase(kModels.size());
            for (int r = 1; r < structures; ++r)
                c.shapedRois.push_back(disc(r));
            c.write(path);
        }
        return path;
    }

    std::string output() const { return dir_.file("out"); }

private:
    TempDir dir_;
};

Directories& directories() {
    static Directories d;
    return d;
}

const Tavri::StandInServer& server() {
    static const Tavri::StandInServer s(standInOptions(phantomMachineFixture()));
    static const bool tuned = (tuneSessionsFor(s, std::chrono::minutes(10)), true);
    (void)tuned;
    return s;
}

using dosvara::bench::TimedLines;

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

struct ModelTimes {
    double wall = 0;
    double processor = 0;
};
std::map<int, std::vector<ModelTimes>> modelTimes;  // per structure count, every run

// One whole run; returns its wall time and notes its patient model's times.
double oneRun(int structures) {
    Directories& d = directories();
    const std::string data = d.data(structures);
    server();
    boost::filesystem::remove_all(d.output());
    boost::filesystem::create_directories(d.output());

    TimedLines buffer;
    std::ostream stream(&buffer);
    auto channel = zad::make_ostream_channel(
        "logging", stream, zad::glue<zad::message, zad::endl>(zad::message(-1, ""), zad::endl()),
        __LINE__, __FILE__, "ManyStructuresBenchmark");

    const Clock::time_point start = Clock::now();
    ConsoleSession session(std::make_unique<AllDataManager>(data, d.output()));
    session.connectToServer();
    const double whole = std::chrono::duration<double>(Clock::now() - start).count();
    if (!session.isCompleted())
        throw std::runtime_error("the run did not complete");

    const TimedLines::Line* first = nullptr;
    const TimedLines::Line* last = nullptr;
    const std::vector<TimedLines::Line> lines = buffer.lines();
    for (const TimedLines::Line& line : lines) {
        if (!first && startsWith(line.text, "\t<Notification>Applied HU-Mass Density table"))
            first = &line;
        if (!last && startsWith(line.text, "\t<Notification>Calculation grid dimensions"))
            last = &line;
    }
    if (!first || !last)
        throw std::runtime_error("the client log lacks the records that bound the patient model");
    modelTimes[structures].push_back({std::chrono::duration<double>(last->at - first->at).count(),
                                      last->processor - first->processor});
    return whole;
}

void BM_WholeRun(benchmark::State& state) {
    const int structures = static_cast<int>(state.range(0));
    for (auto _ : state) {
        try {
            state.SetIterationTime(std::max(oneRun(structures), 1e-9));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}

void counts(benchmark::internal::Benchmark* b) {
    b->ArgName("structures");
    for (int n : kCounts)
        b->Arg(n);
}

}  // namespace

BENCHMARK(BM_WholeRun)
    ->Apply(counts)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

int main(int argc, char** argv) {
    std::vector<dosvara::bench::Ratio> ratios;
    for (int n : kCounts) {
        if (n == 1)
            continue;
        ratios.push_back({"BM_WholeRun/structures:" + std::to_string(n), "BM_WholeRun/structures:1",
                          "whole run, " + std::to_string(n) +
                              " structures against one, speed (1/ratio: times as long)",
                          n == 5000 ? 0.05 : 0.0});
    }
    const int status = dosvara::bench::runWithRatios(argc, argv, ratios);
    std::printf(
        "\nPatient model (masks, overrides, occupancies), median of the runs; %u usable "
        "processors:\n",
        usableProcessorCount());
    const auto one = modelTimes.find(1);
    for (auto& entry : modelTimes) {
        std::vector<ModelTimes>& runs = entry.second;
        std::sort(runs.begin(), runs.end(),
                  [](const ModelTimes& a, const ModelTimes& b) { return a.wall < b.wall; });
        const ModelTimes& m = runs[runs.size() / 2];
        std::vector<ModelTimes> sortedOne = one != modelTimes.end() ? one->second : runs;
        const double base = sortedOne[sortedOne.size() / 2].wall;
        std::printf(
            "%5d structures: %8.3f s wall, %8.3f s processor time, %5.2f processors "
            "busy, %7.1f x one structure's\n",
            entry.first, m.wall, m.processor, m.wall > 0 ? m.processor / m.wall : 0.0,
            base > 0 ? m.wall / base : 0.0);
    }
    return status;
}
