// One whole run on a 512 x 512 x 200 CT with five regions and a plan of two beams on two beam
// models, as a user's run makes it: the import of a data directory written once per process
// (default script and beam model dictionary in a configuration directory of its own), then the
// console session against the stand-in server on loopback with compression on, which sends one
// request per beam model, sums the doses and stores the results.
//
// Every stage is timed inside that one run by the time at which the client log receives the
// records that bound it: the import (reading, settings, checks) up to the patient model's first
// record (its density table), the patient model up to its grid record (the resampling chain),
// the plan data from there to the end of the import (with the model's voxel lists and density
// grid), the session with compression from the connect to "TaskCompleted", and the results from
// there to "JobFinished". Of the session, the time from each request's
// "CalculationRequestReceivedByServer" to its "CalculationResultReceived" is the server's (the
// stand-in server computes and compresses in Python); the rest is the client's compression,
// sending and receiving. Prints each stage's share of the whole run and the client's own
// stages (the whole run less the server's answers) against their 4 s target.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include "plancalc/frame/ConfigurationDirectory.h"
#include "plancalc/frame/zad/ostream_channel.h"
#include "plancalc/import/AllDataManager.h"
#include "plancalc/session/ConsoleSession.h"
#include "tests/support/ImportFixture.h"
#include "tests/support/PhantomImport.h"
#include "tests/support/SessionTestSupport.h"
#include "tests/support/StandInServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/benchmark/RatioReport.h"
#include "tests/support/dicom/CtSeriesWriter.h"
#include "tests/support/dicom/PhantomSeries.h"
#include "tests/support/dicom/RtPlanArrangements.h"
#include "tests/support/dicom/RtPlanWriter.h"
#include "tests/support/dicom/StructureSetWriter.h"

namespace {

constexpr int kPixels = 512;
constexpr int kSlices = 200;
constexpr double kSpacing = 1.0;     // mm
constexpr double kSliceStep = 2.5;   // mm
constexpr double kBodyRadius = 180;  // mm

struct Region {
    const char* name;
    double x, y, r;
};
const Region kRegions[] = {{"BODY", 0, 0, kBodyRadius + 5},
                           {"PTV", 0, 0, 40},
                           {"RECTUM", 0, 70, 20},
                           {"BLADDER", 0, -70, 30},
                           {"FEMUR_L", 110, 0, 25}};

// A water cylinder with a bone disk in air; stored value = HU.
std::int64_t hu(int column, int row) {
    const double x = -0.5 * (kPixels - 1) * kSpacing + column * kSpacing;
    const double y = -0.5 * (kPixels - 1) * kSpacing + row * kSpacing;
    if (std::hypot(x - 110, y) < 20)
        return 1000;
    return std::hypot(x, y) < kBodyRadius ? 0 : -1000;
}

const char* const kDefaultScript =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>\n"
    "\t<Server>127.0.0.1</Server>\n\t<RemoteInterface>TRUE</RemoteInterface>\n"
    "\t<ClientIdentifier>benchmark</ClientIdentifier>\n"
    "\t<GridSize>2, 2, 2</GridSize>\n"
    "\t<MinimumUncertainty>EXTRA_FINE</MinimumUncertainty>\n"
    "\t<Calibration>DOSETOMEDIUM</Calibration>\n"
    "\t<DvhDirectory>dvh</DvhDirectory>\n"
    "\t<DensityType>Mass</DensityType>\n\t<HUToDensityMap>\n"
    "\t\t<Mapping HU=\"-1000\" Density=\"0\"/>\n\t\t<Mapping HU=\"3000\" Density=\"2.5\"/>\n"
    "\t</HUToDensityMap>\n"
    "</Settings>\n";

// The step-and-shoot beam at 6 MV, the sliding-window beam at 10 MV flattening filter free, on
// the stand-in server's beam models.
const char* const kBeamModelDictionary =
    "<?xml version=\"1.0\"?>\n<BeamModelDictionary><BeamModelMatch>\n"
    "<Entry TreatmentMachineName=\"LINAC1\" NominalBeamEnergy=\"6\" BeamModelID=\"LINAC1_6X\"/>\n"
    "<Entry TreatmentMachineName=\"LINAC1\" NominalBeamEnergy=\"10\" FluenceMode=\"FFF\" "
    "BeamModelID=\"LINAC1_10X\"/>\n"
    "</BeamModelMatch></BeamModelDictionary>\n";

// The configuration and data directories, written once; the configuration directory is the
// process's.
struct Case {
    TempDir dir;
    std::string configuration = dir.file("config");
    std::string data = dir.file("data");
    std::string output = dir.file("out");
    std::vector<std::string> ctFiles;
    std::string structureSetPath = data + "/rtss.dcm";
    std::string planPath = data + "/rtplan.dcm";

