/*
 * Runs generated CyberKnife exports and CT series through CKPlanTranslator and checks the plan,
 * beam and control point values that result, or the way a translation fails. The usual path starts
 * in readCt, which writes a series and reads it back as an ImageSet. Then translated writes the
 * export, builds a translator from the file names and calls translate, while failureOf wraps that
 * call and turns its outcome into text to compare. Tests that need files create their own TempDir,
 * but repeated calls within one test reuse the same file names and replace the earlier export.
 */
#include "plancalc/translation/cyberknife/CKPlanTranslator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DesktopClientDICOM/ImageSet.h"
#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientDICOM/PlanComponents.h"
#include "plancalc/frame/FileLocator.h"
#include "plancalc/translation/cyberknife/CKCollimatorCalibrator.h"
#include "plancalc/translation/cyberknife/tests/CKExportFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/CtSeriesWriter.h"

namespace {

using ckfixtures::Export;
using Point = std::array<double, 3>;

// A CT series of the default fixture geometry: first voxel (-10, -20, 0), 5 x 4 x 3 voxels
// of 0.5 x 0.75 x 2.5 mm, read back through the image-set reader.
ImageSet readCt(const TempDir& dir, const std::string& position,
                const std::array<double, 6>& orientation, double x = -10) {
    // Position and orientation go into the series exactly as given, so a test can also produce
    // pairs that the translator refuses. Only x of the origin can be moved; y and z keep the
    // fixture's values.
    dicomfixtures::CtSeries series;
    series.patientPosition = position;
    series.orientation = orientation;
    series.x = x;
    const std::vector<std::string> files = dicomfixtures::writeCtSeries(series, dir.file("ct"));
    std::unique_ptr<ImageSet> imageSet;
    ImageSetReader::getDensityGrid(files, imageSet);
    // Returned by value because the unique_ptr filled by the reader ends with this function.
    return *imageSet;
}

// The first three numbers are the direction of an image row, the last three that of an image
// column. A -1 at index 0 makes x fall along the row, and a -1 at index 4 makes y fall down the
// column.
const std::array<double, 6> ROWS_X_COLUMNS_Y = {1, 0, 0, 0, 1, 0};
const std::array<double, 6> BOTH_FLIPPED = {-1, 0, 0, 0, -1, 0};
const std::array<double, 6> X_FLIPPED = {-1, 0, 0, 0, 1, 0};
const std::array<double, 6> Y_FLIPPED = {1, 0, 0, 0, -1, 0};

// The three names the translator's constructor takes. A plan is named in plan or in planDetails,
// and the other stays empty, which the constructor accepts as not provided.
struct Files {
    std::string plan;
    std::string planDetails;
    std::string report;
};

// The report name is fixed and the plan name depends on the export, so a second call with a
// changed export overwrites the files of the first. Translators must therefore be built after the
// call whose content they are meant to read.
Files writeExport(const TempDir& dir, const Export& e) {
    Files files;
    const std::string plan = dir.write("export/" + e.planFileName(), ckfixtures::planXml(e));
    (e.precision ? files.planDetails : files.plan) = plan;
    files.report = dir.write("export/report.xml", ckfixtures::reportXml(e));
    return files;
}

// By default there is no DICOM plan, so the header comes from the export and the image set. The
// default calibrator has no dictionary and leaves a circle at its nominal diameter: a 5 mm
// collimator opens with a radius of 2.5 mm.
boost::shared_ptr<PlanComponents> translated(
    const TempDir& dir, const Export& e, const ImageSet& imageSet,
    boost::shared_ptr<PlanComponents> dicomPlan = {},
    boost::shared_ptr<CKCollimatorCalibrator> calibrator =
        boost::shared_ptr<CKCollimatorCalibrator>(new CKCollimatorCalibrator)) {
    const Files files = writeExport(dir, e);
    const CKPlanTranslator translator(files.plan, files.planDetails, files.report);
    return translator.translate(dicomPlan, imageSet, calibrator);
}

// The result is the translator's own message, unchanged, or "no failure", which tests may also
// expect. Other standard exceptions get the prefix "other: ", so that an error of another type
// cannot match an expected translator message even if its wording is equal.
std::string failureOf(const TempDir& dir, const Export& e, const ImageSet& imageSet,
                      boost::shared_ptr<CKCollimatorCalibrator> calibrator =
                          boost::shared_ptr<CKCollimatorCalibrator>(new CKCollimatorCalibrator)) {
    try {
        translated(dir, e, imageSet, {}, calibrator);
    } catch (const CKPlanTranslator::Error& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "no failure";
}

// The axis is part of the failure text because a mismatch is reported at this helper's line, not
// at the caller's.
void expectPoint(const Point& p, const Point& expected) {
    for (std::size_t a = 0; a < 3; ++a)
        EXPECT_NEAR(p[a], expected[a], 1e-9) << "axis " << a;
}

TEST(CKPlanTranslator, VirtualLeafEdgesAreSymmetricMicrometres) {
    const std::vector<double>& edges = CKPlanTranslator::VIRTUAL_MLC_LEAF_EDGES;
    ASSERT_EQ(edges.size(), 120u);
    EXPECT_EQ(edges.front(), -31.535);
    EXPECT_EQ(edges.back(), 31.535);
    EXPECT_EQ(edges[59], -0.265);
    EXPECT_EQ(edges[60], 0.265);
    for (std::size_t k = 0; k < edges.size(); ++k)
        EXPECT_EQ(edges[k], -edges[edges.size() - 1 - k]) << k;
    ASSERT_EQ(CKPlanTranslator::INCISE2_LEAF_EDGES.size(), 27u);
    EXPECT_EQ(CKPlanTranslator::INCISE2_LEAF_EDGES[13], 0.0);
    EXPECT_EQ(CKPlanTranslator::INCISE2_LEAF_EDGES[26], 50.05);
}

// No DICOM plan is passed, so this test fixes what each header field falls back to. The label and
// the structure set UID stay empty, the plan name also serves as SOP instance UID, and the frame
// of reference is that of the image set.
TEST(CKPlanTranslator, TranslatesCircularPlanIntoVirtualMlcBeams) {
    TempDir dir;
    const ImageSet imageSet = readCt(dir, "HFS", ROWS_X_COLUMNS_Y);
    const auto plan = translated(dir, ckfixtures::circularExport(), imageSet);

    EXPECT_EQ(plan->getDataSourceType(), PlanComponents::CyberKnife);
    EXPECT_EQ(plan->getPatientName(), "Fixture_Ada");
    EXPECT_EQ(plan->getPatientID(), "CK-0001");
    EXPECT_EQ(plan->getTreatmentMachineName(), "CKROOM1");
    EXPECT_EQ(plan->getRTPlanLabel(), "");
    EXPECT_EQ(plan->getRTPlanName(), "CK Plan 1");
    EXPECT_EQ(plan->getOperatorsName(), "planner");
    EXPECT_EQ(plan->getStudyInstanceUID(), "1.2.826.0.1.3680043.9.7777.1");
    EXPECT_EQ(plan->getSOPInstanceUID(), "CK Plan 1");
    EXPECT_EQ(plan->getReferencedStructureSetUID(), "");
    EXPECT_EQ(plan->getFrameOfReferenceUID(), imageSet.getFrameOfReferenceUID());
    EXPECT_EQ(plan->getPatientPosition(), "HFS");
    EXPECT_EQ(plan->getNumberOfFractions(), 3);
    EXPECT_DOUBLE_EQ(plan->getActualPrescriptionDose(), 24);
    EXPECT_DOUBLE_EQ(plan->getPrescriptionPercentage(), 80);
    EXPECT_EQ(plan->getPrescriptionAnnotation(), "PTV");

    const PlanComponents::BeamList& beams = plan->getBeamComponents();
    ASSERT_EQ(beams.size(), 2u);
    const BeamComponents& beam = *beams[0];
    EXPECT_EQ(beam.getBeamNumber(), 0);
    EXPECT_EQ(beams[1]->getBeamNumber(), 1);
    EXPECT_EQ(beam.getBeamName(), "");
    // The collimator size is part of the type name with six decimals, so 7.5 mm gives FC_7.500000.
    // Code that compares these names depends on that format.
    EXPECT_EQ(beam.getBeamType(), "FC_5.000000");
    EXPECT_EQ(beams[1]->getBeamType(), "FC_7.500000");
    EXPECT_EQ(beam.getFluenceModeID(), "FC");
    EXPECT_EQ(beam.getTreatmentMachineName(), "CKROOM1");
    EXPECT_DOUBLE_EQ(beam.getNominalBeamEnergy(), 6.0);
    EXPECT_DOUBLE_EQ(beam.getFinalCumulativeMetersetWeight(), 1.0);
    // Monitor units are stored per fraction: the beam's total of 100 is divided by the 3 fractions
    // of the plan.
    EXPECT_DOUBLE_EQ(beam.getBeamMeterset(), 100.0 / 3);
    EXPECT_DOUBLE_EQ(beams[1]->getBeamMeterset(), 150.5 / 3);
    EXPECT_EQ(beam.getNumberOfFractions(), 3);
    EXPECT_EQ(beam.getWedgeType(), 0);
    // A circular beam carries no leaf boundaries of its own, although its control points hold 119
    // leaf pairs. The matching edges are VIRTUAL_MLC_LEAF_EDGES.
    EXPECT_TRUE(beam.getLeafPositionBoundaries().empty());
    EXPECT_DOUBLE_EQ(beam.getBeamDose(), 12);
    EXPECT_DOUBLE_EQ(beams[1]->getBeamDose(), 15);
    expectPoint(beam.getBeamDoseSpecificationPoint(), {1, 2, 3});

    const std::vector<ControlPointComponents>& points = beam.getControlPoints();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].controlPointIndex, 0);
    EXPECT_EQ(points[1].controlPointIndex, 1);
    // The device angle turns through 359.98 degrees while the cumulative weight goes from 0 to 1.
    // Both control points hold the same leaf positions, so one stepped outline is carried through
    // almost a full turn.
    EXPECT_DOUBLE_EQ(points[0].beamLimitingDeviceAngle, -179.99);
    EXPECT_DOUBLE_EQ(points[1].beamLimitingDeviceAngle, 179.99);
    EXPECT_DOUBLE_EQ(points[0].cumulativeMetersetWeight, 0.0);
    EXPECT_DOUBLE_EQ(points[1].cumulativeMetersetWeight, 1.0);
    for (const ControlPointComponents& point : points) {
        EXPECT_FALSE(point.wedgeIn);
        EXPECT_DOUBLE_EQ(point.nominalBeamEnergy, 6.0);
        EXPECT_DOUBLE_EQ(point.patientSupportAngle, -90);
        EXPECT_NEAR(point.gantryAngle, -90, 1e-9);
        EXPECT_DOUBLE_EQ(point.jawX1, -31.535);
        EXPECT_DOUBLE_EQ(point.jawX2, 31.535);
        EXPECT_DOUBLE_EQ(point.jawY1, -31.535);
        EXPECT_DOUBLE_EQ(point.jawY2, 31.535);
        expectPoint(point.isocenterPosition, {0, 0, 800});
        ASSERT_EQ(point.leftLeafPositions.size(), 119u);
        ASSERT_EQ(point.rightLeafPositions.size(), 119u);
    }
    // A 5 mm circle opens the nine pairs whose centres lie within its radius (-2.12 to
    // 2.12 mm); the others are closed at -50.
    const std::vector<double>& edges = CKPlanTranslator::VIRTUAL_MLC_LEAF_EDGES;
    int open = 0;
    for (std::size_t i = 0; i < 119; ++i) {
        // The centre of the leaf, not its edges, decides whether it opens. Leaf 63 has its centre
        // at 2.12 mm and opens to sqrt(6.25 - 4.4944) = 1.325 mm on each side; leaf 64 at 2.65 mm
        // lies beyond the 2.5 mm radius and stays closed.
        const double m = (edges[i] + edges[i + 1]) / 2;
        const double left = points[0].leftLeafPositions[i];
        const double right = points[0].rightLeafPositions[i];
        EXPECT_EQ(points[1].leftLeafPositions[i], left);
        EXPECT_EQ(points[1].rightLeafPositions[i], right);
        if (i >= 55 && i <= 63) {
            ++open;
            EXPECT_NEAR(right, std::sqrt(6.25 - m * m), 1e-12) << i;
            EXPECT_EQ(left, -right) << i;
        } else {
            // Both banks of a closed pair meet at -50, well outside the jaws at -31.535, so the
            // point where they touch is not inside the field.
            EXPECT_EQ(left, -50.0) << i;
            EXPECT_EQ(right, -50.0) << i;
        }
    }
    EXPECT_EQ(open, 9);
    EXPECT_NEAR((edges[63] + edges[64]) / 2, 2.12, 1e-12);
}

