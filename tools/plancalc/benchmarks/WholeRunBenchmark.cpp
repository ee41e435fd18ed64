// The client alone, each run in a fresh process of its own, as a user's run makes it: the
// import of a data directory written once (default script and beam model dictionary in a
// configuration directory of its own), then the console session on loopback with compression
// on, which sends one request per beam model, sums the doses and stores the results. The
// stand-in server answers every calculation request at once from a recording of the case's first
// run (made against it in its usual mode, and not timed), without decompressing the request, so
// no time of the run is the server's.
//
// Cases: a 512 x 512 x 200 CT with five regions and a plan of two beams on two beam models; the
// phantom with one structure and with 5,000 (one beam model).
//
// The stages of a run are timed inside it by the time at which the client log receives the
// records that bound them: the import (reading, settings, checks) up to the patient model's first
// record (its density table), the patient model up to its grid record (the resampling chain),
// the plan data from there to the end of the import (with the model's voxel lists and density
// grid); from the connect to "TaskInitiated" the connection, the machine list and the requests
// formed; from there to the server's receipt of the last request the compression and sending
// (the first body's compression starts as its request is queued); from there to "TaskCompleted" the
// decoding of what is left of the returned doses and their summing; then the results up to
// "JobFinished". The peak memory is the child's own high-water mark of resident memory (VmHWM; its
// ru_maxrss would hold the forking parent's size, which Linux carries over the exec), its processor
// time the user and system time that wait4 reports.
//
// Ratios against baselines measured in the same run: each stage's share of the large case's whole
// run; 4 s over the whole run (target 1); the bound of compressing both requests' bodies over
// the compression and sending (target 1 / 1.5), the bound being the slowest of their bzip2 blocks
// compressed one by one on one thread times the waves of blocks the usable processors make,
// ceil(blocks / processors); the phantom's run with one structure over its run with 5,000 (target
// 1 / 20); the CT as floats over the large case's peak memory, and the one-structure phantom's
// peak over the 5,000-structure one's.

#include <bzlib.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include "ProcessorCount/usableProcessorCount.h"
#include "dosewire/SessionTuning.h"
#include "dosewire/private/BZip2BlockScanner.h"
#include "plancalc/frame/ConfigurationDirectory.h"
#include "plancalc/frame/zad/ostream_channel.h"
#include "plancalc/import/AllDataManager.h"
#include "plancalc/session/ConsoleSession.h"
#include "tests/support/ImportFixture.h"
#include "tests/support/PhantomImport.h"
#include "tests/support/StandInServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/benchmark/RatioReport.h"
#include "tests/support/benchmark/TimedLines.h"
#include "tests/support/dicom/CtSeriesWriter.h"
#include "tests/support/dicom/PhantomCase.h"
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

// Writes the large case into `dir`: config/ and data/.
void writeLargeCase(const TempDir& dir) {
    dir.write("config/DosvaraDefault.xml", kDefaultScript);
    dir.write("config/BeamModelDictionary.xml", kBeamModelDictionary);
    const std::string data = dir.file("data");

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
    dicomfixtures::writeCtSeries(series, data + "/ct");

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
    dicomfixtures::writeStructureSet(structures, data + "/rtss.dcm");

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
    dosvara_test::RtPlanWriter::write(plan, data + "/rtplan.dcm");
}

// Writes the phantom with `structures` structures (the body and small discs beside it) and a
// plan on one beam model into `dir`.
void writePhantomCase(const TempDir& dir, std::size_t structures) {
    dir.write("config/DosvaraDefault.xml", PhantomImport::settingsScript());
    dir.write("config/BeamModelDictionary.xml",
              PhantomImport::beamModelDictionary({{"LINAC1_6X", -1}}));
    dicomfixtures::PhantomCase patientCase = PhantomImport::patientCase(1);
    for (std::size_t n = 1; n < structures; ++n)
        patientCase.extraRois.push_back("DISC_" + std::to_string(n));
    patientCase.write(dir.file("data"));
}

using dosvara::bench::TimedLines;
using Clock = TimedLines::Clock;

// The stages of a run, in the order they follow each other; their sum is the whole run.
enum Stage {
    Import,
    PatientModel,
    PlanData,
    Requests,
    CompressionSending,
    Decoding,
    Results,
    StageCount
};
const int Whole = StageCount;