    Case() {
        dir.write("config/DosvaraDefault.xml", kDefaultScript);
        dir.write("config/BeamModelDictionary.xml", kBeamModelDictionary);
        ::setenv(ConfigurationDirectory::OVERRIDE_VARIABLE, configuration.c_str(), 1);

        dicomfixtures::FixturePatient patient;
        dicomfixtures::CtSeries series;
        series.patient = patient;
        series.rows = series.columns = kPixels;
        series.rowSpacing = series.columnSpacing = kSpacing;
        series.x = series.y = -0.5 * (kPixels - 1) * kSpacing;
        series.slicePositions.clear();
        for (int k = 0; k < kSlices; ++k)
            series.slicePositions.push_back(k * kSliceStep);
        series.stored = [](int x, int y, int) { return hu(x, y); };
        ctFiles = dicomfixtures::writeCtSeries(series, data + "/ct");

        dicomfixtures::StructureSetSpec structures;
        structures.patient = patient;
        structures.referencedSeriesUID = series.seriesInstanceUID;
        structures.referencedImageUIDs.clear();
        for (std::size_t n = 0; n < series.slicePositions.size(); ++n)
            structures.referencedImageUIDs.push_back(series.sopInstanceUID(n));
        int number = 1;
        for (const Region& region : kRegions) {
            dicomfixtures::FixtureRoi roi;
            roi.number = number++;
            roi.name = region.name;
            for (int k = 0; k < kSlices; ++k)
                roi.contours.push_back(
                    dicomfixtures::circleContour(region.x, region.y, region.r, k * kSliceStep));
            structures.rois.push_back(roi);
        }
        dicomfixtures::writeStructureSet(structures, structureSetPath);

        dosvara_test::RtPlanSpec plan = dosvara_test::RtPlanArrangements::imrtStepAndShoot();
        for (const auto& beam : dosvara_test::RtPlanArrangements::imrtSlidingWindow().beams)
            plan.beams.push_back(beam);
        plan.patientName = patient.patientName;
        plan.patientID = patient.patientID;
        plan.studyInstanceUID = patient.studyInstanceUID;
        plan.frameOfReferenceUID = patient.frameOfReferenceUID;
        plan.referencedStructureSetUID = structures.sopInstanceUID;
        plan.patientPosition = "HFS";
        plan.manufacturer = "Fixture Planning";
        for (auto& beam : plan.beams)
            for (auto& point : beam.controlPoints)
                if (point.isocenter)
                    point.isocenter = std::array<double, 3>{0, 0, 0.5 * kSlices * kSliceStep};
        dosvara_test::RtPlanWriter::write(plan, planPath);
    }
};

const Case& dataDirectory() {
    static const Case c;
    return c;
}

using Clock = std::chrono::steady_clock;

// The lines of the client log, each with the time its end arrived.
class TimedLines : public std::streambuf {
public:
    struct Line {
        Clock::time_point at;
        std::string text;
    };

    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof())
            return traits_type::not_eof(c);
        std::lock_guard<std::mutex> lock(mutex_);
        if (c == '\n') {
            lines_.push_back({Clock::now(), current_});
            current_.clear();
        } else {
            current_.push_back(static_cast<char>(c));
        }
        return c;
    }

private:
    mutable std::mutex mutex_;
    std::string current_;
    std::vector<Line> lines_;
};

// The measured stages, the whole run, and two derived from them: the session less the server's
// answers, the whole run less them.
enum Stage {
    Import,
    PatientModel,
    PlanData,
    Session,
    Results,
    Whole,
    SessionClientSide,
    ClientOwn,
    StageCount
};

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct RunTimes {
    std::array<double, Whole> stage{};
    double serverSide = 0;  // of the session: the server's answers
};

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The compressing stand-in server serving the plan's beam models, for the whole process; new
// sessions connect to it.
const Tavri::StandInServer& server() {
    static const Tavri::StandInServer s(standInOptions(phantomMachineFixture()));
    static const bool tuned = (tuneSessionsFor(s, std::chrono::minutes(10)), true);
    (void)tuned;
    return s;
}

