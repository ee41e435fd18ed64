// A completed run's results on the real import of the phantom in each patient position: the
// returned doses evaluated at the specification points, summed, mirrored back into the CT's
// orientation and stored.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <boost/filesystem.hpp>

#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientDICOM/StructureSetReader.h"
#include "plancalc/import/AllDataManager.h"
#include "plancalc/patient/PatientModelFactory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhantomImport.h"
#include "tests/support/TempDir.h"

namespace {

// The dose the server would return, in its axis order: x and y ramps, doubled on odd slices,
// so that a flip of any axis or a shift by one voxel shows after 16-bit scaling.
float returned(int i, int j, int k) {
    return static_cast<float>((1 + i + 80 * j) * (k % 2 == 0 ? 1 : 2));
}

struct Case {
    const char* position;
    bool reverse[3];  // the axes the position mirrors between server and image order
    // Per server axis, the cells of the specification point's samples at 0, +3 and -3 mm:
    // the point (10, 20, 30) lies in the 146 x 146 x 40 mm grid (corner -73, -73, -1.25) at
    // 73 + 10 or 73 - 10, 73 + 20 or 73 - 20, 1.25 + 30 or 38.75 - 30 mm, by the mirrored axes.
    int cells[3][3];
};

// The 27-sample Gaussian mean along one axis: weight 1 at the centre, e^-0.5 at +-3 mm. The
// weights of the 27 samples are the products of the axes' weights, so the mean of the
// returned dose factors into per-axis means.
double axisMean(double centre, double plus, double minus) {
    const double w = std::exp(-0.5);
    return (centre + w * (plus + minus)) / (1 + 2 * w);
}

double oddSliceFactor(int k) {
    return k % 2 == 0 ? 1.0 : 2.0;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.position;
}

class AllDataManagerResults : public testing::TestWithParam<Case> {};

// The directory below `base` in whose name records must escape "&" and "<".
const char* const MARKUP = "a&<b";

// A TempDir inside that directory of `base`.
std::unique_ptr<TempDir> markupDir(const TempDir& base) {
    boost::filesystem::create_directories(base.file(MARKUP));
    const char* saved = std::getenv("TMPDIR");
    const std::string before = saved ? saved : "";
    ::setenv("TMPDIR", base.file(MARKUP).c_str(), 1);
    auto dir = std::make_unique<TempDir>();
    if (saved)
        ::setenv("TMPDIR", before.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    return dir;
}

}  // namespace

TEST_P(AllDataManagerResults, StoreTheDoseInTheOrientationOfTheCT) {
    const Case& c = GetParam();
    TempDir dir;
    dicomfixtures::PhantomCase patientCase = PhantomImport::patientCase(1);
    patientCase.position = c.position;
    const std::vector<BeamModelVersionEntry> models = {{"LINAC1_6X", -1}};
    auto data = PhantomImport::make(
        dir, patientCase, PhantomImport::settingsScript("\t<DvhDirectory>dvh</DvhDirectory>\n"),
        PhantomImport::beamModelDictionary(models));
    ASSERT_EQ(data->specificationPointResults().size(), 1u);

    // The first voxel of a patient model made from the same files and settings.
    std::vector<std::string> ctFiles;
    for (const auto& entry : boost::filesystem::directory_iterator(dir.file("data/ct")))
        ctFiles.push_back(entry.path().string());
    std::sort(ctFiles.begin(), ctFiles.end());
    std::unique_ptr<ImageSet> images;
    boost::shared_ptr<Grid3D<float>> ct(ImageSetReader::getDensityGrid(ctFiles, images));
    boost::shared_ptr<StructureSet> structures(
        StructureSetReader::getStructureSet(dir.file("data/rtss.dcm")));
    const SessionArguments& settings = data->getSessionArguments();
    structures->applyDensitySettings(settings.roiDensityMap(), settings.densityOverrideRanges());
    const PatientModelFactory factory(&settings, images.get(), ct, structures, nullptr);
    const Tavri::DensityGrid& grid = data->getPatientModel().densityGrid();
    const std::array<int, 3> n = {static_cast<int>(grid.width()), static_cast<int>(grid.height()),
                                  static_cast<int>(grid.depth())};
    ASSERT_EQ(*factory.getGridDimensions(), n);

    Tavri::CubicArray<float> dose(n[0], n[1], n[2], 0.0f);
    for (int k = 0; k < n[2]; ++k)
        for (int j = 0; j < n[1]; ++j)
            for (int i = 0; i < n[0]; ++i)
                dose(i, j, k) = returned(i, j, k);
    data->evaluateSpecificationPoints(dose, models[0]);
    EXPECT_THROW(data->evaluateSpecificationPoints(
                     Tavri::CubicArray<float>(n[0], n[1], n[2] + 1, 1.0f), models[0]),
                 std::runtime_error);
    EXPECT_GT(data->specificationPointResults()[0].dose, 0.0);
    EXPECT_GT(data->specificationPointResults()[0].density, 0.5);
    {
        const SpecificationPointResult& r = data->specificationPointResults()[0];
        const auto& x = c.cells[0];
        const auto& y = c.cells[1];
        const auto& z = c.cells[2];
        // One beam, so its share is the whole dose.
        const double dose =
            (1 + axisMean(x[0], x[1], x[2]) + 80 * axisMean(y[0], y[1], y[2])) *
            axisMean(oddSliceFactor(z[0]), oddSliceFactor(z[1]), oddSliceFactor(z[2]));
        EXPECT_NEAR(r.dose, dose, dose * 1e-6);
        // Central differences over 4 mm: 2 and 160 per 4 mm times the slice's factor along x
        // and y, none along z, the slices on both sides having the same factor.
        const double factor = oddSliceFactor(z[0]);
        const double atVoxel = (1 + x[0] + 80 * y[0]) * factor;
        const double gradient =
            factor * std::sqrt(0.5 * 0.5 + 40.0 * 40.0) * 100 / (atVoxel + 0.001);
        EXPECT_NEAR(r.relativeDoseGradient, gradient, gradient * 1e-6);
        // Water (HU 0 on the table from -1000 HU at 0 to 3000 HU at 2.5 g/cm³) all around.
        EXPECT_FLOAT_EQ(r.density, 0.625);
        EXPECT_EQ(r.densityGradient, 0.0);
        const std::array<double, 3> point = *patientCase.plan.beams[0].specificationPoint;
        EXPECT_EQ((std::array<double, 3>{r.x, r.y, r.z}), point);
        EXPECT_EQ(point, (std::array<double, 3>{10, 20, 30}));
    }

    LogCapture log;
    data->storeDose();
    const std::vector<std::string> files = PhantomImport::doseFiles(dir);
    ASSERT_EQ(files.size(), 1u);
    const std::string& path = files[0];
    EXPECT_TRUE(log.contains("\t<State>JobFinished=\"" + path + "\"</State>")) << log.text();
    EXPECT_TRUE(boost::filesystem::is_regular_file(dir.file("out/PlanSummary.xml")));
    EXPECT_TRUE(boost::filesystem::is_regular_file(dir.file("out/dvh/BODY.dvh")));

    const StoredDose stored(path);
    ASSERT_EQ(stored.columns, std::size_t(n[0]));
    ASSERT_EQ(stored.rows, std::size_t(n[1]));
    ASSERT_EQ(stored.frames, std::size_t(n[2]));
    const auto& first = *factory.getFirstVoxelPosition();
    char expectedPosition[128];
    std::snprintf(expectedPosition, sizeof expectedPosition, "%f\\%f\\%f", first[0], first[1],
                  first[2]);
    EXPECT_EQ(stored.imagePosition, expectedPosition);
    const double tolerance = stored.tolerance();
    int wrong = 0;
    for (int z = 0; z < n[2]; ++z)
        for (int y = 0; y < n[1]; ++y)
            for (int x = 0; x < n[0]; ++x) {
                const int i = c.reverse[0] ? n[0] - 1 - x : x;
                const int j = c.reverse[1] ? n[1] - 1 - y : y;
                const int k = c.reverse[2] ? n[2] - 1 - z : z;
                const double value = stored.values[(z * n[1] + y) * n[0] + x];
                if (std::fabs(value - returned(i, j, k)) > tolerance && ++wrong < 5)
                    ADD_FAILURE() << "voxel " << x << "," << y << "," << z << ": " << value
                                  << " instead of " << returned(i, j, k);
            }
    EXPECT_EQ(wrong, 0);
}

TEST(AllDataManagerResultsOutput, ASummaryThatCannotBeCreatedAndAPathWithMarkup) {
    const struct {
        const char* blocked;  // made a link into a directory that does not exist
        bool runFails;
    } cases[] = {
        // Stops before the RT Dose file, with the writer's text as the import's error.
        {"PlanSummary.xml", true},
        // Ends the summary job after its record; the results are stored as usual.
        {"RoiSummary.xml", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocked);
        TempDir base;
        const std::unique_ptr<TempDir> dir = markupDir(base);
        const std::vector<BeamModelVersionEntry> models = {{"LINAC1_6X", -1}};
        auto data = PhantomImport::make(
            *dir, PhantomImport::patientCase(1),
            PhantomImport::settingsScript("\t<DvhDirectory>dvh</DvhDirectory>\n"),
            PhantomImport::beamModelDictionary(models));
        const std::string out = dir->file("out");
        boost::filesystem::create_directories(out);
        ASSERT_EQ(symlink((out + "/missing/" + c.blocked).c_str(), (out + "/" + c.blocked).c_str()),
                  0);
        const Tavri::DensityGrid& grid = data->getPatientModel().densityGrid();

        LogCapture log;
        data->storeRoiSummary();
        data->evaluateSpecificationPoints(
            Tavri::CubicArray<float>(grid.width(), grid.height(), grid.depth(), 2.0f), models[0]);
        try {
            data->storeDose();
            EXPECT_FALSE(c.runFails) << "no error";
        } catch (const AllDataManager::Error& e) {
            EXPECT_TRUE(c.runFails) << e.what();
            EXPECT_EQ(std::string(e.what()), "\t<Error>Could not create PlanSummary output file '" +
                                                 out + "/PlanSummary.xml</Error>");
        }
        const std::vector<std::string> files = PhantomImport::doseFiles(*dir);
        ASSERT_EQ(files.size(), c.runFails ? 0u : 1u);
        EXPECT_EQ(boost::filesystem::is_regular_file(out + "/RoiSummary.xml"), c.runFails);
        // The histograms come first and are kept.
        EXPECT_TRUE(boost::filesystem::is_regular_file(out + "/dvh/BODY.dvh"));
        if (c.runFails) {
            EXPECT_EQ(log.text().find("JobFinished"), std::string::npos) << log.text();
        } else {
            // The JobFinished record carries the path escaped.
            const std::string parent = base.file(MARKUP);
            EXPECT_TRUE(log.contains("\t<State>JobFinished=\"" + base.file("a&#38;&#60;b") +
                                     files[0].substr(parent.size()) + "\"</State>"))
                << log.text();
        }
    }
}

// A run that ends before any dose came back stores nothing and says why.
TEST(AllDataManagerResultsOutput, StoringBeforeAnyDoseFails) {
    TempDir dir;
    const std::vector<BeamModelVersionEntry> models = {{"LINAC1_6X", -1}};
    auto data =
        PhantomImport::make(dir, PhantomImport::patientCase(1),
                            PhantomImport::settingsScript("\t<DvhDirectory>dvh</DvhDirectory>\n"),
                            PhantomImport::beamModelDictionary(models));
    LogCapture log;
    try {
        data->storeDose();
        ADD_FAILURE() << "stored";
    } catch (const AllDataManager::Error& e) {
        EXPECT_STREQ(e.what(), "No dose has been received");
    }
    EXPECT_EQ(log.records(),
              std::vector<std::string>{"\t<Error>No dose has been received</Error>"});
    EXPECT_EQ(PhantomImport::doseFiles(dir), std::vector<std::string>());
    EXPECT_FALSE(boost::filesystem::exists(dir.file("out/PlanSummary.xml")));
    EXPECT_FALSE(boost::filesystem::exists(dir.file("out/dvh")));
}

INSTANTIATE_TEST_SUITE_P(
    PatientPositions, AllDataManagerResults,
    testing::Values(Case{"HFS", {false, false, false}, {{41, 43, 40}, {46, 48, 45}, {15, 17, 14}}},
                    Case{"HFP", {true, true, false}, {{31, 33, 30}, {26, 28, 25}, {15, 17, 14}}},
                    Case{"FFS", {true, false, true}, {{31, 33, 30}, {46, 48, 45}, {4, 5, 2}}},
                    Case{"FFP", {false, true, true}, {{41, 43, 40}, {26, 28, 25}, {4, 5, 2}}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.position); });
