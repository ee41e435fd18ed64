/*
 * Checks the mapping of a point into the frame of the server's grid: the axes reversed by the
 * patient position are negated first, then the offset is subtracted. The order matters, as the
 * offset is given in the already negated frame.
 */
#include "plancalc/patient/IsoCenterTrafo.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

struct TrafoCase {
    const char* name;
    int position;
    std::array<double, 3> offset;
    std::array<double, 3> point;
    std::array<double, 3> expected;
};

class IsoCenterTrafoTest : public ::testing::TestWithParam<TrafoCase> {};

TEST_P(IsoCenterTrafoTest, NegatesTheReversedAxesThenSubtractsTheCorner) {
    const TrafoCase& c = GetParam();
    const IsoCenterTrafo trafo(c.offset, c.position);
    const std::array<double, 3> result = trafo.transform(c.point[0], c.point[1], c.point[2]);
    for (int d = 0; d < 3; ++d) {
        EXPECT_DOUBLE_EQ(result[d], c.expected[d]) << "axis " << d;
    }
    EXPECT_EQ(trafo.patientPosition(), c.position);
    EXPECT_EQ(trafo.offset(), c.offset);
}

// For HFP, x = 10 becomes -10 - (-100) = 90 and y = 20 becomes -20 - (-50) = 30. Codes outside 0
// to 3 are accepted and reverse nothing.
INSTANTIATE_TEST_SUITE_P(
    Positions, IsoCenterTrafoTest,
    ::testing::Values(
        TrafoCase{"HfsOnlyShifts", 0, {1, 2, 3}, {10, 20, 30}, {9, 18, 27}},
        TrafoCase{"HfpNegatesXAndY", 1, {-100, -50, -200}, {10, 20, 30}, {90, 30, 230}},
        TrafoCase{"FfsNegatesXAndZ", 2, {0, 0, 0}, {10, 20, 30}, {-10, 20, -30}},
        TrafoCase{"FfpNegatesYAndZ", 3, {1, 2, 3}, {10, 20, 30}, {9, -22, -33}},
        TrafoCase{"UnknownCodeOnlyShifts", 7, {1, 2, 3}, {10, 20, 30}, {9, 18, 27}},
        TrafoCase{"NegativeCodeOnlyShifts", -1, {0, 0, 0}, {10, 20, 30}, {10, 20, 30}}),
    [](const ::testing::TestParamInfo<TrafoCase>& info) { return std::string(info.param.name); });

// Negating 0.0 gives -0.0, which compares equal to 0.0, so either sign passes.
TEST(IsoCenterTrafoZero, ZeroComponentsStayZeroUnderAFlip) {
    for (int position = 0; position < 4; ++position) {
        const IsoCenterTrafo trafo({0, 0, 0}, position);
        const auto r = trafo.transform(0, 0, 0);
        for (double v : r) {
            EXPECT_EQ(v, 0.0);
        }
    }
}

// Position and offset are both non-trivial, so losing either shows: the result is (-6, -7, -6),
// but (-4, -5, -6) without the flip.
TEST(IsoCenterTrafoCopy, CopiesCarryPositionAndOffset) {
    const IsoCenterTrafo original({5, 6, 7}, 1);
    const IsoCenterTrafo copy = original;
    EXPECT_EQ(copy.transform(1, 1, 1), original.transform(1, 1, 1));
}

}  // namespace