// With the collimator type set to 1 the prefix changes from FC to RS in both the beam type and the
// fluence mode, while the size part of the name stays as it was.
TEST(CKPlanTranslator, NamesIrisCollimatorRS) {
    TempDir dir;
    Export e = ckfixtures::circularExport();
    e.collimatorType = 1;
    const auto plan = translated(dir, e, readCt(dir, "HFS", ROWS_X_COLUMNS_Y));
    EXPECT_EQ(plan->getBeamComponents()[0]->getBeamType(), "RS_5.000000");
    EXPECT_EQ(plan->getBeamComponents()[0]->getFluenceModeID(), "RS");
}

// Unlike a circular beam, an InCise 2 beam has an empty type name, brings its own leaf boundaries
// and keeps one device angle for both control points. Its 27 edges give 26 leaf pairs.
TEST(CKPlanTranslator, TranslatesIncise2PlanWithLeafEndCorrections) {
    TempDir dir;
    const auto plan =
        translated(dir, ckfixtures::incise2Export(), readCt(dir, "HFS", ROWS_X_COLUMNS_Y));
    const PlanComponents::BeamList& beams = plan->getBeamComponents();
    ASSERT_EQ(beams.size(), 2u);
    const BeamComponents& beam = *beams[0];
    EXPECT_EQ(beam.getBeamType(), "");
    EXPECT_EQ(beam.getFluenceModeID(), "I2");
    EXPECT_EQ(beam.getLeafPositionBoundaries(), CKPlanTranslator::INCISE2_LEAF_EDGES);
    EXPECT_DOUBLE_EQ(beam.getBeamMeterset(), 80.0 / 3);
    EXPECT_DOUBLE_EQ(beam.getBeamDose(), 8);
    const std::vector<ControlPointComponents>& points = beam.getControlPoints();
    ASSERT_EQ(points.size(), 2u);
    for (const ControlPointComponents& point : points) {
        EXPECT_DOUBLE_EQ(point.beamLimitingDeviceAngle, 180);
        EXPECT_DOUBLE_EQ(point.jawX1, -60);
        EXPECT_DOUBLE_EQ(point.jawX2, 60);
        EXPECT_DOUBLE_EQ(point.jawY1, -50);
        EXPECT_DOUBLE_EQ(point.jawY2, 50);
        ASSERT_EQ(point.leftLeafPositions.size(), 26u);
    }
    EXPECT_NEAR(beams[1]->getControlPoints()[0].beamLimitingDeviceAngle, 90, 1e-9);

    // Expected positions of the first seven pairs after the leaf end correction. Pairs 2, 3 and 5
    // are closed, with left equal to right, so the correction must not open them. Pair 4 is open
    // by only 2e-10 mm and must not be taken for closed.
    const struct {
        double left;
        double right;
    } corrected[] = {{-10.0274, 10.0274},
                     {0.0275, 19.9725},
                     {2.0404785, 2.0404785},
                     {-2.99881, -2.99881},
                     {-1e-10, 1e-10},
                     {5, 5},
                     {-5 + 0.0275 - 0.04385, 5 + 0.04385 - 0.0275}};
    for (std::size_t i = 0; i < 7; ++i) {
        for (const ControlPointComponents& point : points) {
            // The tolerance has to stay below the 1e-10 mm offsets of pair 4; a looser one would
            // accept a closed pair there.
            EXPECT_NEAR(point.leftLeafPositions[i], corrected[i].left, 1e-12) << i;
            EXPECT_NEAR(point.rightLeafPositions[i], corrected[i].right, 1e-12) << i;
        }
    }
}

