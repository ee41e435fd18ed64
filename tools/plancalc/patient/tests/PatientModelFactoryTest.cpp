#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientDICOM/StructureSetReader.h"
#include "plancalc/patient/PatientModelFactory.h"
#include "plancalc/patient/orientationFlips.h"
#include "plancalc/patient/tests/support/CouchRecords.h"
#include "plancalc/patient/tests/support/PhantomRun.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/PhantomSeries.h"

namespace {

using namespace patientfixtures;

TEST(PatientModelFactoryPhantom, DensitiesFollowCalibrationOverridesAndOutline) {
    PhantomRun run("HFS", Phantom::Couch::None, phantomSettings(-1, false, true, phantomDensities));
    for (const Probe& p : phantomProbes) {
        EXPECT_FLOAT_EQ(run.density(p.x, p.y, 17.5), p.expected) << p.what;
    }
    // Every value is vacuum or at least the minimum density, also in the model for the server.
    const Grid3D<float>& g = *run.factory().getDensityGrid();
    for (std::size_t i = 0; i < g.size(); ++i) {
        ASSERT_TRUE(g.values[i] == 0.0f || g.values[i] >= 0.01f) << i;
    }
    const auto& cube = run.factory().getPatientModel()->densityGrid();
    EXPECT_EQ(cube.width(), static_cast<std::size_t>(g.nx));
    EXPECT_EQ(std::string(&run.factory().getPatientModel()->modelID()[0],
                          run.factory().getPatientModel()->modelID().size()),
              run.images().getStudyInstanceUID());
    // The bolus widens the calculation grid beyond the CT's last column at 95 mm.
    const double lastX = run.factory().getFirstVoxelPosition()->at(0) +
                         2.0 * (run.factory().getGridDimensions()->at(0) - 1);
    EXPECT_GE(lastX, 110.0 - 2.0);
}

bool containsInOrder(const std::vector<std::string>& records,
                     const std::vector<std::string>& expected) {
    std::size_t next = 0;
    for (const std::string& r : records) {
        if (next < expected.size() && r == expected[next]) {
            ++next;
        }
    }
    return next == expected.size();
}

TEST(PatientModelFactoryPhantom, WritesItsDecisionsToTheLog) {
    PhantomRun run("HFS", Phantom::Couch::Posterior,
                   phantomSettings(-1, false, true, phantomDensities));
    const std::vector<std::string> expected = {
        "\t<Notification>Applied HU-Mass Density table (-1000.000000, 0.001200), (0.000000, "
        "1.000000), (1000.000000, 1.800000), (3000.000000, 2.800000)</Notification>",
        "\t<Notification>Automatic removal of treatment couch OFF</Notification>",
        "\t<Notification>Automatic detection of calculation volume outline OFF</Notification>",
        "\t<Notification>ROI 'Bolus' was assigned to mass density 1</Notification>",
        "\t<Notification>ROI 'Inner' is contained in ROI 'Outer', causing a swap of order in "
        "mass density overwrite</Notification>",
        "\t<Notification>ROI 'Outer' was assigned to mass density 0.6</Notification>",
        "\t<Notification>ROI 'Inner' was assigned to mass density 1.4</Notification>",
        "\t<Notification>ROI 'PrioB' was assigned to mass density 1.1</Notification>",
        "\t<Notification>ROI 'PrioA' was assigned to mass density 0.8</Notification>",
        "\t<Notification>Calculation grid dimensions: 2, 2, 2.5[mm]</Notification>",
        "\t<Notification>Minimum ROI occupancy 0 (fraction of voxel volume)</Notification>",
        // The couch outside every region: 2 rows x 96 columns x 16 slices of 0.01 cm³.
        "\t<Notification>High-density volume that was ignored in dose computation had a "
        "capacity of 30.72 ccm</Notification>"};
    EXPECT_TRUE(containsInOrder(run.records(), expected))
        << ::testing::PrintToString(run.records());
}

struct CouchCase {
    const char* name;
    const char* position;
    Phantom::Couch couch;
    bool remove;
    const char* model;
    bool removed;
    std::vector<std::string> records;
};

void PrintTo(const CouchCase& c, std::ostream* os) {
    *os << c.name;
}

class CouchTest : public ::testing::TestWithParam<CouchCase> {};

TEST_P(CouchTest, RemovesTheCouchWhereTheSettingsAsk) {
    const CouchCase& c = GetParam();
    PhantomRun run(c.position, c.couch, phantomSettings(0.2, c.remove, true, {}), true, c.model);
    const double y = c.couch == Phantom::Couch::Anterior ? -82.0 : 82.0;
    if (c.removed) {
        EXPECT_EQ(run.density(0, y, 17.5), 0.0f);
    } else {
        EXPECT_GT(run.density(0, y, 17.5), 0.5f);
    }
    EXPECT_FLOAT_EQ(run.density(-40, 20, 17.5), WATER);
    EXPECT_TRUE(containsInOrder(run.records(), c.records))
        << ::testing::PrintToString(run.records());
}

const std::string couchOn =
    "\t<Notification>Automatic removal of treatment couch ON</Notification>";
INSTANTIATE_TEST_SUITE_P(
    Settings, CouchTest,
    ::testing::Values(
        CouchCase{"SupineCouchBehind",
                  "HFS",
                  Phantom::Couch::Posterior,
                  true,
                  "FixtureScanner",
                  true,
                  {couchOn, couchOneSurface, couchLocated(88)}},
        CouchCase{"ProneCouchInFront",
                  "HFP",
                  Phantom::Couch::Anterior,
                  true,
                  "FixtureScanner",
                  true,
                  {couchOn, couchOneSurface, couchLocated(7)}},
        CouchCase{"FeetFirstSupine",
                  "FFS",
                  Phantom::Couch::Posterior,
                  true,
                  "FixtureScanner",
                  true,
                  {couchOn, couchOneSurface, couchLocated(88)}},
        CouchCase{"RemovalOff",
                  "HFS",
                  Phantom::Couch::Posterior,
                  false,
                  "FixtureScanner",
                  false,
                  {"\t<Notification>Automatic removal of treatment couch OFF</Notification>"}},
        CouchCase{"TomoTherapyCouchKept",
                  "HFS",
                  Phantom::Couch::Posterior,
                  true,
                  "Hi-Art",
                  false,
                  {couchOn,
                   "\t<Notification>TomoTherapy treatment table was not removed from image "
                   "set</Notification>"}},
        CouchCase{"RingGantryCouchKept",
                  "HFS",
                  Phantom::Couch::Posterior,
                  true,
                  "Ring Gantry",
                  false,
                  {couchOn,
                   "\t<Notification>TomoTherapy treatment table was not removed from image "
                   "set</Notification>"}},
        CouchCase{"ModelNameWithTrailingBlank",
                  "HFS",
                  Phantom::Couch::Posterior,
                  true,
                  "Hi-Art ",
                  true,
                  {couchOn, couchOneSurface, couchLocated(88)}},
        CouchCase{"ModelNameMatchesExactly",
                  "HFS",
                  Phantom::Couch::Posterior,
                  true,
                  "hi-art",
                  true,
                  {couchOn, couchOneSurface, couchLocated(88)}},
        CouchCase{"NoCouchFound",
                  "HFS",
                  Phantom::Couch::None,
                  true,
                  "FixtureScanner",
                  false,
                  {couchOn, couchNotFound}}),
    [](const ::testing::TestParamInfo<CouchCase>& info) { return std::string(info.param.name); });

// The same phantom in every patient position: the density grid in image axis order is the
// same, the cube for the server is its mirror image, and the isocentre transformation
// addresses the same voxel of it.
TEST(PatientModelFactoryPhantom, AllPatientPositionsAgreeInTheServersFrame) {
    PhantomRun reference("HFS", Phantom::Couch::None,
                         phantomSettings(-1, false, true, phantomDensities));
    const Grid3D<float>& expected = *reference.factory().getDensityGrid();
    const auto referenceCube = gridToCubicArray(expected, 0);
    const double points[][3] = {
        {0, -27, 17.5}, {Phantom::BONE_X + 11, Phantom::INSERT_Y, 10}, {-40, 20, 30}};
    for (const char* position : {"HFS", "HFP", "FFS", "FFP"}) {
        SCOPED_TRACE(position);
        PhantomRun run(position, Phantom::Couch::None,
                       phantomSettings(-1, false, true, phantomDensities));
        const int code = run.images().getPatientPosition();
        const Grid3D<float>& g = *run.factory().getDensityGrid();
        ASSERT_EQ(g.size(), expected.size());
        for (std::size_t i = 0; i < g.size(); ++i) {
            ASSERT_EQ(g.values[i], expected.values[i]) << i;
        }
        const Tavri::CubicArray<float>& cube =
            run.factory().getPatientModel()->densityGrid().grid();
        const auto back = flipCubicArray(cube, code);
        ASSERT_EQ(back->size(), referenceCube->size());
        for (std::size_t i = 0; i < back->size(); ++i) {
            ASSERT_EQ((*back)[i], (*referenceCube)[i]) << i;
        }
        const Tavri::GridSize& gs = *run.factory().getGridSize();
        for (const auto& p : points) {
            const auto t = run.factory().getIsoCenterTrafo()->transform(p[0], p[1], p[2]);
            const std::size_t i = static_cast<std::size_t>(t[0] / gs.xDim());
            const std::size_t j = static_cast<std::size_t>(t[1] / gs.yDim());
            const std::size_t k = static_cast<std::size_t>(t[2] / gs.zDim());
            EXPECT_EQ(cube(i, j, k), run.density(p[0], p[1], p[2]));
        }
    }
}

TEST(PatientModelFactoryPhantom, RegionVolumesAndStatistics) {
    PhantomRun run("HFS", Phantom::Couch::None, phantomSettings(-1, false, true, phantomDensities));
    const auto analysis = run.factory().getRoiAnalysis();
    std::map<std::string, RoiAnalysis> byName;
    for (const RoiAnalysis& r : *analysis) {
        byName[r.name] = r;
    }
    ASSERT_EQ(byName.size(), 7u);
    // The sphere: contours on 9 slices, rasterised with their outline pixels. The mask holds
    // every pixel whose centre lies inside the contour and the outline's pixels, which lie
    // within one pixel diagonal (2.83 mm) outside it; resampling keeps the mask's volume up
    // to its boundary layer. So the volume lies between the sphere's and that of a sphere
    // one pixel diagonal larger.
    const double r = SPHERE_RADIUS;
    const double sphere = 4.0 / 3.0 * M_PI * r * r * r / 1000.0;
    const double grown = 4.0 / 3.0 * M_PI * std::pow(r + 2.83, 3) / 1000.0;
    EXPECT_GT(byName["Sphere"].volume, sphere * 0.97);
    EXPECT_LT(byName["Sphere"].volume, grown);
    EXPECT_FLOAT_EQ(byName["Sphere"].meanDensity, WATER);
    EXPECT_FLOAT_EQ(byName["Sphere"].maxDensity, WATER);
    // Inner: its snapped outline covers 7 x 10 pixels of 2 mm on 12 slices of 2.5 mm; the
    // resampled fractions add up to that block's volume of 8.4 cm³ up to a boundary layer of
    // half a calculation voxel.
    EXPECT_NEAR(byName["Inner"].volume, 8.4, 8.4 * 0.15);
    EXPECT_FLOAT_EQ(byName["Inner"].maxDensity, 1.4f);
    EXPECT_LE(byName["BODY"].minDensity, LUNG_LIFTED);
    EXPECT_FLOAT_EQ(byName["BODY"].maxDensity, BONE);
}

// A registration that moves the patient 10 mm along +x: the calculation grid moves with it
// and every density is found 10 mm further along x.
TEST(PatientModelFactoryPhantom, RegistrationMovesTheModel) {
    Registration::Matrix m = boost::numeric::ublas::identity_matrix<double>(4);
    m(0, 3) = 10.0;
    const Registration registration("from", "to", m);
    PhantomRun plain("HFS", Phantom::Couch::None,
                     phantomSettings(-1, false, true, phantomDensities));
    PhantomRun moved("HFS", Phantom::Couch::None,
                     phantomSettings(-1, false, true, phantomDensities), true, "FixtureScanner",
                     &registration);
    EXPECT_NEAR(moved.factory().getFirstVoxelPosition()->at(0),
                plain.factory().getFirstVoxelPosition()->at(0) + 10.0, 1e-9);
    for (const Probe& p : phantomProbes) {
        EXPECT_FLOAT_EQ(moved.density(p.x + 10, p.y, 17.5), p.expected) << p.what;
    }
}

// Without a body contour most of the water is cleared: 1000 cm³ or more is a Warning.
TEST(PatientModelFactoryPhantom, LargeIgnoredVolumeIsAWarning) {
    FixtureRoi small;
    small.name = "Small";
    small.contours = rectangleSlices(-10, -10, 10, 10);
    const std::vector<FixtureRoi> rois = {small};
    PhantomRun run("HFS", Phantom::Couch::None, phantomSettings(-1, false, true, {}), true,
                   "FixtureScanner", nullptr, &rois, 30);
    bool warned = false;
    for (const std::string& r : run.records()) {
        if (r.rfind("\t<Warning>High-density volume that was ignored in dose computation had a "
                    "capacity of ",
                    0) == 0) {
            warned = r.size() > 30 &&
                     r.substr(r.size() - 84) ==
                         " ccm. Consider the possibility that no patient outline contour was "
                         "present</Warning>";
        }
        EXPECT_EQ(r.find("High-density volume that was ignored in dose computation had a "
                         "capacity of 0"),
                  std::string::npos);
    }
    EXPECT_TRUE(warned) << ::testing::PrintToString(run.records());
}

// One run of the factory on a CT of 100 x 100 pixels of 2 mm (centres from -99 to 99 mm) on
// 20 slices 2.5 mm apart, the HU of each voxel given, with one region of interest drawn on
// every slice.
class SeriesRun : private FactoryRun {
public:
    SeriesRun(std::function<std::int64_t(int x, int y, int slice)> hu, std::array<double, 4> region,
              double threshold) {
        dicomfixtures::CtSeries series;
        series.rows = 100;
        series.columns = 100;
        series.rowSpacing = 2;
        series.columnSpacing = 2;
        series.x = -99;
        series.y = -99;
        series.slicePositions.clear();
        for (int k = 0; k < 20; ++k)
            series.slicePositions.push_back(2.5 * k);
        series.stored = std::move(hu);
        const auto files = dicomfixtures::writeCtSeries(series, dir_.file("ct"));
        ct_ = boost::shared_ptr<Grid3D<float>>(ImageSetReader::getDensityGrid(files, images_));
        dicomfixtures::StructureSetSpec spec;
        spec.patient = series.patient;
        FixtureRoi roi;
        roi.name = "Region";
        for (const double z : series.slicePositions)
            roi.contours.push_back(
                dicomfixtures::rectangleContour(region[0], region[1], region[2], region[3], z));
        spec.rois = {roi};
        structures_ = boost::shared_ptr<StructureSet>(StructureSetReader::getStructureSet(
            dicomfixtures::writeStructureSet(spec, dir_.file("rtss.dcm"))));
        settings_ = phantomSettings(threshold, false, true, {});
        startFactory(nullptr);
    }

