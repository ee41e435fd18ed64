// One whole run without the calculation server, on a 512 x 512 x 200 CT with five regions and
// a plan of two beams on two beam models: reading CT, structure set and plan, the patient
// model, the plan data per beam model, and the storage of a synthetic summed dose. Prints
// each stage's share of the whole run and the whole run's speed against its 5 s target.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientDICOM/PlanComponents.h"
#include "DesktopClientDICOM/PlanReader.h"
#include "DesktopClientDICOM/StructureSetReader.h"
#include "plancalc/import/AllDataManager.h"
#include "plancalc/import/ImportedData.h"
#include "plancalc/patient/PatientModelFactory.h"
#include "plancalc/translation/PlanDataFactory.h"
#include "plancalc/translation/tests/TranslationFixtures.h"
#include "tests/support/DefaultArguments.h"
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
const char* const kModels[] = {"LINAC_6X", "LINAC_10X"};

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

// The data directory, written once.
struct Case {
    TempDir dir;
    std::vector<std::string> ctFiles;
    std::string structureSetPath = dir.file("rtss.dcm");
    std::string planPath = dir.file("rtplan.dcm");

    Case() {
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
        ctFiles = dicomfixtures::writeCtSeries(series, dir.file("ct"));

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

const std::vector<Tavri::MachineSpecification>& machines() {
    static const std::vector<Tavri::MachineSpecification> m = {
        fixtures::machine(kModels[0], "6", fixtures::millenniumLimits()),
        fixtures::machine(kModels[1], "10FFF", fixtures::millenniumLimits())};
    return m;
}

// What the stages hand on to each other.
struct Run {
    std::unique_ptr<SessionArguments> arguments;
    std::unique_ptr<ImageSet> images;
    boost::shared_ptr<Grid3D<float>> ct;
    boost::shared_ptr<StructureSet> structures;
    std::shared_ptr<PlanComponents> plan;
    boost::shared_ptr<PatientModelFactory> patientModelFactory;
    std::shared_ptr<const Tavri::PatientModel> patientModel;
    std::shared_ptr<PlanDataFactory> planDataFactory;
    std::string outputDirectory;
};

void importData(Run& run) {
    const Case& c = dataDirectory();
    run.arguments = defaultArguments();
    run.ct.reset(ImageSetReader::getDensityGrid(c.ctFiles, run.images).release());
    run.structures.reset(StructureSetReader::getStructureSet(c.structureSetPath).release());
    run.plan = PlanReader::getPlanComponents(c.planPath);
    for (std::size_t b = 0; b < run.plan->getBeamComponents().size(); ++b)
        run.plan->getBeamComponents()[b]->setBeamModelID(kModels[b % 2]);
}

void buildPatientModel(Run& run) {
    run.patientModelFactory = boost::make_shared<PatientModelFactory>(
        run.arguments.get(), run.images.get(), run.ct, run.structures, nullptr);
    run.patientModel =
        std::make_shared<const Tavri::PatientModel>(*run.patientModelFactory->getPatientModel());
}

void buildPlanData(Run& run) {
    run.planDataFactory = std::make_shared<PlanDataFactory>(
        run.plan, *run.patientModelFactory->getIsoCenterTrafo(), 1.0, false, false);
    for (const Tavri::MachineSpecification& machine : machines())
        benchmark::DoNotOptimize(run.planDataFactory->getPlanData(machine));
}

// Sums one synthetic dose per beam model, evaluates the specification points and stores
// histograms, plan summary and RT Dose file.
void storeResults(Run& run, const std::string& outputDirectory) {
    boost::filesystem::remove_all(outputDirectory);
    boost::filesystem::create_directories(outputDirectory);
    run.arguments->setOutputDirectory(outputDirectory);
    run.arguments->setDvhDirectory("dvh");
    auto imported = std::make_shared<ImportedData>();
    imported->patientModelFactory = run.patientModelFactory;
    imported->imageSet = std::move(run.images);
    imported->plan = run.plan;
    imported->planDataFactory = run.planDataFactory;
    const std::array<int, 3> n = *run.patientModelFactory->getGridDimensions();
    AllDataManager::ImportResult result;
    result.arguments = std::move(run.arguments);
    result.patientModel = run.patientModel;
    result.planData = [](const Tavri::MachineSpecification&) -> Tavri::PlanData {
        throw std::logic_error("not calculated here");
    };
    result.importedData = imported;
    AllDataManager data(std::move(result));
    for (const char* model : kModels) {
        Tavri::CubicArray<float> dose(n[0], n[1], n[2], 0.0f);
        for (int k = 0; k < n[2]; ++k)
            for (int j = 0; j < n[1]; ++j)
                for (int i = 0; i < n[0]; ++i)
                    dose(i, j, k) = static_cast<float>(1 + (i + j + k) % 50);
        data.evaluateSpecificationPoints(dose, {model, -1});
    }
    data.storeDose();
}

enum Stage { Import, PatientModel, PlanData, Results, Whole };

// Times one stage, or all of them, of a full run per iteration.
void BM_Stage(benchmark::State& state) {
    const Stage stage = static_cast<Stage>(state.range(0));
    const std::string out = dataDirectory().dir.file("out");
    for (auto _ : state) {
        Run run;
        std::array<double, Whole> seconds{};
        auto timed = [&](Stage s, auto&& step) {
            const auto start = std::chrono::steady_clock::now();
            step();
            seconds[s] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        timed(Import, [&] { importData(run); });
        timed(PatientModel, [&] { buildPatientModel(run); });
        timed(PlanData, [&] { buildPlanData(run); });
        timed(Results, [&] { storeResults(run, out); });
        double total = 0;
        for (double s : seconds)
            total += s;
        state.SetIterationTime(stage == Whole ? total : seconds[stage]);
    }
}

// The 5 s the whole run may take on eight cores.
void BM_Target(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(5.0);
}

void stageArguments(benchmark::internal::Benchmark* b) {
    b->ArgName("stage");
}

}  // namespace

BENCHMARK(BM_Stage)
    ->Apply(stageArguments)
    ->Arg(Import)
    ->Arg(PatientModel)
    ->Arg(PlanData)
    ->Arg(Results)
    ->Arg(Whole)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_Target)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

// Rates are runs per second: the whole run over a stage is that stage's share of the run,
// the whole run over the target its speed against 5 s.
int main(int argc, char** argv) {
    return dosvara::bench::runWithRatios(
        argc, argv,
        {{"BM_Stage/stage:4", "BM_Stage/stage:0",
          "import (CT, structure set, plan), share of the whole run"},
         {"BM_Stage/stage:4", "BM_Stage/stage:1", "patient model, share of the whole run"},
         {"BM_Stage/stage:4", "BM_Stage/stage:2", "plan data, share of the whole run"},
         {"BM_Stage/stage:4", "BM_Stage/stage:3", "results storage, share of the whole run"},
         {"BM_Stage/stage:4", "BM_Target", "whole run, speed over the 5 s target", 1.0}});
}