// One pair of patient position and image orientation: the planning-CT origin that matches
// the image set, and where the reference point (1, 2, 3) and the isocentre (0, 0, 800)
// land.
struct FrameCase {
    // Becomes part of the test's name, so it must be unique within a suite and hold only
    // characters that googletest allows in names.
    const char* name;
    const char* position;
    std::array<double, 6> orientation;
    // Must be the origin the translator expects for this pair, to within 0.01 mm, or the
    // translation is refused before any point can be compared.
    Point origin;
    Point reference;
    Point isocenter;
};

class PatientFrame : public testing::TestWithParam<FrameCase> {};

// Each axis is mapped as mapped origin plus or minus (point - origin). In the FFS case the origin
// (-8, -20, 5) lands on (-10, -20, 5), and x and z are mirrored: x = 1 gives -10 - (1 + 8) = -19,
// and z = 800 gives 5 - (800 - 5) = -790.
TEST_P(PatientFrame, MapsPointsIntoImageSet) {
    const FrameCase& c = GetParam();
    TempDir dir;
    Export e = ckfixtures::circularExport();
    e.origin = c.origin;
    const auto plan = translated(dir, e, readCt(dir, c.position, c.orientation));
    const BeamComponents& beam = *plan->getBeamComponents()[0];
    EXPECT_EQ(plan->getPatientPosition(), c.position);
    expectPoint(beam.getBeamDoseSpecificationPoint(), c.reference);
    expectPoint(beam.getControlPoints()[0].isocenterPosition, c.isocenter);
    expectPoint(beam.getControlPoints()[1].isocenterPosition, c.isocenter);
}

