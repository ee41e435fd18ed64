/*
 * Checks the geometric limits of a collimator: its type, leaf edges, maximum leaf retractions and
 * jaw limits. A table of named cases runs through one parameterised test, pairing input with the
 * number of the error expected or -1 for success. Further tests fix the error texts by number, the
 * field-by-field comparison, and the archive, where the checks must apply again to what was read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dosewire/CollimatorLimits.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::Array;
using Tavri::CollimatorLimits;
using F = Tavri::TestValueFactory;
using E = CollimatorLimits::Error;

// Comparisons such as < and > are false for NaN, so a check that merely looks for values outside a
// range would let it pass. The NaN cases below demand that it is refused.
const double NaN = std::numeric_limits<double>::quiet_NaN();

Array<double> edges(std::size_t n, double first, double step) {
    Array<double> e(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // Calculates the value from the index instead of adding up steps, so rounding does not
        // accumulate. For example, edges(121, -60, 1) runs from -60 to 60 with 0 at index 60.
        e[i] = first + step * static_cast<double>(i);
    }
    return e;
}

struct LimitsCase {
    const char* name;
    std::string mlcType;
    Array<double> leafEdges;
    Array<double> retractions;
    double maxX;
    double maxY;
    int expectedError;  // -1: valid
};

// GoogleTest finds this function through the parameter type and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const LimitsCase& c, std::ostream* os) {
    *os << c.name;
}

class CollimatorLimitsValidation : public testing::TestWithParam<LimitsCase> {};

// Where several inputs are wrong, the first failing check decides. EmptyTypeBeforeEdgeCount has an
// empty type, too few edges and zero jaw limits at once, and must still report error 0.
TEST_P(CollimatorLimitsValidation, RaisesFirstFailingCheck) {
    const LimitsCase& c = GetParam();
    try {
        const CollimatorLimits limits =
            F::collimatorLimits(c.mlcType, c.leafEdges, c.retractions, c.maxX, c.maxY);
        EXPECT_EQ(c.expectedError, -1) << "accepted";
        // The n edges enclose n - 1 leaves, so three edges give two.
        EXPECT_EQ(limits.nLeaves(), c.leafEdges.size() - 1);
    } catch (const E& e) {
        // A case expected to succeed has -1 here, so an unexpected error fails the comparison and
        // its text is printed.
        EXPECT_EQ(static_cast<int>(e.type()), c.expectedError) << e.what();
    }
}

// Three to 121 edges are accepted. They must increase strictly, mirror each other around zero and
// stay within 225 on either side, so -225 passes and -225.5 does not; with an odd count the middle
// edge has to be 0. The case with 122 edges runs from -60.5 to 60.5, leaving the count as its only
// fault. Jaw limits must be greater than zero. The names become part of the test names, so they
// have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollimatorLimitsValidation,
    testing::Values(
        LimitsCase{"ThreeSymmetricEdges", "MLC", F::values({-10, 0, 10}), F::values({5, 5}), 1, 1,
                   -1},
        LimitsCase{"EvenCount", "MLC", F::values({-10, -5, 5, 10}), F::values({5, 5, 5}), 1, 1, -1},
        LimitsCase{"OuterEdgesAtLimit", "MLC", F::values({-225, 0, 225}), F::values({5, 5}), 1, 1,
                   -1},
        LimitsCase{"NegativeRetractionsAreNotLimited", "MLC", F::values({-10, 0, 10}),
                   F::values({-5, 5}), 1, 1, -1},
        LimitsCase{"MaximumEdgeCount", "MLC", edges(121, -60, 1), Array<double>(120, 1.0), 1, 1,
                   -1},
        LimitsCase{"EmptyType", "", F::values({-10, 0, 10}), F::values({5, 5}), 1, 1, 0},
        LimitsCase{"EmptyTypeBeforeEdgeCount", "", F::values({-10, 10}), F::values({5}), 0, 0, 0},
        LimitsCase{"TwoEdges", "MLC", F::values({-10, 10}), F::values({5}), 1, 1, 1},
        LimitsCase{"TooManyEdges", "MLC", edges(122, -60.5, 1), Array<double>(121, 1.0), 1, 1, 1},
        LimitsCase{"OddCountWithNonZeroMiddle", "MLC", F::values({-10, 1, 10}), F::values({5, 5}),
                   1, 1, 2},
        LimitsCase{"NotStrictlyIncreasing", "MLC", F::values({-10, -10, 10, 10}),
                   F::values({5, 5, 5}), 1, 1, 2},
        LimitsCase{"Asymmetric", "MLC", F::values({-10, -4, 5, 10}), F::values({5, 5, 5}), 1, 1, 2},
        LimitsCase{"EdgeBeyondLimit", "MLC", F::values({-225.5, 0, 225.5}), F::values({5, 5}), 1, 1,
                   2},
        LimitsCase{"NaNEdge", "MLC", F::values({-10, NaN, 10}), F::values({5, 5}), 1, 1, 2},
        LimitsCase{"RetractionCountEqualsEdgeCount", "MLC", F::values({-10, -5, 5, 10}),
                   F::values({5, 5, 5, 5}), 1, 1, 3},
        LimitsCase{"ZeroXJaw", "MLC", F::values({-10, 0, 10}), F::values({5, 5}), 0, 1, 5},
        LimitsCase{"NaNXJaw", "MLC", F::values({-10, 0, 10}), F::values({5, 5}), NaN, 1, 5},
        LimitsCase{"NegativeYJaw", "MLC", F::values({-10, 0, 10}), F::values({5, 5}), 1, -1, 6},
        LimitsCase{"NaNYJaw", "MLC", F::values({-10, 0, 10}), F::values({5, 5}), 1, NaN, 6}),
    [](const testing::TestParamInfo<LimitsCase>& info) { return std::string(info.param.name); });

TEST(CollimatorLimits, ErrorTextsAreFixedPerNumber) {
    const std::vector<std::string> texts = {
        "Empty string provided to CollimatorLimits for MLC type.",
        "Number of leaf edges specified is not valid.",
        "Leaf edge value specified is not valid.",
        "Number of maximum retractions specified is not valid.",
        "Value of maximum leaf retraction specified is not valid.",
        "Specified maximum X-jaw retraction is not valid.",
        "Specified maximum Y-jaw retraction is not valid.",
        "Specified version is not supported by CollimatorLimits::serialize()",
        "Unknown error in CollimatorLimits"};
    // The numbers are fixed by position, as they are in the table of cases above: inserting an
    // error in the middle would shift the later ones and break both tests.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(E(static_cast<E::ErrorType>(i)).what(), texts[i]) << i;
    }
}

TEST(CollimatorLimits, ComparesAllFieldsExactly) {
    const CollimatorLimits a =
        F::collimatorLimits("MLC", F::values({-10, 0, 10}), F::values({5, 6}), 20, 30);
    EXPECT_TRUE(a == CollimatorLimits(a));
    // These differ from the first object in one field at a time; the edges change at both ends
    // because they must stay symmetric. "MLCX" begins with "MLC", which catches a comparison that
    // stops at the end of the shorter type.
    const CollimatorLimits others[] = {
        F::collimatorLimits("MLD", F::values({-10, 0, 10}), F::values({5, 6}), 20, 30),
        F::collimatorLimits("MLC", F::values({-11, 0, 11}), F::values({5, 6}), 20, 30),
        F::collimatorLimits("MLC", F::values({-10, 0, 10}), F::values({5, 7}), 20, 30),
        F::collimatorLimits("MLC", F::values({-10, 0, 10}), F::values({5, 6}), 21, 30),
        F::collimatorLimits("MLC", F::values({-10, 0, 10}), F::values({5, 6}), 20, 31),
        F::collimatorLimits("MLCX", F::values({-10, 0, 10}), F::values({5, 6}), 20, 30)};
    for (const CollimatorLimits& b : others) {
        EXPECT_TRUE(a != b);
        EXPECT_FALSE(a == b);
    }
    // The larger of the two retractions, 5 and 6.
    EXPECT_EQ(a.maxLeafRetraction(), 6);
}

TEST(CollimatorLimits, ArchiveRoundTripAndCheckAfterReading) {
    const CollimatorLimits limits = F::standardLimits();
    const std::string hex = round_trip::bodyHex(round_trip::write(limits));
    // not tracked, version 0; the type as an array of characters "MLC"
    const std::string start = "00 00 00 00 01 03 00 4d 4c 43 ";
    // The last step reuses the bytes behind this prefix, so its length has to be certain.
    ASSERT_EQ(hex.substr(0, start.size()), start);
    // A different type in the target makes sure that equality comes from reading.
    CollimatorLimits back = F::standardLimits("OTHER");
    round_trip::read(round_trip::write(limits), back);
    EXPECT_TRUE(back == limits);

    try {
        // Count 0 replaces 01 03 and the three characters are gone, while edges, retractions and
        // jaws follow unchanged. The empty type is thus the only reason to refuse the data.
        round_trip::read(round_trip::fromBodyHex("00 00 00 00 00 00 " + hex.substr(start.size())),
                         back);
        FAIL() << "empty type accepted";
    } catch (const E& e) {
        EXPECT_EQ(e.type(), E::EMPTY_MLC_TYPE);
    }
}

}  // namespace
