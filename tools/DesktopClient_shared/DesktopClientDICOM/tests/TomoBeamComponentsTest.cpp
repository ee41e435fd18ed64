/*
 * Checks how the beam constructor settles the plan geometry from the gantry angles of its control
 * points. An undetermined geometry is decided by whether the angles vary, a stated one is checked
 * against them, and the gantry period is either kept or derived. pointsAt turns plain angle lists
 * into control points for both tests: one runs the accepted combinations, the other the
 * combinations that must throw.
 */
#include "DesktopClientDICOM/TomoBeamComponents.h"

#include <gtest/gtest.h>

namespace {

// Indexes the points from 0 and sets only the gantry angle; the other fields keep their initial
// values.
std::vector<TomoControlPoint> pointsAt(const std::vector<double>& angles) {
    std::vector<TomoControlPoint> points;
    for (std::size_t i = 0; i < angles.size(); ++i) {
        points.emplace_back(static_cast<std::int32_t>(i));
        points.back().gantryAngle = angles[i];
    }
    return points;
}

// The geometry is what the constructor is given, while decided, text and period are what the beam
// must report afterwards.
struct GeometryCase {
    const char* name;
    std::int32_t geometry;
    std::vector<double> angles;
    std::int32_t decided;
    std::string text;
    double period;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GeometryCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const GeometryCase& c, std::ostream* os) {
    *os << c.name;
}

class TomoBeamGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(TomoBeamGeometryTest, DecidesOrChecksThePlanGeometry) {
    const GeometryCase& c = GetParam();
    // The period passed in is 15.0 for every case, so a different expected period means that the
    // constructor computed its own.
    const TomoBeamComponents beam(4, "TomoHelical", "HDA1", 2.0, 30, c.geometry, 15.0,
                                  pointsAt(c.angles));
    EXPECT_EQ(beam.getPlanGeometry(), c.decided);
    EXPECT_EQ(beam.getPlanGeometryText(), c.text);
    // Compared with a small tolerance, because one case expects a computed period.
    EXPECT_DOUBLE_EQ(beam.getGantryPeriod(), c.period);
    EXPECT_EQ(beam.getBeamNumber(), 4);
    EXPECT_EQ(beam.getBeamDescription(), "TomoHelical");
    EXPECT_EQ(beam.getTreatmentMachineName(), "HDA1");
    EXPECT_EQ(beam.getBeamMeterset(), 2.0);
    EXPECT_EQ(beam.getNumberOfFractions(), 30);
    EXPECT_EQ(beam.getControlPoints().size(), c.angles.size());
}

// Five points span four projections, and steps of 7.06 degrees make about 360 / 7.06 = 51
// projections per turn, so the derived period is 120 / 4 * 51 = 1530 s. Static or explicitly
// stated geometries keep the 15 s passed in. Code 3 is neither helical nor fixed: it is stored
// unchanged and reported as UNDEFINED.
INSTANTIATE_TEST_SUITE_P(Cases, TomoBeamGeometryTest,
                         ::testing::Values(
                             // 2 minutes over 4 projections: 30 s each, 51 per rotation.
                             GeometryCase{"UndeterminedRotating",
                                          TomoBeamComponents::UNDETERMINED,
                                          {0, 7.06, 14.12, 21.18, 28.24},
                                          TomoBeamComponents::HELICAL,
                                          "HELICAL",
                                          2.0 * 60 / 4 * 51},
                             GeometryCase{"UndeterminedStatic",
                                          TomoBeamComponents::UNDETERMINED,
                                          {90, 90, 90},
                                          TomoBeamComponents::FIXED_ANGLE,
                                          "FIXED",
                                          15.0},
                             GeometryCase{"Helical",
                                          TomoBeamComponents::HELICAL,
                                          {0, 10},
                                          TomoBeamComponents::HELICAL,
                                          "HELICAL",
                                          15.0},
                             GeometryCase{"Fixed",
                                          TomoBeamComponents::FIXED_ANGLE,
                                          {45, 45},
                                          TomoBeamComponents::FIXED_ANGLE,
                                          "FIXED",
                                          15.0},
                             GeometryCase{"OtherCode", 3, {0, 0}, 3, "UNDEFINED", 15.0}),
                         [](const ::testing::TestParamInfo<GeometryCase>& info) {
                             // Used as the test name suffix, so it must be unique and free of
                             // spaces and punctuation.
                             return info.param.name;
                         });

// Covers the order of the checks as well as their results: a geometry that disagrees with the
// angles is reported before a control point list that is too short.
TEST(TomoBeamComponentsTest, RefusesGeometriesThatTheGantryContradicts) {
    struct Case {
        std::int32_t geometry;
        std::vector<double> angles;
        TomoBeamComponents::Code code;
        std::string message;
    };
    const std::string helical =
        "DICOM-RT-TOMO-Plan: Construction of a TomoBeam with PlanGeometry HELICAL and static "
        "gantry angle";
    const std::string fewer =
        "DICOM-RT-TOMO-Plan: Error -- a BeamComponents object cannot be created with a control "
        "point sequence with fewer than two items.";
    // A difference of one degree, 30 to 31, already counts as a variable gantry. A fixed beam with
    // the single angle 30 passes the geometry check and then fails on the number of points, as do
    // undetermined beams with one point or none.
    const std::vector<Case> cases = {
        {TomoBeamComponents::HELICAL,
         {30, 30, 30},
         TomoBeamComponents::Code::HelicalWithStaticGantry,
         helical},
        {TomoBeamComponents::FIXED_ANGLE,
         {30, 31},
         TomoBeamComponents::Code::FixedWithVariableGantry,
         "DICOM-RT-TOMO-Plan: Construction of a TomoBeam with PlanGeometry FIXED_GANTRY and "
         "variable gantry angle"},
        // A single point counts as a static gantry, so the geometry test comes first.
        {TomoBeamComponents::HELICAL,
         {30},
         TomoBeamComponents::Code::HelicalWithStaticGantry,
         helical},
        {TomoBeamComponents::FIXED_ANGLE,
         {30},
         TomoBeamComponents::Code::TooFewControlPoints,
         fewer},
        {TomoBeamComponents::UNDETERMINED,
         {30},
         TomoBeamComponents::Code::TooFewControlPoints,
         fewer},
        {TomoBeamComponents::UNDETERMINED,
         {},
         TomoBeamComponents::Code::TooFewControlPoints,
         fewer},
    };
    for (const Case& c : cases) {
        try {
            TomoBeamComponents(1, "d", "m", 1.0, 1, c.geometry, 10.0, pointsAt(c.angles));
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.message;
        } catch (const TomoBeamComponents::Error& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

}  // namespace
