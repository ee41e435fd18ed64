/*
 * Pins the geometry that turns a beam's node, target and up vector into an isocentre and C-arm
 * angles, and the range in which CKBeamComponents keeps those angles. The reader's functions build
 * on each other: the gantry angle takes the couch angle, and the collimator angle takes both.
 * Expected values are in millimetres and degrees.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plancalc/translation/cyberknife/CKBeamComponents.h"
#include "plancalc/translation/cyberknife/CKPlanReader.h"

namespace {

using Point = CKPlanReader::Point;

TEST(CKBeamGeometry, IsocenterLies800MillimetresTowardsTarget) {
    const Point iso = CKPlanReader::computeIsocenter({0, 0, 0}, {0, 0, 100});
    EXPECT_EQ(iso, (Point{0, 0, 800}));
    // Squaring 1.7e308 overflows a double, so the direction has to be normalised without an
    // infinite length.
    const Point far = CKPlanReader::computeIsocenter({0, 0, 0}, {0, 0, 1.7e308});
    EXPECT_EQ(far, (Point{0, 0, 800}));
    // The offset (3, 0, 4) has length 5, so 800 mm scales it by 160 to (480, 0, 640).
    const Point skew = CKPlanReader::computeIsocenter({100, 200, 300}, {100 + 3, 200, 300 + 4});
    EXPECT_NEAR(skew[0], 100 + 480, 1e-9);
    EXPECT_NEAR(skew[2], 300 + 640, 1e-9);
}

TEST(CKBeamGeometry, RefusesNodeOnTarget) {
    try {
        CKPlanReader::computeIsocenter({1, 2, 3}, {1, 2, 3});
        FAIL();
    } catch (const CKPlanReader::Error& e) {
        EXPECT_EQ(e.code(), CKPlanReader::Error::UNDEFINED_GEOMETRY);
        EXPECT_STREQ(e.what(),
                     "While computing isocenter: nodePos and targetPos have 0 distance, undefined "
                     "beam direction vector.");
    }
}

// Node relative to the isocentre and the C-arm angles of the beam.
struct AngleCase {
    const char* name;
    Point node;
    double couch;
    double gantry;
};

class CouchAndGantry : public testing::TestWithParam<AngleCase> {};

TEST_P(CouchAndGantry, FollowFromNodeDirection) {
    const AngleCase& c = GetParam();
    // An isocentre away from zero shows that the angles depend on the difference of the two
    // points, not on the node alone.
    const Point iso{10, 20, 30};
    const Point node{iso[0] + c.node[0], iso[1] + c.node[1], iso[2] + c.node[2]};
    const double couch = CKPlanReader::computeCouchAngle(node, iso);
    EXPECT_NEAR(couch, c.couch, 1e-9);
    // The computed couch angle is passed on, as the same direction needs a gantry angle that
    // matches the couch chosen for it.
    EXPECT_NEAR(CKPlanReader::computeGantryAngle(node, iso, couch), c.gantry, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(CKBeamGeometry, CouchAndGantry,
                         testing::Values(AngleCase{"SmallerYOnly", {0, -800, 0}, 0, 0},
                                         AngleCase{"LargerYOnly", {0, 800, 0}, 0, 180},
                                         AngleCase{"LargerXOnly", {800, 0, 0}, 0, 90},
                                         AngleCase{"SmallerXOnly", {-800, 0, 0}, 0, 270},
                                         AngleCase{"LargerZOnly", {0, 0, 800}, 270, 90},
                                         AngleCase{"SmallerZOnly", {0, 0, -800}, 270, 270},
                                         AngleCase{"XAndZ", {100, 0, 100}, 315, 90},
                                         AngleCase{"MinusXAndZ", {-100, 0, 100}, 45, 270},
                                         AngleCase{"XAndMinusZ", {100, 0, -100}, 45, 90},
                                         AngleCase{"ZWithinTolerance", {300, 0, 0.00005}, 0, 90},
                                         AngleCase{"XWithinTolerance", {0.00005, 0, 300}, 270, 90}),
                         [](const testing::TestParamInfo<AngleCase>& info) {
                             return info.param.name;
                         });

// NaN fails every ordered comparison, so it matches no direction and has to end in an error rather
// than an angle.
TEST(CKBeamGeometry, CouchOfUndefinedDirectionFails) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(CKPlanReader::computeCouchAngle({nan, 0, 5}, {0, 0, 0}), CKPlanReader::Error);
}

TEST(CKBeamGeometry, CollimatorAngleFollowsUpVector) {
    const Point iso{0, 0, 0};
    const Point below{0, -800, 0};
    EXPECT_DOUBLE_EQ(CKPlanReader::computeCollimatorAngle({0, 0, -1}, below, iso, 0, 0), 180);
    EXPECT_DOUBLE_EQ(CKPlanReader::computeCollimatorAngle({1, 0, 0}, below, iso, 0, 0), 270);
    // A full turn is reported as 360 here, not 0; CKBeamComponents later brings it to 0.
    EXPECT_DOUBLE_EQ(CKPlanReader::computeCollimatorAngle({0, 0, 1}, below, iso, 0, 0), 360);
    const Point above{0, 800, 0};
    // Seen from the opposite side, with the gantry at 180, the up vector that gave 270 gives 90.
    EXPECT_NEAR(CKPlanReader::computeCollimatorAngle({1, 0, 0}, above, iso, 0, 180), 90, 1e-9);
}

TEST(CKBeamComponents, BringsAnglesIntoHalfTurns) {
    // Both 180 and -180 stay as they are. Others move by whole turns: 540.5 - 720 is -179.5, and
    // 1e12 leaves 280 after division by 360, hence -80.
    const struct {
        double in;
        double out;
    } cases[] = {{180, 180}, {-180, -180}, {181, -179}, {-181, 179}, {540.5, -179.5},
                 {360, 0},   {-540, -180}, {0, 0},      {1e12, -80}, {-719.5, 0.5}};
    for (const auto& c : cases) {
        const CKBeamComponents beam(1, 0, 5, {}, {}, c.in, c.in, c.in, {0, 0, 0}, 1, 1);
        EXPECT_DOUBLE_EQ(beam.getGantryAngle(), c.out) << c.in;
        EXPECT_DOUBLE_EQ(beam.getCouchAngle(), c.out) << c.in;
        EXPECT_DOUBLE_EQ(beam.getCollimatorAngle(), c.out) << c.in;
    }
    // Not finite: returned without looping.
    EXPECT_TRUE(
        std::isnan(CKBeamComponents::normalizedAngle(std::numeric_limits<double>::infinity())));
}

}  // namespace
