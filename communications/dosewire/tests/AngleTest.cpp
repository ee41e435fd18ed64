/*
 * Checks which values and ranges Angle's constructor takes, its conversion to radians and the
 * folding of doubles into -180 to 180 degrees. The refusals come from a table whose rows each run
 * as a separate test and compare the whole exception text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "dosewire/Angle.h"

namespace {

using Tavri::Angle;

const double nan = std::numeric_limits<double>::quiet_NaN();

struct RejectCase {
    double value, min, max;
    const char* text;
};

class AngleRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(AngleRejects, WithInvalidArgumentText) {
    const RejectCase& c = GetParam();
    try {
        Angle a(c.value, c.min, c.max);
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), c.text);
    }
}

// A faulty range is reported before a misfit: 1 lies outside [2,1] as well, yet the range text is
// expected. A range of a single point is faulty too, so [0,0] refuses even 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, AngleRejects,
    ::testing::Values(
        RejectCase{0, 0, 0, "The given range [0,0] is not valid."},
        RejectCase{1, 2, 1, "The given range [2,1] is not valid."},
        RejectCase{180.5, -180, 180,
                   "The given angle 180.5 did not fit in the interval [-180,180]"},
        RejectCase{-0.5, 0, 72000, "The given angle -0.5 did not fit in the interval [0,72000]"},
        RejectCase{nan, -180, 180, "The given angle nan did not fit in the interval [-180,180]"},
        RejectCase{0, nan, 180, "The given range [nan,180] is not valid."},
        RejectCase{0, -180, nan, "The given range [-180,nan] is not valid."}));

TEST(Angle, ClosedIntervalAcceptsBothEnds) {
    EXPECT_EQ(Angle(180, -180, 180).degrees(), 180);
    EXPECT_EQ(Angle(-180, -180, 180).degrees(), -180);
    EXPECT_NEAR(Angle(90, 0, 360).radians(), M_PI / 2, 1e-15);
}

// The ends stay as they are and keep their sign: 540 gives 180, -540 gives -180. From 1e9 + 90,
// 2777777 turns leave 370 and one more leaves 10.
TEST(Angle, FitToRange180MovesByWholeTurns) {
    const struct {
        double in, out;
    } cases[] = {{180, 180},  {-180, -180}, {540, 180}, {-540, -180},  {190, -170},
                 {-190, 170}, {725, 5},     {0, 0},     {1e9 + 90, 10}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(Angle::fitAngleToRange180(c.in), c.out) << c.in;
    }
}

// Near 1e300 neighbouring doubles lie far more than 360 apart, so subtracting one turn changes
// nothing and a loop doing that would never end.
TEST(Angle, FitToRange180EndsForNonFiniteAndHugeValues) {
    EXPECT_TRUE(std::isnan(Angle::fitAngleToRange180(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(Angle::fitAngleToRange180(-std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(Angle::fitAngleToRange180(nan)));
    const double huge = Angle::fitAngleToRange180(1e300);
    EXPECT_GE(huge, -180);
    EXPECT_LE(huge, 180);
}

}  // namespace
