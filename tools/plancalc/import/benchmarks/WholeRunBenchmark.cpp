// One whole run without the calculation server, on a 512 x 512 x 200 CT with five regions and
// a plan of two beams on two beam models: the import of a data directory written once per
// process (default script and beam model dictionary in a configuration directory of its own),
// the plan data per beam model, and the storage of the summed doses that stand in for the
// server's. Prints each stage's share of the whole run and the whole run's speed against its
// 5 s target.
//
// The import is timed as one construction of AllDataManager, as a user's run makes it. The
// patient model and the plan-data translation inside it are timed on their own from the same
// files and the same effective settings; the import stage is the construction less those two,
// that is the reading of the files with the settings matching and the data-set checks.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientDICOM/PlanComponents.h"
#include "DesktopClientDICOM/PlanReader.h"
#include "DesktopClientDICOM/StructureSetReader.h"
#include "plancalc/frame/ConfigurationDirectory.h"
#include "plancalc/frame/DictionaryReader.h"
#include "plancalc/import/AllDataManager.h"
#include "plancalc/patient/PatientModelFactory.h"
#include "plancalc/translation/PlanDataFactory.h"
#include "plancalc/translation/tests/TranslationFixtures.h"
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

// The step-and-shoot beam at 6 MV, the sliding-window beam at 10 MV flattening filter free.
const char* const kBeamModelDictionary =
    "<?xml version=\"1.0\"?>\n<BeamModelDictionary><BeamModelMatch>\n"
    "<Entry TreatmentMachineName=\"LINAC1\" NominalBeamEnergy=\"6\" BeamModelID=\"LINAC_6X\"/>\n"
    "<Entry TreatmentMachineName=\"LINAC1\" NominalBeamEnergy=\"10\" FluenceMode=\"FFF\" "
    "BeamModelID=\"LINAC_10X\"/>\n"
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

const std::vector<Tavri::MachineSpecification>& machines() {
    static const std::vector<Tavri::MachineSpecification> m = {
        fixtures::machine(kModels[0], "6", fixtures::millenniumLimits()),
        fixtures::machine(kModels[1], "10FFF", fixtures::millenniumLimits())};
    return m;
}

using Clock = std::chrono::steady_clock;

template <typename Step>
double timed(Step&& step) {
    const auto start = Clock::now();
    step();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The seconds of the patient model and of the plan-data translation that the import runs,
// from the files it read and its effective settings. Reading the files again is not timed.
std::array<double, 2> patientModelAndPlanDataInsideTheImport(const SessionArguments& settings) {
    const Case& c = dataDirectory();
    std::unique_ptr<ImageSet> images;
    boost::shared_ptr<Grid3D<float>> ct(ImageSetReader::getDensityGrid(c.ctFiles, images));
    boost::shared_ptr<StructureSet> structures(
        StructureSetReader::getStructureSet(c.structureSetPath));
    structures->applyDensitySettings(settings.roiDensityMap(), settings.densityOverrideRanges());
    boost::shared_ptr<PlanComponents> plan = PlanReader::getPlanComponents(c.planPath);
    plan->setBeamModelID(
        *DictionaryReader::readBeamModelMatch(c.configuration + "/BeamModelDictionary.xml"));

    std::unique_ptr<PatientModelFactory> factory;
    const double patientModel = timed([&] {
        factory =
            std::make_unique<PatientModelFactory>(&settings, images.get(), ct, structures, nullptr);
        benchmark::DoNotOptimize(factory->getPatientModel());
    });
    ct.reset();
    const double planData = timed([&] {
        PlanDataFactory translation(plan, *factory->getIsoCenterTrafo(),
                                    settings.siemensVirtualWedgeCorrection(),
                                    settings.validateWedgeType() == ValidationLevel::Error,
                                    settings.validateMLCCompatibility() == ValidationLevel::Error);
        benchmark::DoNotOptimize(translation.getSpecificationPoints().data());
    });
    return {patientModel, planData};
}

enum Stage { Import, PatientModel, PlanData, Results, Whole };

// The seconds of each stage of one run.
std::array<double, Whole> oneRun() {
    const Case& c = dataDirectory();
    boost::filesystem::remove_all(c.output);
    boost::filesystem::create_directories(c.output);

    std::unique_ptr<AllDataManager> data;
    const double construction =
        timed([&] { data = std::make_unique<AllDataManager>(c.data, c.output); });
    const std::array<double, 2> inside =
        patientModelAndPlanDataInsideTheImport(data->getSessionArguments());

    const double planData = timed([&] {
        for (const Tavri::MachineSpecification& machine : machines()) {
            benchmark::DoNotOptimize(&data->getPlanData(machine));
            benchmark::DoNotOptimize(data->getCorrectionsDescription(machine));
        }
    });

    // The doses the server would return, one per beam model, on the calculation grid.
    const Tavri::DensityGrid& grid = data->getPatientModel().densityGrid();
    std::vector<Tavri::CubicArray<float>> doses;
    for (std::size_t m = 0; m < std::size(kModels); ++m) {
        doses.emplace_back(grid.width(), grid.height(), grid.depth(), 0.0f);
        Tavri::CubicArray<float>& dose = doses.back();
        for (std::size_t k = 0; k < grid.depth(); ++k)
            for (std::size_t j = 0; j < grid.height(); ++j)
                for (std::size_t i = 0; i < grid.width(); ++i)
                    dose(i, j, k) = static_cast<float>(1 + (i + j + k + m) % 50);
    }
    const double results = timed([&] {
        for (std::size_t m = 0; m < doses.size(); ++m)
            data->evaluateSpecificationPoints(doses[m], {kModels[m], -1});
        data->setBeamModelDescription(" Model 1: LINAC_6X Model 2: LINAC_10X");
        data->storeDose();
    });

    std::array<double, Whole> seconds{};
    // Noise can make the difference negative; the least time keeps the rate finite.
    seconds[Import] = std::max(construction - inside[0] - inside[1], 1e-6);
    seconds[PatientModel] = inside[0];
    seconds[PlanData] = inside[1] + planData;
    seconds[Results] = results;
    return seconds;
}

// Times one stage, or all of them, of a full run per iteration.
void BM_Stage(benchmark::State& state) {
    const Stage stage = static_cast<Stage>(state.range(0));
    for (auto _ : state) {
        const std::array<double, Whole> seconds = oneRun();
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
          "import (reading, settings, checks), share of the whole run"},
         {"BM_Stage/stage:4", "BM_Stage/stage:1", "patient model, share of the whole run"},
         {"BM_Stage/stage:4", "BM_Stage/stage:2", "plan data, share of the whole run"},
         {"BM_Stage/stage:4", "BM_Stage/stage:3", "results storage, share of the whole run"},
         {"BM_Stage/stage:4", "BM_Target", "whole run, speed over the 5 s target", 1.0}});
}
