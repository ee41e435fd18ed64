/*
 * Covers validation, wedge encoding, equality, error texts and archive versions of a control
 * point. Args holds a valid set of constructor arguments; a test alters some of them through a
 * small function and hands the result to build(). Expected failures are numbers of
 * ControlPoint::Error types, with -1 for acceptance, while angle failures arrive as
 * std::invalid_argument. The archive tests cut the written bytes into pieces with split() and put
 * them together again in the layout of another version.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dosewire/ControlPoint.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::Array;
using Tavri::CollimatorLimits;
using Tavri::ControlPoint;
using F = Tavri::TestValueFactory;
using E = ControlPoint::Error;

// NaN makes every ordered comparison false, so a check that merely asks whether a value is too
// large would let it pass; the NaN rows require a refusal.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Arguments of the full constructor; the defaults form a valid control point against
// F::standardLimits() with the Y jaws inside the leaf-edge span.
struct Args {
    std::vector<double> left{-5, -5, -5, -5};
    std::vector<double> right{5, 5, 5, 5};
    double leftX = -10, rightX = 10, upperY = 15, lowerY = -15;
    std::vector<double> offset{0, 0, 0};
    double gantry = 0, collimator = 0, couch = 0, mu = 0;
};

ControlPoint build(const Args& a, const CollimatorLimits& limits = F::standardLimits()) {
    return ControlPoint(limits, Array<double>(a.left.begin(), a.left.end()),
                        Array<double>(a.right.begin(), a.right.end()), a.leftX, a.rightX, a.upperY,
                        a.lowerY, Array<double>(a.offset.begin(), a.offset.end()), a.gantry,
                        a.collimator, a.couch, a.mu, false);
}

struct Case {
    const char* name;
    void (*change)(Args&);
    int expectedError;  // -1 valid
};

// GoogleTest finds this by argument-dependent lookup and prints a failing parameter by its name
// instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ControlPointValidation : public testing::TestWithParam<Case> {};

// The error numbers do not follow the order of checking. Rows with two faults show it: overlapping
// leaves (4) are reported before crossed Y jaws (3), Y jaws before X jaws (2), and the offset (6)
// before the monitor units (5).
TEST_P(ControlPointValidation, RaisesFirstFailingCheck) {
    Args a;
    GetParam().change(a);
    try {
        build(a);
        EXPECT_EQ(GetParam().expectedError, -1) << "accepted";
    } catch (const E& e) {
        EXPECT_EQ(static_cast<int>(e.type()), GetParam().expectedError) << e.what();
    }
}

// Ranges are probed on the boundary and just past it: leaves at 15 pass and at 15.01 fail,
// likewise X jaws at 20 and 20.01, Y jaws at 25 and 25.01, monitor units at 1000000 and 1000000.5.
// Equal positions count as closed, not crossed, for a leaf pair as for the X jaws.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlPointValidation,
    testing::Values(
        Case{"Valid", [](Args&) {}, -1},
        Case{"LeavesAtTheirLimits", [](Args& a) { a.left[0] = -15, a.right[0] = 15; }, -1},
        Case{"ClosedLeafPair", [](Args& a) { a.left[1] = 3, a.right[1] = 3; }, -1},
        Case{"OneLeftPositionTooFew", [](Args& a) { a.left.pop_back(); }, 0},
        Case{"OneRightPositionTooMany", [](Args& a) { a.right.push_back(1); }, 0},
        Case{"LeftLeafBeyondRetraction", [](Args& a) { a.left[0] = -15.01; }, 1},
        Case{"LeftLeafBeyondOppositeRetraction", [](Args& a) { a.left[0] = 15.01; }, 1},
        Case{"RightLeafBeyondRetraction", [](Args& a) { a.right[2] = 15.01; }, 1},
        Case{"NaNLeaf", [](Args& a) { a.left[3] = NaN; }, 1},
        Case{"LeafPairsOverlap", [](Args& a) { a.left[0] = 5, a.right[0] = 4; }, 4},
        Case{"RightLeafBelowRetractionOverlaps", [](Args& a) { a.right[0] = -15.5; }, 4},
        Case{"OverlapBeforeYJaws", [](Args& a) { a.left[0] = 5, a.right[0] = 4, a.lowerY = 1; }, 4},
        Case{"YJawsCrossed", [](Args& a) { a.upperY = -1, a.lowerY = 1; }, 3},
        Case{"UpperYJawBeyondRetraction", [](Args& a) { a.upperY = 25.01; }, 3},
        Case{"LowerYJawBeyondRetraction", [](Args& a) { a.lowerY = -25.01; }, 3},
        Case{"YJawsBeyondLeavesNeedRetractedLeaves", [](Args& a) { a.upperY = 21; }, 3},
        Case{"YJawsBeyondLeavesWithRetractedLeaves",
             [](Args& a) {
                 // Y jaws past the leaf edges need retracted leaves, so both sides of all four
                 // pairs go to -15 and 15 here; with the leaves at -5 and 5, a jaw at 21 already
                 // fails.
                 a.upperY = 25, a.lowerY = -25;
                 a.left.assign(4, -15);
                 a.right.assign(4, 15);
             },
             -1},
        Case{"NaNYJaw", [](Args& a) { a.upperY = NaN; }, 3},
        Case{"YJawsBeforeXJaws", [](Args& a) { a.upperY = -1, a.lowerY = 1, a.leftX = 11; }, 3},
        Case{"XJawsCrossed", [](Args& a) { a.leftX = 11; }, 2},
        Case{"LeftXJawBeyondRetraction", [](Args& a) { a.leftX = -20.01; }, 2},
        Case{"RightXJawBeyondRetraction", [](Args& a) { a.rightX = 20.01; }, 2},
        Case{"XJawsAtRetraction", [](Args& a) { a.leftX = -20, a.rightX = 20; }, -1},
        Case{"XJawsClosed", [](Args& a) { a.leftX = 3, a.rightX = 3; }, -1},
        Case{"NaNXJaw", [](Args& a) { a.rightX = NaN; }, 2},
        Case{"OffsetAtLimit",
             [](Args& a) {
                 a.offset = {-2000, 0, 2000};
             },
             -1},
        Case{"OffsetBeyondLimit",
             [](Args& a) {
                 a.offset = {0, 0, 2000.5};
             },
             6},
        Case{"NaNOffset",
             [](Args& a) {
                 a.offset = {0, NaN, 0};
             },
             6},
        Case{"OffsetOfTwoComponents",
             [](Args& a) {
                 a.offset = {0, 0};
             },
             6},
        Case{"OffsetBeforeMonitorUnits",
             [](Args& a) {
                 a.offset = {0, 0, 2001}, a.mu = -1;
             },
             6},
        Case{"NegativeMonitorUnits", [](Args& a) { a.mu = -1; }, 5},
        Case{"MaximumMonitorUnits", [](Args& a) { a.mu = 1000000; }, -1},
        Case{"TooManyMonitorUnits", [](Args& a) { a.mu = 1000000.5; }, 5},
        Case{"NaNMonitorUnits", [](Args& a) { a.mu = NaN; }, 5},
        Case{"AnglesAtTheirLimits",
             [](Args& a) { a.gantry = 72000, a.collimator = -180, a.couch = 100; }, -1}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The first three changes go 0.5 past a limit that the AnglesAtTheirLimits row accepts: 72000,
// -180 and 100.
TEST(ControlPoint, AnglesOutsideTheirIntervalFailInTheAngle) {
    const std::vector<void (*)(Args&)> changes = {
        [](Args& a) { a.gantry = 72000.5; }, [](Args& a) { a.collimator = -180.5; },
        [](Args& a) { a.couch = 100.5; },
        // The angle is built before the leaf positions are checked.
        [](Args& a) { a.couch = NaN, a.left.pop_back(); }};
    for (auto change : changes) {
        Args a;
        change(a);
        EXPECT_THROW(build(a), std::invalid_argument);
    }
}

TEST(ControlPoint, OpenFieldOfTheLimitsIsValid) {
    const CollimatorLimits limits = F::collimatorLimits("MLC", F::values({-20, -10, 0, 10, 20}),
                                                        F::values({15, 16, 17, 18}), 20, 25);
    // The four retraction distances differ, so the leaf checks show that each pair opens to its
    // own limit: pair 1 to -16, pair 3 to 18.
    const ControlPoint cp(limits);
    EXPECT_EQ(cp.leftLeafPositions()[1], -16);
    EXPECT_EQ(cp.rightLeafPositions()[3], 18);
    EXPECT_EQ(cp.leftXJawPosition(), -20);
    EXPECT_EQ(cp.rightXJawPosition(), 20);
    EXPECT_EQ(cp.upperYJawPosition(), 25);
    EXPECT_EQ(cp.lowerYJawPosition(), -25);
    EXPECT_EQ(cp.cumulativeMU(), 0);
    EXPECT_FALSE(cp.wedge());
    ASSERT_EQ(cp.isoCenterOffset().size(), 3u);
    EXPECT_EQ(cp.isoCenterOffset()[2], 0);
    EXPECT_TRUE(cp.collimatorLimits() == limits);
}

// With a wedge, the jaw positions are rounded and the whole-number angle is added as
// ten-thousandths: -10.04 becomes -10.0, and 60 adds 0.006, giving -9.994. An angle of 29.6 counts
// as 30 and gives -9.997. The range is tested before that rounding, since 60.4 is refused though
// it would round to 60. At angle 0 there is no wedge and -10.04 stays as given.
TEST(ControlPoint, WedgeAngleTravelsInTheJawPositions) {
    const struct {
        double wedgeAngle;
        double leftX;
        bool wedge;
        double expectedLeftX;
        int error;
    } cases[] = {{0, -10.04, false, -10.04, -1},   {60, -10.04, true, -10.0 + 0.006, -1},
                 {29.6, -10.04, true, -9.997, -1}, {60.4, -10, true, 0, 10},
                 {-1, -10, true, 0, 10},           {NaN, -10, true, 0, 10}};
    for (const auto& c : cases) {
        const Args a;
        try {
            const ControlPoint cp(F::standardLimits(), Array<double>(a.left.begin(), a.left.end()),
                                  Array<double>(a.right.begin(), a.right.end()), c.leftX, 10.04, 15,
                                  -15, F::values({0, 0, 0}), 0, 0, 0, 0, c.wedgeAngle);
            EXPECT_EQ(c.error, -1) << c.wedgeAngle;
            EXPECT_EQ(cp.wedge(), c.wedge);
            EXPECT_NEAR(cp.leftXJawPosition(), c.expectedLeftX, 1e-12) << c.wedgeAngle;
            if (c.wedge) {
                // For 29.6 this is floor(30.1) = 30 times 0.0001, or 0.003. All four jaws gain the
                // same positive amount, so the lower one moves from -15 to -14.997.
                const double w = std::floor(c.wedgeAngle + 0.5) * 0.0001;
                EXPECT_NEAR(cp.rightXJawPosition(), 10.0 + w, 1e-12);
                EXPECT_NEAR(cp.upperYJawPosition(), 15.0 + w, 1e-12);
                EXPECT_NEAR(cp.lowerYJawPosition(), -15.0 + w, 1e-12);
            } else {
                EXPECT_EQ(cp.rightXJawPosition(), 10.04);
            }
        } catch (const E& e) {
            EXPECT_EQ(static_cast<int>(e.type()), c.error) << c.wedgeAngle;
            EXPECT_STREQ(e.what(), "Unknown error in ControlPoint");
        }
    }
}

TEST(ControlPoint, EqualityIgnoresOnlyTheCollimatorLimits) {
    const ControlPoint a = build(Args());
    // These limits differ in name and distances but are wide enough for the default positions, so
    // both control points can be built and only the comparison is under test.
    const CollimatorLimits other = F::collimatorLimits("OTHER", F::values({-20, -10, 0, 10, 20}),
                                                       F::values({16, 16, 16, 16}), 21, 26);
    EXPECT_TRUE(a == build(Args(), other));
    const std::vector<void (*)(Args&)> changes = {
        [](Args& x) { x.left[2] = -4; },   [](Args& x) { x.right[0] = 4; },
        [](Args& x) { x.leftX = -9; },     [](Args& x) { x.rightX = 9; },
        [](Args& x) { x.upperY = 14; },    [](Args& x) { x.lowerY = -14; },
        [](Args& x) { x.offset[1] = 1; },  [](Args& x) { x.gantry = 1; },
        [](Args& x) { x.collimator = 1; }, [](Args& x) { x.couch = 1; },
        [](Args& x) { x.mu = 1; }};
    for (auto change : changes) {
        Args b;
        change(b);
        EXPECT_TRUE(a != build(b));
    }
}

TEST(ControlPoint, ErrorTexts) {
    const std::vector<std::string> texts = {
        "Specified collimator is not compatible with control point.",
        "One or more leaf positions provided to constructor is not valid.",
        "X-Jaw positions are invalid",
        "Y-Jaw positions are invalid",
        "Left leaf position(s) provided to constructor is not valid.",
        "Specified monitor units were not valid.",
        "Specified isocenter offset is not valid.",
        "Specified gantry angle was not valid.",
        "Specified collimator angle was not valid.",
        "Specified couch angle was not valid.",
        "Unknown error in ControlPoint",
        "Specified version is not supported by ControlPoint::serialize().",
        "Unknown error in ControlPoint"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(E(static_cast<E::ErrorType>(i)).what(), texts[i]) << i;
    }
}

// Body of an archive holding one control point: preamble (not tracked, version 2), the
// offset as an array of three doubles (preamble 00 00, count 01 03, item version 00), then
// the wedge flag and the rest.
struct ControlPointBody {
    std::string arrayPreamble;
    std::string offset;
    std::string wedge;
    std::string rest;
};

// A byte takes three characters, two digits and a space. Two bytes of array preamble are therefore
// 6 characters, and the offset is 9 for its count and item version plus 24 bytes of doubles at 3
// each, 81 in all.
ControlPointBody split(const std::string& hex) {
    const std::string preamble = "00 01 02 ";
    // EXPECT is used since the ASSERT macros return without a value and cannot stand in a function
    // that returns one.
    EXPECT_EQ(hex.substr(0, preamble.size()), preamble);
    ControlPointBody b;
    std::size_t at = preamble.size();
    b.arrayPreamble = hex.substr(at, 6);
    at += 6;
    b.offset = hex.substr(at, 9 + 24 * 3);
    at += b.offset.size();
    b.wedge = hex.substr(at, 6);
    b.rest = hex.substr(at + 6);
    return b;
}

TEST(ControlPoint, ArchiveRoundTripKeepsEveryMember) {
    Args a;
    a.offset = {1, 2, 3};
    a.gantry = 181, a.mu = 12.5;
    const ControlPoint cp = build(a);
    // Equality skips the limits, so they start out different here and are compared on their own
    // below.
    ControlPoint back(F::standardLimits("OTHER"));
    round_trip::read(round_trip::write(cp), back);
    EXPECT_TRUE(back == cp);
    EXPECT_TRUE(back.collimatorLimits() == cp.collimatorLimits());
}

TEST(ControlPoint, OlderVersionsReadWithoutOffsetAndWedge) {
    const Args a;
    const ControlPoint wedged(F::standardLimits(), F::values({-5, -5, -5, -5}),
                              F::values({5, 5, 5, 5}), -10, 10, 15, -15, F::values({1, 2, 3}), 0, 0,
                              0, 0, true);
    const ControlPointBody b = split(round_trip::bodyHex(round_trip::write(wedged)));
    // split() allots two bytes to the wedge flag, so the cut is checked before the pieces are
    // rearranged.
    ASSERT_EQ(b.wedge, "01 01 ");

    ControlPoint v1(F::standardLimits());
    // Version 1 has the wedge flag first and no offset. The array preamble occurs once, ahead of
    // the first array, so without the offset it moves to the front of the rest.
    round_trip::read(round_trip::fromBodyHex("00 01 01 " + b.wedge + b.arrayPreamble + b.rest), v1);
    EXPECT_TRUE(v1.wedge());
    EXPECT_EQ(v1.isoCenterOffset()[0], 0);
    EXPECT_EQ(v1.isoCenterOffset().size(), 3u);

    // Version 0 has neither field, and a zero version is the single byte 00. The first leaf
    // position shows that the rest was still read from the right place.
    ControlPoint v0(F::standardLimits());
    round_trip::read(round_trip::fromBodyHex("00 00 " + b.arrayPreamble + b.rest), v0);
    EXPECT_FALSE(v0.wedge());
    EXPECT_EQ(v0.isoCenterOffset()[2], 0);
    EXPECT_EQ(v0.leftLeafPositions()[0], -5);

    ControlPoint v3(F::standardLimits());
    // The body is laid out as in version 2, so the number alone causes the refusal.
    try {
        round_trip::read(
            round_trip::fromBodyHex("00 01 03 " + b.arrayPreamble + b.offset + b.wedge + b.rest),
            v3);
        FAIL() << "version 3 accepted";
    } catch (const E& e) {
        EXPECT_STREQ(e.what(), "Specified version is not supported by ControlPoint::serialize().");
    }
}

}  // namespace