// First voxel d = (-10, -20, 0); the far ends of the image lie 2 mm further along x and
// 5 mm along z.
INSTANTIATE_TEST_SUITE_P(
    CKPlanTranslator, PatientFrame,
    testing::Values(
        FrameCase{"HFS", "HFS", ROWS_X_COLUMNS_Y, {-10, -20, 0}, {1, 2, 3}, {0, 0, 800}},
        FrameCase{"HFP", "HFP", BOTH_FLIPPED, {-10, -20, 0}, {-21, -42, 3}, {-20, -40, 800}},
        FrameCase{"HFPRowsAlongX", "HFP", Y_FLIPPED, {-8, -20, 0}, {-19, -42, 3}, {-18, -40, 800}},
        FrameCase{"FFS", "FFS", ROWS_X_COLUMNS_Y, {-8, -20, 5}, {-19, 2, 7}, {-18, 0, -790}},
        FrameCase{"FFSRowsAgainstX", "FFS", X_FLIPPED, {-10, -20, 5}, {-21, 2, 7}, {-20, 0, -790}},
        FrameCase{"FFP", "FFP", BOTH_FLIPPED, {-12, -20, 5}, {3, -42, 7}, {2, -40, -790}},
        FrameCase{"FFPRowsAlongX", "FFP", Y_FLIPPED, {-10, -20, 5}, {1, -42, 7}, {0, -40, -790}}),
    [](const testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

// Placing the reference point on the planning CT's origin makes the dose specification point show
// where that origin lands. For feet first supine this is the first voxel in x and y but the last
// slice, at 5 mm, in z.
TEST(CKPlanTranslator, FeetFirstSupineMapsOriginToFarEndOfImage) {
    TempDir dir;
    Export e = ckfixtures::circularExport();
    e.origin = {-8, -20, 5};
    e.referencePoint = e.origin;
    const auto plan = translated(dir, e, readCt(dir, "FFS", ROWS_X_COLUMNS_Y));
    expectPoint(plan->getBeamComponents()[0]->getBeamDoseSpecificationPoint(), {-10, -20, 5});
}

// Whatever the pair of position and orientation, the planning CT is the image set seen from
// the planning system: its origin lands on a corner of the image set's box, and the box it
// spans from there (towards larger or smaller coordinates on each axis) on that box.
class PatientFrameBox : public testing::TestWithParam<FrameCase> {};

// The reference point serves as a probe: it is moved to corners of the planning CT, and the dose
// specification point shows where each lands. Expected values come from the image geometry alone,
// so this checks the mapping independently of the hand-written points in PatientFrame.
TEST_P(PatientFrameBox, ThePlanningCTsBoxLandsOnTheImageSetsBox) {
    const FrameCase& c = GetParam();
    TempDir dir;
    const ImageSet imageSet = readCt(dir, c.position, c.orientation);
    Export e = ckfixtures::circularExport();
    e.origin = c.origin;
    const Point d = imageSet.getImagePosition();
    Point far{}, low{}, high{};
    for (std::size_t a = 0; a < 3; ++a) {
        // The distance between first and last voxel centres, hence size - 1: five voxels of 0.5 mm
        // span 2 mm, not 2.5.
        far[a] = (e.size[a] - 1) * e.spacing[a];
        // The image position is the first voxel, which is the upper end of an axis whose direction
        // is negative. With x starting at -10 and a span of 2 mm, a flipped row covers -12 to -10
        // and an unflipped one -10 to -8. Slices run upwards in z in all cases.
        const bool downwards = a < 2 && c.orientation[a == 0 ? 0 : 4] < 0;
        low[a] = downwards ? d[a] - far[a] : d[a];
        high[a] = downwards ? d[a] : d[a] + far[a];
    }
    // The planning CT's origin and its two candidate far corners.
    std::array<Point, 3> mappedCorners{};
    // Side 0 is the origin itself. The other two sides step one full extent down or up on every
    // axis, because the planning CT may extend either way from its origin.
    for (int side = -1; side <= 1; ++side) {
        for (std::size_t a = 0; a < 3; ++a)
            e.referencePoint[a] = c.origin[a] + side * far[a];
        mappedCorners[static_cast<std::size_t>(side + 1)] =
            translated(dir, e, imageSet)->getBeamComponents()[0]->getBeamDoseSpecificationPoint();
    }
    const auto near = [](double a, double b) { return std::fabs(a - b) < 1e-9; };
    for (std::size_t a = 0; a < 3; ++a) {
        const double origin = mappedCorners[1][a];
        EXPECT_TRUE(near(origin, low[a]) || near(origin, high[a]))
            << "axis " << a << ": origin at " << origin << ", box " << low[a] << " .. " << high[a];
        // Once the origin is known to sit at one end of the box, one of the two candidates must
        // reach the opposite end. Each axis is judged separately, so the matching candidate may
        // differ between axes.
        const double other = near(origin, low[a]) ? high[a] : low[a];
        EXPECT_TRUE(near(mappedCorners[0][a], other) || near(mappedCorners[2][a], other))
            << "axis " << a << ": far corners at " << mappedCorners[0][a] << " and "
            << mappedCorners[2][a] << ", box " << low[a] << " .. " << high[a];
    }
}

// The two expected points are left at zero because this suite does not read them. A separate
// fixture class is needed for that: under PatientFrame these cases would also run
// MapsPointsIntoImageSet and fail there.
INSTANTIATE_TEST_SUITE_P(
    CKPlanTranslator, PatientFrameBox,
    testing::Values(FrameCase{"HFS", "HFS", ROWS_X_COLUMNS_Y, {-10, -20, 0}, {}, {}},
                    FrameCase{"HFP", "HFP", BOTH_FLIPPED, {-10, -20, 0}, {}, {}},
                    FrameCase{"HFPRowsAlongX", "HFP", Y_FLIPPED, {-8, -20, 0}, {}, {}},
                    FrameCase{"FFS", "FFS", ROWS_X_COLUMNS_Y, {-8, -20, 5}, {}, {}},
                    FrameCase{"FFSRowsAgainstX", "FFS", X_FLIPPED, {-10, -20, 5}, {}, {}},
                    FrameCase{"FFP", "FFP", BOTH_FLIPPED, {-12, -20, 5}, {}, {}},
                    FrameCase{"FFPRowsAlongX", "FFP", Y_FLIPPED, {-10, -20, 5}, {}, {}}),
    [](const testing::TestParamInfo<FrameCase>& info) { return info.param.name; });

struct Unsupported {
    const char* name;
    const char* position;
    std::array<double, 6> orientation;
    const char* message;
};

class UnsupportedFrame : public testing::TestWithParam<Unsupported> {};

// The whole message is compared, so a refusal for another reason, such as a mismatched origin,
// cannot pass as a refused orientation.
TEST_P(UnsupportedFrame, IsRefused) {
    const Unsupported& c = GetParam();
    TempDir dir;
    EXPECT_EQ(failureOf(dir, ckfixtures::circularExport(), readCt(dir, c.position, c.orientation)),
              c.message);
}

// In each case the column direction contradicts the position: supine with y falling, or prone with
// y rising. The accepted pairs in PatientFrame have it the other way round, whatever the direction
// of the rows.
INSTANTIATE_TEST_SUITE_P(
    CKPlanTranslator, UnsupportedFrame,
    testing::Values(
        Unsupported{"HFSBothFlipped", "HFS", BOTH_FLIPPED,
                    "Given patient orientation is not supported: patient position HFS and image "
                    "orientation -1/0/0/0/-1/0"},
        Unsupported{"HFPUnflipped", "HFP", ROWS_X_COLUMNS_Y,
                    "Given patient orientation is not supported: patient position HFP and image "
                    "orientation 1/0/0/0/1/0"},
        Unsupported{"FFSBothFlipped", "FFS", BOTH_FLIPPED,
                    "Given patient orientation is not supported: patient position FFS and image "
                    "orientation -1/0/0/0/-1/0"},
        Unsupported{"FFPXFlipped", "FFP", X_FLIPPED,
                    "Given patient orientation is not supported: patient position FFP and image "
                    "orientation -1/0/0/0/1/0"}),
    [](const testing::TestParamInfo<Unsupported>& info) { return info.param.name; });

TEST(CKPlanTranslator, RefusesUnknownPatientPositionCode) {
    TempDir dir;
    // Built directly rather than read from files, so that it can hold codes without a known name;
    // both appear as INVALID in the message. Origin, pixel spacing and slices are those of the
    // fixture series, so the geometry gives no other ground for refusal.
    const ImageSet unknown("", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                           "", "", {}, 7, 9, -10, -20, 0, 0.5, 0.75, {0, 2.5, 5});
    EXPECT_EQ(failureOf(dir, ckfixtures::circularExport(), unknown),
              "Given patient orientation is not supported: patient position INVALID and image "
              "orientation INVALID");
}

TEST(CKPlanTranslator, ChecksOriginWithinHundredthOfMillimetre) {
    TempDir dir;
    // With the image at x = 0 the difference equals the plan's own x, so 0.01 tests the inclusive
    // limit without a rounding error from subtraction.
    const ImageSet ct = readCt(dir, "HFS", ROWS_X_COLUMNS_Y, 0.0);
    Export e = ckfixtures::circularExport();
    e.origin = {0.01, -20, 0};
    EXPECT_EQ(failureOf(dir, e, ct), "no failure");
    e.origin = {0.011, -20, 0};
    // The mismatch is printed to standard output as well as thrown, with a newline added only to
    // the printed text. Capture has to start after the accepted case and end right after the
    // refused one.
    testing::internal::CaptureStdout();
    const std::string message = failureOf(dir, e, ct);
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string expected =
        "Mismatch of CyberKnife image set origin and DICOM image set origin (all DICOM "
        "coordinate system):\n"
        "plan x: 0.011000 image x: 0.000000\n"
        "plan y: -20.000000 image y: -20.000000\n"
        "plan z: 0.000000 image z: 0.000000";
    EXPECT_EQ(message, expected);
    EXPECT_EQ(printed, expected + "\n");
}

// An imported DICOM plan of one beam on "LINAC1" with the given header values; plan name,
// operators, dose and annotation empty.
boost::shared_ptr<PlanComponents> dicomPlan(const std::string& patientName,
                                            const std::string& patientID, const std::string& label,
                                            const std::string& sopUID, int fractions) {
    ControlPointComponents first(0, 0);
    first.nominalBeamEnergy = 6;
    ControlPointComponents second(1, 0);
    // Copies the first point's values, so the energy must be set before this call for both points
    // to have it.
    second.copyValues(first);
    PlanComponents::BeamList beams;
    beams.emplace_back(new BeamComponents(1, "B1", "STATIC", "LINAC1", "", 1.0, 100, 1, 0, 0, {},
                                          {first, second}, 0, {0, 0, 0}));
    return boost::shared_ptr<PlanComponents>(new PlanComponents(
        PlanComponents::Dicom, patientName, patientID, label, "", "", "9.8.7", sopUID, "4.5.6",
        "7.8.9", "HFS", fractions, 0.0, 100, "", std::move(beams)));
}

// Non-empty values of the DICOM plan win, including the machine name taken from its beam. Its
// empty plan name and operators and its fraction count of 0 count as absent and are filled from
// the export, giving 3 fractions. The study UID, dose and percentage are the same as without a
// DICOM plan.
TEST(CKPlanTranslator, TakesHeaderFromDicomPlanFirst) {
    TempDir dir;
    const auto dicom = dicomPlan("Dicom^Name", "D-1", "Label", "1.2.3", 0);
    const auto plan =
        translated(dir, ckfixtures::circularExport(), readCt(dir, "HFS", ROWS_X_COLUMNS_Y), dicom);
    EXPECT_EQ(plan->getPatientName(), "Dicom^Name");
    EXPECT_EQ(plan->getPatientID(), "D-1");
    EXPECT_EQ(plan->getTreatmentMachineName(), "LINAC1");
    EXPECT_EQ(plan->getRTPlanLabel(), "Label");
    EXPECT_EQ(plan->getRTPlanName(), "CK Plan 1");
    EXPECT_EQ(plan->getOperatorsName(), "planner");
    EXPECT_EQ(plan->getSOPInstanceUID(), "1.2.3");
    EXPECT_EQ(plan->getStudyInstanceUID(), "1.2.826.0.1.3680043.9.7777.1");
    EXPECT_EQ(plan->getNumberOfFractions(), 3);
    EXPECT_DOUBLE_EQ(plan->getActualPrescriptionDose(), 24);
    EXPECT_DOUBLE_EQ(plan->getPrescriptionPercentage(), 80);
    EXPECT_EQ(plan->getPrescriptionAnnotation(), "PTV");
}

// Gives every listed collimator the same real diameter, which replaces the nominal size when the
// leaves are shaped. The entries for 5 and 7 are enough for the circular export's two beams of 5
// and 7.5 mm.
boost::shared_ptr<CKCollimatorCalibrator> calibratorOf(const std::string& realDiameter) {
    boost::shared_ptr<Dictionary> d(new Dictionary);
    DictionaryEntry entry;
    for (const char* size : {"5", "7"}) {
        entry.columns = {"CKROOM1", "FC", size, realDiameter, "", "", ""};
        (*d)[std::string("CKROOM1_FC_") + size] = entry;
    }
    return boost::shared_ptr<CKCollimatorCalibrator>(new CKCollimatorCalibrator(d));
}

// A diameter of 63.07 mm has a radius of 31.535 mm, exactly the outermost edge. The outer leaves,
// centred at 31.27 mm, still lie inside it and open by about 4.08 mm to each side.
TEST(CKPlanTranslator, OpensEveryPairForLargestCalibratedCircle) {
    TempDir dir;
    const auto plan = translated(dir, ckfixtures::circularExport(),
                                 readCt(dir, "HFS", ROWS_X_COLUMNS_Y), {}, calibratorOf("63.07"));
    const ControlPointComponents& point = plan->getBeamComponents()[0]->getControlPoints()[0];
    for (std::size_t i = 0; i < 119; ++i)
        EXPECT_GT(point.rightLeafPositions[i], 0.0) << i;
}

// Only 0.01 mm more than the largest accepted circle: the radius of 31.54 mm passes the outer edge
// at 31.535, and the beam is refused rather than cut off.
TEST(CKPlanTranslator, RefusesCalibratedCircleWiderThanVirtualMlc) {
    TempDir dir;
    EXPECT_EQ(failureOf(dir, ckfixtures::circularExport(), readCt(dir, "HFS", ROWS_X_COLUMNS_Y),
                        calibratorOf("63.08")),
              ": internal field shaping error (field size).");
}

// A dictionary without entries differs from a calibrator without a dictionary: the lookup fails
// instead of keeping the nominal size. The calibrator's error type reaches the caller, whereas
// reader failures are turned into CKPlanTranslator::Error.
TEST(CKPlanTranslator, PassesCalibratorFailureUnchanged) {
    TempDir dir;
    boost::shared_ptr<Dictionary> empty(new Dictionary);
    EXPECT_THROW(
        translated(dir, ckfixtures::circularExport(), readCt(dir, "HFS", ROWS_X_COLUMNS_Y), {},
                   boost::shared_ptr<CKCollimatorCalibrator>(new CKCollimatorCalibrator(empty))),
        CKCollimatorCalibrator::Error);
}

// These failures come from the constructor, so a translator that exists has already read its
// files. The names p.xml and d.xml refer to no written file, yet the missing report name is what
// gets reported, because names are checked before anything is opened.
TEST(CKPlanTranslator, RefusesMissingFilesAndReaderFailures) {
    const struct {
        std::string plan;
        std::string details;
        std::string report;
        std::string message;
    } cases[] = {
        {"", "", "r.xml", ": neither file name of plan.xml nor PlanDetails.xml was provided."},
        {"p.xml", "", "", ": file name of plan Report.xml was not provided."},
        {"", "d.xml", "", ": file name of plan Report.xml was not provided."},
    };
    for (const auto& c : cases) {
        try {
            CKPlanTranslator(c.plan, c.details, c.report);
            ADD_FAILURE() << c.message;
        } catch (const CKPlanTranslator::Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    TempDir dir;
    Files files = writeExport(dir, ckfixtures::circularExport());
    // Replaces the report under the name already held in files, so the constructor finds a valid
    // plan next to a report of a version the reader rejects.
    dir.write("export/report.xml", "<REPORT version=\"2.0.0\"/>");
    try {
        CKPlanTranslator(files.plan, files.planDetails, files.report);
        FAIL();
    } catch (const CKPlanTranslator::Error& e) {
        EXPECT_EQ(e.code(), CKPlanTranslator::Error::READ_FAILED);
        EXPECT_STREQ(e.what(), "CKPlanReader: Incompatible reports.xml file version. ");
    }
}

TEST(CKPlanTranslator, RefusesInvalidFractionsAndMissingCalibrator) {
    TempDir dir;
    const ImageSet ct = readCt(dir, "HFS", ROWS_X_COLUMNS_Y);
    // A negative count is an error, unlike 0, which falls back to the export's fraction count.
    const auto dicom = dicomPlan("", "", "", "", -2);
    const Files files = writeExport(dir, ckfixtures::circularExport());
    const CKPlanTranslator translator(files.plan, files.planDetails, files.report);
    try {
        translator.translate(dicom, ct,
                             boost::shared_ptr<CKCollimatorCalibrator>(new CKCollimatorCalibrator));
        FAIL();
    } catch (const CKPlanTranslator::Error& e) {
        EXPECT_EQ(e.code(), CKPlanTranslator::Error::INVALID_FRACTIONS);
        EXPECT_STREQ(e.what(), "Invalid number of treatment fractions");
    }
    try {
        // Without a DICOM plan the fraction count is valid again, so the missing calibrator is the
        // only cause left. The same translator serves both calls because translate is const and a
        // failed call leaves it usable.
        translator.translate({}, ct, {});
        FAIL();
    } catch (const CKPlanTranslator::Error& e) {
        EXPECT_EQ(e.code(), CKPlanTranslator::Error::MISSING_CALIBRATOR);
    }
}

TEST(CKPlanTranslator, RefusesIncise2BeamWithUnequalBanks) {
    TempDir dir;
    Export e = ckfixtures::incise2Export();
    std::string plan = ckfixtures::planXml(e);
    // The second bank announces 25 leaves; the leaf of index 25 in that bank would not fit.
    const std::string second = "bank=\"1\">\n      <NUMBER_OF_LEAVES>26<";
    // The search text includes the fixture's line break and indentation. If that layout changes,
    // find returns npos and replace throws, so the test fails instead of running on an unaltered
    // plan.
    plan.replace(plan.find(second), second.size(), "bank=\"1\">\n      <NUMBER_OF_LEAVES>25<");
    // Removes the bank 1 leaf of index 25 wherever it occurs, so that no leaf entry exceeds the
    // announced count and the reader accepts the plan. The difference of 26 against 25 leaves then
    // surfaces only in translate.
    for (std::string::size_type at = 0;
         (at = plan.find("<BANK_INDEX>1</BANK_INDEX><LEAF_INDEX>25</LEAF_INDEX>", at)) !=
         std::string::npos;) {
        // The marker lies inside the element, so the search goes back to its opening tag. The
        // added 7 is the length of the closing tag, which has to go too.
        const std::string::size_type start = plan.rfind("<LEAF>", at);
        plan.erase(start, plan.find("</LEAF>", at) + 7 - start);
        // Erasing moves the following text down to start; continuing from the old position could
        // skip a leaf.
        at = start;
    }
    // The order matters: writeExport writes the regular plan first, and the next line replaces it
    // under the same name with the edited text.
    Files files = writeExport(dir, e);
    dir.write("export/" + e.planFileName(), plan);
    const CKPlanTranslator translator(files.plan, files.planDetails, files.report);
    try {
        translator.translate({}, readCt(dir, "HFS", ROWS_X_COLUMNS_Y),
                             boost::shared_ptr<CKCollimatorCalibrator>(new CKCollimatorCalibrator));
        FAIL();
    } catch (const CKPlanTranslator::Error& e) {
        EXPECT_STREQ(e.what(),
                     "Internal error in CKPlanTranslator: inconsistent number of leaves.");
    }
}

}  // namespace

namespace {

// The data-directory scan files the exports by their root elements; what it finds is what
// the translator reads, against the CT series of the same directory.
TEST(CKPlanTranslator, TranslatesExportsFoundByDataDirectoryScan) {
    // Covers both plan file kinds. A fresh directory for each pass keeps the plan of the first
    // from being found in the second.
    for (const bool precision : {false, true}) {
        TempDir dir;
        dicomfixtures::writeCtSeries(dicomfixtures::CtSeries(), dir.file("data"));
        const Export e = ckfixtures::incise2Export(precision);
        dir.write("data/" + e.planFileName(), ckfixtures::planXml(e));
        dir.write("data/CKReport.xml", ckfixtures::reportXml(e));
        // Everything must be written before this point, since the locator gets its file names by
        // scanning the directory. Depending on precision, one of the two plan names stays empty,
        // which is the form the translator's constructor expects.
        const FileLocator files(dir.file("data"));
        EXPECT_EQ(files.getCyberKnifePlanFile().empty(), precision);
        EXPECT_EQ(files.getCyberKnifePlanDetailFile().empty(), !precision);
        std::unique_ptr<ImageSet> imageSet;
        ImageSetReader::getDensityGrid(files.getCTImageFiles(), imageSet);
        const CKPlanTranslator translator(files.getCyberKnifePlanFile(),
                                          files.getCyberKnifePlanDetailFile(),
                                          files.getCyberKnifeReportsFile());
        const auto plan = translator.translate(
            {}, *imageSet, boost::shared_ptr<CKCollimatorCalibrator>(new CKCollimatorCalibrator));
        EXPECT_EQ(plan->getBeamComponents().size(), 2u) << precision;
        EXPECT_EQ(plan->getFrameOfReferenceUID(), imageSet->getFrameOfReferenceUID());
    }
}

}  // namespace