using StageTimes = std::array<double, StageCount>;

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// One run of the case in `directory` against the server on the given ports, in this process,
// its stages timed by the records that bound them.
StageTimes timedRun(const std::string& directory, const std::string& port,
                    const std::string& fallbackPort) {
    ::setenv(ConfigurationDirectory::OVERRIDE_VARIABLE, (directory + "/config").c_str(), 1);
    Tavri::SessionTuning tuning;
    tuning.port = port;
    tuning.fallbackPort = fallbackPort;
    tuning.deadline = std::chrono::minutes(10);
    tuning.heartbeat = std::chrono::seconds(120);
    Tavri::setSessionTuning(tuning);
    const std::string output = directory + "/out";
    boost::filesystem::remove_all(output);
    boost::filesystem::create_directories(output);

    TimedLines buffer;
    std::ostream stream(&buffer);
    auto channel = zad::make_ostream_channel(
        "logging", stream, zad::glue<zad::message, zad::endl>(zad::message(-1, ""), zad::endl()),
        __LINE__, __FILE__, "WholeRunBenchmark");

    const Clock::time_point start = Clock::now();
    auto data = std::make_unique<AllDataManager>(directory + "/data", output);
    const Clock::time_point imported = Clock::now();
    ConsoleSession session(std::move(data));
    const Clock::time_point connect = Clock::now();
    session.connectToServer();
    const Clock::time_point end = Clock::now();
    if (!session.isCompleted())
        throw std::runtime_error("the run did not complete");

    Clock::time_point patientModel{}, grid{}, initiated{}, lastReceived{}, taskCompleted{},
        jobFinished{};
    for (const TimedLines::Line& line : buffer.lines()) {
        if (patientModel == Clock::time_point{} &&
            startsWith(line.text, "\t<Notification>Applied HU-Mass Density table"))
            patientModel = line.at;
        if (startsWith(line.text, "\t<Notification>Calculation grid dimensions"))
            grid = line.at;
        if (line.text == "\t<State>TaskInitiated</State>")
            initiated = line.at;
        if (line.text == "\t<State>CalculationRequestReceivedByServer</State>")
            lastReceived = line.at;
        if (line.text == "\t<State>TaskCompleted</State>")
            taskCompleted = line.at;
        if (startsWith(line.text, "\t<State>JobFinished"))
            jobFinished = line.at;
    }
    if (patientModel == Clock::time_point{} || grid == Clock::time_point{} ||
        initiated == Clock::time_point{} || lastReceived == Clock::time_point{} ||
        taskCompleted == Clock::time_point{} || jobFinished == Clock::time_point{})
        throw std::runtime_error("the client log lacks the records that bound the stages");

    StageTimes t;
    t[Import] = seconds(start, patientModel);
    t[PatientModel] = seconds(patientModel, grid);
    t[PlanData] = seconds(grid, imported);
    t[Requests] = seconds(connect, initiated);
    t[CompressionSending] = seconds(initiated, lastReceived);
    t[Decoding] = seconds(lastReceived, taskCompleted);
    t[Results] = seconds(taskCompleted, std::max(jobFinished, end));
    return t;
}

const char* const kRunOption = "--timed-run";

// The peak resident memory of this process since its exec, in bytes.
double residentHighWater() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (startsWith(line, "VmHWM:"))
            return 1024.0 * std::stod(line.substr(6));  // kB
    throw std::runtime_error("/proc/self/status holds no VmHWM");
}

// What a child reports: the stage times and its peak memory.
using ChildReport = std::array<double, StageCount + 1>;

// The child's side: argv is kRunOption, the case directory, the ports and the descriptor that
// takes its report.
int timedRunMain(char** argv) {
    const int out = std::atoi(argv[5]);
    try {
        const StageTimes t = timedRun(argv[2], argv[3], argv[4]);
        ChildReport report;
        std::copy(t.begin(), t.end(), report.begin());
        report[StageCount] = residentHighWater();
        const ssize_t bytes = static_cast<ssize_t>(sizeof report);
        return write(out, report.data(), sizeof report) == bytes ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "timed run: %s\n", e.what());
        return 1;
    }
}

struct Run {
    StageTimes stage{};
    double peakBytes = 0;
    double processorSeconds = 0;  // user and system time of the whole process

    double whole() const {
        double sum = 0;
        for (double s : stage)
            sum += s;
        return sum;
    }
};

// Runs the case in `directory` in a fresh process of this program, its output to /dev/null.
Run runInChild(const std::string& directory, const Tavri::StandInServer& server) {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("cannot create a pipe");
    std::vector<std::string> args = {"plancalc_whole_run_benchmark",
                                     kRunOption,
                                     directory,
                                     std::to_string(server.port()),
                                     std::to_string(server.fallbackPort()),
                                     std::to_string(fds[1])};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error("cannot start a child process");
    }
    if (child == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDOUT_FILENO);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fds[1]);
    ChildReport report{};
    std::size_t got = 0;
    char* into = reinterpret_cast<char*>(report.data());
    const std::size_t wanted = sizeof report;
    while (got < wanted) {
        const ssize_t n = read(fds[0], into + got, wanted - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || got != wanted)
        throw std::runtime_error("the timed run failed");
    Run run;
    std::copy(report.begin(), report.begin() + StageCount, run.stage.begin());
    run.peakBytes = report[StageCount];
    run.processorSeconds = dosvara::bench::processorSeconds(usage);
    return run;
}