// One run, its stages timed by the records that bound them.
RunTimes oneRun() {
    const Case& c = dataDirectory();
    server();
    boost::filesystem::remove_all(c.output);
    boost::filesystem::create_directories(c.output);

    TimedLines buffer;
    std::ostream stream(&buffer);
    auto channel = zad::make_ostream_channel(
        "logging", stream, zad::glue<zad::message, zad::endl>(zad::message(-1, ""), zad::endl()),
        __LINE__, __FILE__, "WholeRunBenchmark");

    const Clock::time_point start = Clock::now();
    auto data = std::make_unique<AllDataManager>(c.data, c.output);
    const Clock::time_point imported = Clock::now();
    ConsoleSession session(std::move(data));
    const Clock::time_point connect = Clock::now();
    session.connectToServer();
    const Clock::time_point end = Clock::now();
    if (!session.isCompleted())
        throw std::runtime_error("the run did not complete");

    Clock::time_point patientModel{}, grid{}, taskCompleted{}, jobFinished{};
    std::vector<Clock::time_point> received, answered;
    for (const TimedLines::Line& line : buffer.lines()) {
        if (patientModel == Clock::time_point{} &&
            startsWith(line.text, "\t<Notification>Applied HU-Mass Density table"))
            patientModel = line.at;
        if (startsWith(line.text, "\t<Notification>Calculation grid dimensions"))
            grid = line.at;
        if (line.text == "\t<State>CalculationRequestReceivedByServer</State>")
            received.push_back(line.at);
        if (line.text == "\t<State>CalculationResultReceived</State>")
            answered.push_back(line.at);
        if (line.text == "\t<State>TaskCompleted</State>")
            taskCompleted = line.at;
        if (startsWith(line.text, "\t<State>JobFinished"))
            jobFinished = line.at;
    }
    if (patientModel == Clock::time_point{} || grid == Clock::time_point{} ||
        taskCompleted == Clock::time_point{} || jobFinished == Clock::time_point{} ||
        received.size() != answered.size() || received.empty())
        throw std::runtime_error("the client log lacks the records that bound the stages");

    RunTimes t;
    t.stage[Import] = seconds(start, patientModel);
    t.stage[PatientModel] = seconds(patientModel, grid);
    t.stage[PlanData] = seconds(grid, imported);
    t.stage[Session] = seconds(connect, taskCompleted);
    t.stage[Results] = seconds(taskCompleted, std::max(jobFinished, end));
    // The server's answers, their intervals joined where requests overlap.
    std::vector<std::pair<Clock::time_point, Clock::time_point>> waits;
    for (std::size_t n = 0; n < received.size(); ++n)
        waits.emplace_back(received[n], answered[n]);
    std::sort(waits.begin(), waits.end());
    Clock::time_point covered{};
    for (const auto& w : waits) {
        const Clock::time_point from = std::max(w.first, covered);
        if (w.second > from)
            t.serverSide += seconds(from, w.second);
        covered = std::max(covered, w.second);
    }
    return t;
}

// The runs, made as the repetitions of the stage benchmarks ask for them: repetition n of every
// stage reads run n, so each run is timed once for all its stages.
std::vector<RunTimes>& runs() {
    static std::vector<RunTimes> r;
    return r;
}

const RunTimes& run(std::size_t n) {
    while (runs().size() <= n)
        runs().push_back(oneRun());
    return runs()[n];
}

std::array<std::size_t, StageCount> calls{};

double stageSeconds(const RunTimes& t, int stage) {
    double whole = 0;
    for (double s : t.stage)
        whole += s;
    switch (stage) {
        case Whole:
            return whole;
        case SessionClientSide:
            return t.stage[Session] - t.serverSide;
        case ClientOwn:
            return whole - t.serverSide;
        default:
            return t.stage[stage];
    }
}

// Times one stage of run n, n counting this benchmark's repetitions.
void BM_Stage(benchmark::State& state) {
    const std::size_t stage = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        try {
            const RunTimes& t = run(calls.at(stage));
            state.SetIterationTime(std::max(stageSeconds(t, static_cast<int>(stage)), 1e-9));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
    ++calls.at(stage);
}

// The 4 s that the client's own stages may take on eight cores.
void BM_Target(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(4.0);
}

void stageArguments(benchmark::internal::Benchmark* b) {
    b->ArgName("stage");
}

}  // namespace

BENCHMARK(BM_Stage)
    ->Apply(stageArguments)
    ->DenseRange(Import, StageCount - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_Target)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// Rates are runs per second: the whole run over a stage is that stage's share of the run, the
// target over the client's own stages their speed against 4 s.
int main(int argc, char** argv) {
    return dosvara::bench::runWithRatios(
        argc, argv,
        {{"BM_Stage/stage:5", "BM_Stage/stage:0",
          "import (reading, settings, checks), share of the whole run"},
         {"BM_Stage/stage:5", "BM_Stage/stage:1",
          "patient model (resampling chain), share of the whole run"},
         {"BM_Stage/stage:5", "BM_Stage/stage:2",
          "plan data (and the model's voxel lists), share of the whole run"},
         {"BM_Stage/stage:5", "BM_Stage/stage:3",
          "session with compression (server's answers included), share of the whole run"},
         {"BM_Stage/stage:5", "BM_Stage/stage:4", "results storage, share of the whole run"},
         {"BM_Stage/stage:5", "BM_Stage/stage:6",
          "session less the server's answers (compression, sending), share of the whole run"},
         {"BM_Stage/stage:7", "BM_Target",
          "client's own stages (whole run less the server's answers), speed over 4 s", 1.0}});
}