    const PatientModelFactory& factory() const { return *factory_; }
    const LogCapture& log() const { return log_; }
};

// Water outside the only region, counted on the CT grid in voxels of 2 x 2 x 2.5 mm (0.01 cm³):
// below 1000 cm³ a Notification, from 1000 cm³ on a Warning.
TEST(PatientModelFactory, TheIgnoredVolumeIsAWarningFrom1000Ccm) {
    const struct {
        int airInWater;  // water voxels of the first slice turned to air
        std::string record;
    } cases[] = {
        {10,
         "\t<Notification>High-density volume that was ignored in dose computation had a "
         "capacity of 999.9 ccm</Notification>"},
        {0,
         "\t<Warning>High-density volume that was ignored in dose computation had a capacity of "
         "1000 ccm. Consider the possibility that no patient outline contour was "
         "present</Warning>"},
    };
    for (const auto& c : cases) {
        // The 50 rows at y < 0 are water (100000 voxels), the others air; the region lies in
        // the air.
        const int air = c.airInWater;
        const SeriesRun run(
            [air](int x, int y, int slice) -> std::int64_t {
                const bool water = y < 50 && !(slice == 0 && y == 0 && x < air);
                return water ? 0 : -1000;
            },
            {-10, 40, 10, 60}, -1);
        const std::vector<std::string> records = run.log().records();
        int highDensityRecords = 0;
        for (const std::string& r : records)
            highDensityRecords += r.find("High-density volume") != std::string::npos;
        EXPECT_EQ(highDensityRecords, 1) << ::testing::PrintToString(records);
        EXPECT_TRUE(run.log().contains(c.record)) << ::testing::PrintToString(records);
    }
}

// The outline that bounds the calculation volume takes in a voxel exactly at the threshold:
// air with a bone block in the middle (columns 40 to 59) and one voxel of water (1.0 g/cm³)
// in column 10 of one slice; with the threshold at 1.0 the volume reaches one column beyond
// it, to x = -81 mm, with the threshold just above, it starts one column before the bone.
TEST(PatientModelFactory, TheOutlineTakesInAVoxelAtTheThreshold) {
    const struct {
        double threshold;
        double firstX;  // the calculation grid's first voxel centre
    } cases[] = {{1.0, -81}, {1.0001, -21}};
    for (const auto& c : cases) {
        const SeriesRun run(
            [](int x, int y, int slice) -> std::int64_t {
                if (x >= 40 && x < 60 && y >= 40 && y < 60)
                    return 1000;
                return x == 10 && y == 50 && slice == 5 ? 0 : -1000;
            },
            {-10, -10, 10, 10}, c.threshold);
        EXPECT_DOUBLE_EQ(run.factory().getFirstVoxelPosition()->at(0), c.firstX) << c.threshold;
    }
}

TEST(PatientModelFactory, WithoutRegionsTheWholeImageIsTheVolume) {
    PhantomRun run("HFS", Phantom::Couch::None, phantomSettings(-1, false, true, {}), false);
    const auto& first = *run.factory().getFirstVoxelPosition();
    const auto& n = *run.factory().getGridDimensions();
    EXPECT_DOUBLE_EQ(first[0], -95.0);
    EXPECT_EQ(n[0], 96);
    EXPECT_EQ(n[2], 16);
    EXPECT_TRUE(run.factory().getRoiVoxelLists()->empty());
    for (const std::string& r : run.records()) {
        EXPECT_EQ(r.find("calculation volume outline"), std::string::npos) << r;
        EXPECT_EQ(r.find("High-density volume"), std::string::npos) << r;
    }
    // Air is not cleared without an outline: it is lifted to the minimum density.
    EXPECT_FLOAT_EQ(run.density(-85, -85, 17.5), 0.01f);
}

TEST(PatientModelFactory, ZeroThresholdKeepsEveryVoxelAndSaysSo) {
    PhantomRun run("HFS", Phantom::Couch::None, phantomSettings(0, false, true, phantomDensities));
    EXPECT_TRUE(containsInOrder(
        run.records(),
        {"\t<Notification>Automatic detection of calculation volume outline with density "
         "threshold 0</Notification>",
         "\t<Notification>Density threshold 0 keeps every voxel: the calculation volume outline "
         "spans the whole image and no density is cleared</Notification>"}));
    EXPECT_FLOAT_EQ(run.density(-85, -85, 17.5), 0.01f);
    EXPECT_DOUBLE_EQ(run.factory().getFirstVoxelPosition()->at(1), -95.0);
}

TEST(PatientModelFactory, SumsDosesOfTheGridsDimensionsOnly) {
    PhantomRun run("HFS", Phantom::Couch::None, phantomSettings(-1, false, true, {}), false);
    const auto& n = *run.factory().getGridDimensions();
    const Tavri::CubicArray<float> wrong(n[0], n[1], n[2] - 1, 1.0f);
    try {
        run.factory().addDoseGrid(wrong);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Received invalid DoseGrid");
    }
    EXPECT_FALSE(run.factory().getDoseSum());
    const Tavri::CubicArray<float> dose(n[0], n[1], n[2], 1.0f);
    run.factory().addDoseGrid(dose);
    run.factory().addDoseGrid(dose);
    const auto& sum = *run.factory().getDoseSum();
    for (std::size_t i = 0; i < sum.size(); ++i) {
        ASSERT_EQ(sum[i], 2.0f);
    }
}

}  // namespace