// A case's data directory, written at its first use, and the server that answers its requests
// at once from the recording of its first run.
class MeasuredCase {
public:
    explicit MeasuredCase(std::function<void(const TempDir&)> write) : write_(std::move(write)) {}

    // Run n, made when first asked for.
    const Run& run(std::size_t n) {
        prepare();
        while (runs_.size() <= n)
            runs_.push_back(runInChild(dir_.str(), *server_));
        return runs_[n];
    }

    // The bodies of the recorded requests, as the client compressed them.
    std::vector<std::string> requestBodies() {
        prepare();
        std::vector<std::string> bodies;
        for (int n = 1;; ++n) {
            std::ifstream in(dir_.file("recording/request-" + std::to_string(n) + ".body"),
                             std::ios::binary);
            if (!in)
                return bodies;
            bodies.emplace_back(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
        }
    }

private:
    void prepare() {
        if (server_)
            return;
        write_(dir_);
        Tavri::StandInServer::Options options = standInOptions(phantomMachineFixture());
        options.recordInto = dir_.file("recording");
        {
            const Tavri::StandInServer recorder(options);
            runInChild(dir_.str(), recorder);
        }
        options.recordInto.clear();
        options.answerAtOnceFrom = dir_.file("recording");
        server_ = std::make_unique<Tavri::StandInServer>(options);
    }

    std::function<void(const TempDir&)> write_;
    TempDir dir_;
    std::unique_ptr<Tavri::StandInServer> server_;
    std::vector<Run> runs_;
};

MeasuredCase& largeCase() {
    static MeasuredCase c(writeLargeCase);
    return c;
}

MeasuredCase& phantomCase(std::size_t structures) {
    static std::map<std::size_t, std::unique_ptr<MeasuredCase>> cases;
    std::unique_ptr<MeasuredCase>& c = cases[structures];
    if (!c)
        c = std::make_unique<MeasuredCase>(
            [structures](const TempDir& dir) { writePhantomCase(dir, structures); });
    return *c;
}

// Each benchmark's repetition n reads run n of its case, so that a run is made once for all
// the benchmarks that read it; counted per benchmark and argument.
std::size_t nextRun(const std::string& benchmark, std::int64_t argument) {
    static std::map<std::pair<std::string, std::int64_t>, std::size_t> calls;
    return calls[{benchmark, argument}]++;
}

// Sets the iteration's time to `value` (of a run or a baseline), or skips on failure.
void report(benchmark::State& state, const std::function<double()>& value) {
    for (auto _ : state) {
        try {
            state.SetIterationTime(std::max(value(), 1e-9));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
    }
}

// A stage of the large case (Whole: the whole run).
void BM_Large(benchmark::State& state) {
    const int stage = static_cast<int>(state.range(0));
    const std::size_t n = nextRun("large", stage);
    report(state, [&]() {
        const Run& run = largeCase().run(n);
        if (stage == Whole) {
            state.counters["processors_busy"] = run.processorSeconds / run.whole();
            return run.whole();
        }
        return run.stage[static_cast<std::size_t>(stage)];
    });
}

// The whole run of the phantom with range(0) structures; its stages in seconds as counters.
void BM_Phantom(benchmark::State& state) {
    const std::size_t structures = static_cast<std::size_t>(state.range(0));
    const std::size_t n = nextRun("phantom", state.range(0));
    report(state, [&]() {
        const Run& run = phantomCase(structures).run(n);
        const char* const names[StageCount] = {"import_s", "model_s",  "plan_s",   "requests_s",
                                               "send_s",   "decode_s", "results_s"};
        for (std::size_t stage = 0; stage < StageCount; ++stage)
            state.counters[names[stage]] = run.stage[stage];
        state.counters["processors_busy"] = run.processorSeconds / run.whole();
        return run.whole();
    });
}

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// Peak memory as the iteration's "time", in GiB: rates are then GiB⁻¹, and a ratio of two is
// the baseline's memory over the measured one's.
double peakGiB(benchmark::State& state, const Run& run) {
    state.counters["peak_MiB"] = run.peakBytes / (1024.0 * 1024.0);
    return run.peakBytes / kGiB;
}

void BM_LargePeakMemory(benchmark::State& state) {
    const std::size_t n = nextRun("large peak", 0);
    report(state, [&]() { return peakGiB(state, largeCase().run(n)); });
}

void BM_PhantomPeakMemory(benchmark::State& state) {
    const std::size_t structures = static_cast<std::size_t>(state.range(0));
    const std::size_t n = nextRun("phantom peak", state.range(0));
    report(state, [&]() { return peakGiB(state, phantomCase(structures).run(n)); });
}

// The large case's CT as floats, in GiB.
void BM_CtAsFloats(benchmark::State& state) {
    report(state, []() { return 4.0 * kPixels * kPixels * kSlices / kGiB; });
}

// libbz2 on one piece of the input, at the session's settings (block size 9, work factor 30).
std::size_t compressedSize(const char* data, std::size_t length) {
    unsigned int size = static_cast<unsigned int>(length + length / 100 + 600);
    std::string out(size, '\0');
    if (BZ2_bzBuffToBuffCompress(&out[0], &size, const_cast<char*>(data),
                                 static_cast<unsigned int>(length), 9, 0, 30) != BZ_OK)
        throw std::runtime_error("libbz2 failed on a block");
    return size;
}

// The bound of compressing the large case's request bodies: their blocks (where the library
// cuts them) compressed one by one on this thread, the slowest times the waves the usable
// processors make of all of them.
void BM_CompressionBound(benchmark::State& state) {
    static const std::vector<std::string> bodies = largeCase().requestBodies();
    report(state, [&]() {
        if (bodies.empty())
            throw std::runtime_error("no request was recorded");
        std::size_t blocks = 0;
        double slowest = 0;
        for (const std::string& body : bodies) {
            Tavri::BZip2BlockScanner scanner(body.data(), body.size());
            for (std::size_t begin = 0, end = 0; begin < body.size(); begin = end) {
                end = scanner.nextPieceEnd();
                const Clock::time_point from = Clock::now();
                benchmark::DoNotOptimize(compressedSize(body.data() + begin, end - begin));
                slowest = std::max(slowest, seconds(from, Clock::now()));
                ++blocks;
            }
        }
        const unsigned processors = usableProcessorCount();
        const double waves = std::ceil(static_cast<double>(blocks) / processors);
        state.counters["blocks"] = static_cast<double>(blocks);
        state.counters["processors"] = processors;
        state.counters["slowest_block_ms"] = 1e3 * slowest;
        return waves * slowest;
    });
}

// The 4 s that the client's whole run of the large case may take.
void BM_Target(benchmark::State& state) {
    report(state, []() { return 4.0; });
}

void manual(benchmark::internal::Benchmark* b) {
    b->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
}

}  // namespace

BENCHMARK(BM_Large)->ArgName("stage")->DenseRange(Import, Whole)->Apply(manual);
BENCHMARK(BM_Phantom)->ArgName("structures")->Arg(1)->Arg(5000)->Apply(manual);
BENCHMARK(BM_LargePeakMemory)->Apply(manual);
BENCHMARK(BM_PhantomPeakMemory)->ArgName("structures")->Arg(1)->Arg(5000)->Apply(manual);
BENCHMARK(BM_CtAsFloats)->Apply(manual);
BENCHMARK(BM_CompressionBound)->Apply(manual);
BENCHMARK(BM_Target)->Apply(manual);

// Rates are runs per second: the whole run over a stage is that stage's share of the run, the
// target over the whole run its speed against 4 s; for memory, GiB⁻¹.
int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == kRunOption)
        return timedRunMain(argv);
    return dosvara::bench::runWithRatios(
        argc, argv,
        {{"BM_Large/stage:7", "BM_Large/stage:0",
          "import (reading, settings, checks), share of the whole run"},
         {"BM_Large/stage:7", "BM_Large/stage:1",
          "patient model (resampling chain), share of the whole run"},
         {"BM_Large/stage:7", "BM_Large/stage:2",
          "plan data (and the model's voxel lists), share of the whole run"},
         {"BM_Large/stage:7", "BM_Large/stage:3",
          "connect, machine list and requests formed, share of the whole run"},
         {"BM_Large/stage:7", "BM_Large/stage:4",
          "compression and sending, share of the whole run"},
         {"BM_Large/stage:7", "BM_Large/stage:5",
          "decoding the doses left after the last request, share of the whole run"},
         {"BM_Large/stage:7", "BM_Large/stage:6", "results storage, share of the whole run"},
         {"BM_Large/stage:7", "BM_Target", "the client alone, speed over 4 s", 1.0},
         {"BM_Large/stage:4", "BM_CompressionBound",
          "compression and sending, speed over the compressor's bound", 1.0 / 1.5},
         {"BM_Phantom/structures:5000", "BM_Phantom/structures:1",
          "phantom with 5,000 structures, speed over one structure", 1.0 / 20},
         {"BM_LargePeakMemory", "BM_CtAsFloats",
          "peak memory of the large case, the CT as floats over it"},
         {"BM_PhantomPeakMemory/structures:5000", "BM_PhantomPeakMemory/structures:1",
          "peak memory of the phantom with 5,000 structures, one structure's over it"}});
}
