/*
 * Checks two kinds of axis against one interface: one built from an origin, a step and an interval
 * count, the other from a list of ticks. Most lookup tests loop over both through a range pointer,
 * so one set of expected values holds for the two, and separate fields or texts appear where the
 * kinds differ. A lookup takes a position, refuses it if outside the ends, and gives the lower
 * tick's index, the distance from it and the interval's width. Table tests pin values and message
 * texts, and a final random test checks the geometry.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/range_with_irregular_spacing.h"
#include "DesktopClientResampler/range_with_regular_spacing.h"
#include "DesktopClientResampler/tests/support/expect_error.h"

using resample3d::range;
using resample3d::range_with_irregular_spacing;
using resample3d::range_with_regular_spacing;
using resample3d_test::throws_exactly;

namespace {

// The same five ticks -5, -2.5, 0, 2.5, 5 in both kinds.
boost::shared_ptr<range> regular() {
    // The third argument counts intervals, not ticks: 4 intervals of 2.5 from -5 end at -5 + 4 *
    // 2.5 = 5 and give 5 ticks.
    return boost::make_shared<range_with_regular_spacing>(-5.0, 2.5, 4u);
}
boost::shared_ptr<range> irregular() {
    return boost::make_shared<range_with_irregular_spacing>(
        std::vector<double>{-5.0, -2.5, 0.0, 2.5, 5.0});
}

// Exact comparison is fine here, because multiples of 2.5 this small have no rounding error in a
// double.
TEST(RangeKinds, HoldTheSameTicksAndIntervals) {
    for (const auto& r : {regular(), irregular()}) {
        EXPECT_EQ(r->number_of_intervals(), 4u);
        EXPECT_EQ(r->number_of_ticks(), 5u);
        EXPECT_EQ(r->origin(), -5.0);
        EXPECT_EQ(r->end(), 5.0);
        const double expected[] = {-5.0, -2.5, 0.0, 2.5, 5.0};
        for (unsigned i = 0; i < 5; ++i) {
            EXPECT_EQ(r->tick(i), expected[i]);
        }
        for (unsigned i = 0; i < 4; ++i) {
            EXPECT_EQ(r->spacing(i), 2.5);
        }
    }
}

// One lookup with its expected results. The nearest tick has a field per kind because they break
// ties differently: -3.75 is half-way between ticks 0 and 1 and gives 1 for the regular range, 0
// for the irregular one.
struct Position {
    double x;
    unsigned index;
    double remainder;
    unsigned nearest_regular;
    unsigned nearest_irregular;
};

// GoogleTest finds this overload by argument type and shows the position in failure output instead
// of the raw bytes of the struct.
void PrintTo(const Position& c, std::ostream* os) {
    *os << "x=" << c.x;
}

// The parameterised tests run under the name Positions/RangeLookup, so the plain TEST(RangeLookup,
// ...) cases can share the suite name without a fixture clash.
class RangeLookup : public ::testing::TestWithParam<Position> {};

TEST_P(RangeLookup, FindsLowerTickRemainderAndNearestTick) {
    const Position p = GetParam();
    for (const auto& r : {regular(), irregular()}) {
        const resample3d::tick_remainder t = r->lowertickndx_spacing_remainder(p.x);
        EXPECT_EQ(t.index, p.index) << p.x;
        // A tolerance is needed because positions such as 4.9 are not exact in binary, so 4.9 -
        // 2.5 need not equal the literal 2.4.
        EXPECT_NEAR(t.remainder, p.remainder, 1e-12) << p.x;
        EXPECT_EQ(t.spacing, 2.5);
    }
    EXPECT_EQ(regular()->nearest_tickndx(p.x), p.nearest_regular) << p.x;
    EXPECT_EQ(irregular()->nearest_tickndx(p.x), p.nearest_irregular) << p.x;
    // nearest_tick is held to an index here, not to a position: for x = -5 the expected value is
    // 0.
    EXPECT_EQ(regular()->nearest_tick(p.x), p.nearest_regular);
}

// For 1.5 the lower tick is 0 at index 2, the remainder 1.5 exceeds half the step, 1.25, and both
// kinds go up to 3. For 1.0 the remainder is below 1.25 and both stay at 2.
INSTANTIATE_TEST_SUITE_P(
    Positions, RangeLookup,
    ::testing::Values(Position{-5.0, 0, 0.0, 0, 0},    // first tick
                      Position{5.0, 3, 2.5, 4, 4},     // last tick: last interval, full width
                      Position{0.0, 2, 0.0, 2, 2},     // interior tick starts its interval
                      Position{-3.75, 0, 1.25, 1, 0},  // half-way: regular up, irregular down
                      Position{1.25, 2, 1.25, 3, 2},   //
                      Position{1.0, 2, 1.0, 2, 2},     //
                      Position{1.5, 2, 1.5, 3, 3},     //
                      Position{4.9, 3, 2.4, 4, 4},     //
                      Position{-4.9, 0, 0.1, 0, 0}));

// The end is -250.3 + 511 * 0.977, about 248.947. It has to be reported as the end of interval
// 510, with a full step as remainder, because an interval 511 would have no upper tick. Rounding
// over this many steps must not push the index up or make the remainder drop to zero.
TEST(RangeLookup, RegularLastTickRemainderEqualsSpacingForLongAxis) {
    const range_with_regular_spacing r(-250.3, 0.977, 511);
    const auto t = r.lowertickndx_spacing_remainder(r.end());
    EXPECT_EQ(t.index, 510u);
    EXPECT_NEAR(t.remainder, 0.977, 1e-9);
    EXPECT_EQ(r.nearest_tickndx(r.end()), 511u);
}

// 3.2 lies between 3 and 3.5, so the index is 2 and the width 0.5. The nearest tick changes at the
// middle of the interval at hand: 3.25 here, and 6.75 between 3.5 and 10.
TEST(RangeLookup, IrregularLookupFollowsUnevenTicks) {
    const range_with_irregular_spacing r({0.0, 1.0, 3.0, 3.5, 10.0});
    const auto t = r.lowertickndx_spacing_remainder(3.2);
    EXPECT_EQ(t.index, 2u);
    EXPECT_DOUBLE_EQ(t.spacing, 0.5);
    EXPECT_NEAR(t.remainder, 0.2, 1e-12);
    EXPECT_EQ(r.nearest_tickndx(3.2), 2u);
    EXPECT_EQ(r.nearest_tickndx(3.3), 3u);
    EXPECT_EQ(r.nearest_tickndx(6.75), 3u);  // half-way goes down
    EXPECT_EQ(r.nearest_tickndx(6.76), 4u);
    EXPECT_EQ(r.spacing(3), 6.5);
}

// nextafter gives the closest double beyond each end, so the lookups may not allow any tolerance
// there. NaN makes every ordered comparison false, so a bounds check has to be phrased such that a
// false comparison leads to refusal.
TEST(RangeCheckArgument, RejectsAnyPositionOutsideHoweverSmall) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& r : {regular(), irregular()}) {
        for (double x :
             {std::nextafter(-5.0, -10.0), std::nextafter(5.0, 10.0), -1e300, 1e300, nan}) {
            EXPECT_THROW(r->lowertickndx_spacing_remainder(x), std::out_of_range) << x;
            EXPECT_THROW(r->nearest_tickndx(x), std::out_of_range) << x;
        }
    }
}

// The call is stored as a function so that it throws inside the test body and not while the table
// is built. The name becomes part of the test name, so it must be unique and may hold letters,
// digits and underscores.
struct TextCase {
    const char* name;
    std::function<void()> call;
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class RangeTexts : public ::testing::TestWithParam<TextCase> {};

TEST_P(RangeTexts, OutOfRangeTextIsExact) {
    EXPECT_TRUE(throws_exactly<std::out_of_range>(GetParam().call, GetParam().text));
}

// The texts are compared in full, so rewording a message breaks its case. With 4 intervals and 5
// ticks, tick(5) and spacing(4) are the first invalid indices. The default index of spacing() is
// 4294967295, the largest 32-bit unsigned value, which adds the hint about a regular range. The
// bounds texts also differ by kind: the regular one reports the distance, such as 0.5 for -5.5.
INSTANTIATE_TEST_SUITE_P(
    Texts, RangeTexts,
    ::testing::Values(
        TextCase{"RegularTick", [] { regular()->tick(5); },
                 "range_with_regular_spacing::tick I cant have more then interval+1 axis ticks. "
                 "Got 5 > 4."},
        TextCase{"IrregularTick", [] { irregular()->tick(5); },
                 "range_with_irregular_spacing::tick The index must be not be larger than the "
                 "size of the internal tick vector (5 >= 5)"},
        TextCase{"IrregularSpacing", [] { irregular()->spacing(4); },
                 "range_with_irregular_spacing::spacing The index must be not be larger than or "
                 "equal to the number of intervals (4 >= 4)"},
        TextCase{"IrregularSpacingDefault", [] { irregular()->spacing(); },
                 "range_with_irregular_spacing::spacing The index must be not be larger than or "
                 "equal to the number of intervals (4294967295 >= 4)\nIt appears that the "
                 "interval index was the default argument, so spacing() was called with a "
                 "regularly spaced range in mind."},
        TextCase{"RegularBelow", [] { regular()->nearest_tickndx(-5.5); },
                 "range_with_regular_spacing::check_argument position must be greater than the "
                 "lower bound of the range (position = -5.5 lower bound -5 diff 0.5)"},
        TextCase{"RegularAbove", [] { regular()->lowertickndx_spacing_remainder(6); },
                 "range_with_regular_spacing::check_argument position must be smaller than the "
                 "upper bound of the range (position = 6 upper bound 5 diff 1)"},
        TextCase{"IrregularBelow", [] { irregular()->nearest_tickndx(-5.5); },
                 "range_with_irregular_spacing::check_argument position must be greater than the "
                 "lower bound of the range (position = -5.5 lower bound = -5)"},
        TextCase{"IrregularAbove", [] { irregular()->lowertickndx_spacing_remainder(6); },
                 "range_with_irregular_spacing::check_argument position must be smaller than the "
                 "upper bound of the range (position = 6 upper bound = 5)"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// A regular range has one step for all intervals, so even index 1000 of 4 intervals is accepted,
// while the irregular range throws for such an index.
TEST(RegularRange, SpacingIgnoresIndex) {
    EXPECT_EQ(regular()->spacing(), 2.5);
    EXPECT_EQ(regular()->spacing(1000), 2.5);
}

struct ConstructionCase {
    const char* name;
    std::function<void()> make;
    const char* text;
};

void PrintTo(const ConstructionCase& c, std::ostream* os) {
    *os << c.name;
}

class RangeConstruction : public ::testing::TestWithParam<ConstructionCase> {};

TEST_P(RangeConstruction, RefusesInvalidArgumentsWithLogicError) {
    EXPECT_TRUE(throws_exactly<std::logic_error>(GetParam().make, GetParam().text));
}

// The order of checks matters: a spacing of -1.5 with 0 intervals must report the spacing. A NaN
// spacing counts as not greater than zero. A NaN tick is neither equal to nor above its neighbour,
// so it gets the ascending-order text and not the one for equal ticks.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeConstruction,
    ::testing::Values(
        ConstructionCase{"ZeroSpacing", [] { range_with_regular_spacing(0.0, 0.0, 3); },
                         "range_with_regular_spacing: Cannot construct a range with spacing zero "
                         "or less than zero (0)"},
        ConstructionCase{"SpacingBeforeIntervals", [] { range_with_regular_spacing(0.0, -1.5, 0); },
                         "range_with_regular_spacing: Cannot construct a range with spacing zero "
                         "or less than zero (-1.5)"},
        ConstructionCase{
            "NaNSpacing",
            [] { range_with_regular_spacing(0.0, std::numeric_limits<double>::quiet_NaN(), 3); },
            "range_with_regular_spacing: Cannot construct a range with spacing zero "
            "or less than zero (nan)"},
        ConstructionCase{"NoIntervals", [] { range_with_regular_spacing(0.0, 1.0, 0); },
                         "range_with_regular_spacing: Cannot construct a range with no intervals."},
        ConstructionCase{"OneTick", [] { range_with_irregular_spacing({1.0}); },
                         "range_with_irregular_spacing: Cannot construct an axis with less than "
                         "two ticks."},
        ConstructionCase{"EqualTicks",
                         [] {
                             range_with_irregular_spacing({0.0, 1.0, 1.0});
                         },
                         "range_with_irregular_spacing: No two ticks may have the same position"},
        ConstructionCase{"Descending",
                         [] {
                             range_with_irregular_spacing({0.0, 2.0, 1.0});
                         },
                         "range_with_irregular_spacing: The position vector needs to be in "
                         "ascending order"},
        ConstructionCase{
            "NaNTick",
            [] {
                range_with_irregular_spacing({0.0, std::numeric_limits<double>::quiet_NaN(), 1.0});
            },
            "range_with_irregular_spacing: The position vector needs to be in "
            "ascending order"}),
    [](const ::testing::TestParamInfo<ConstructionCase>& info) { return info.param.name; });

// 0.1 has no exact binary form, so adding it step by step ends at 1.0999999999999999, while 0.1 +
// 10 * 0.1 gives 1.1. The end and the last tick must use the same formula, or the range could
// refuse its own end as a position.
TEST(RegularRange, EndIsComputedOnceFromOriginAndIntervals) {
    const range_with_regular_spacing r(0.1, 0.1, 10);
    EXPECT_EQ(r.end(), 0.1 + 10 * 0.1);
    EXPECT_EQ(r.end(), r.tick(10));
    EXPECT_NO_THROW(r.lowertickndx_spacing_remainder(r.end()));
}

}  // namespace

namespace {

TEST(RangeLookup, EveryPositionLiesInItsIntervalAndNearestTickIsClosest) {
    std::vector<double> uneven{-300.0};
    // Gives 120 ticks with steps from 0.5 to 5 that repeat every seven; the first step is 0.5 + 1
    // * 0.75 = 1.25.
    for (int i = 1; i < 120; ++i) {
        uneven.push_back(uneven.back() + 0.5 + (i % 7) * 0.75);
    }
    const std::vector<boost::shared_ptr<range>> axes{
        boost::make_shared<range_with_regular_spacing>(-250.3, 0.977, 511),
        boost::make_shared<range_with_regular_spacing>(12.0, 3.0, 1),
        boost::make_shared<range_with_irregular_spacing>(uneven)};
    // The fixed seed makes a failing position come up again on the next run.
    std::mt19937 gen(11);
    for (const auto& r : axes) {
        std::uniform_real_distribution<double> pos(r->origin(), r->end());
        for (int i = 0; i < 2000; ++i) {
            const double x = pos(gen);
            const auto t = r->lowertickndx_spacing_remainder(x);
            // Stops the test at once on a bad index, since tick(t.index + 1) below needs an upper
            // tick to exist.
            ASSERT_LT(t.index, r->number_of_intervals());
            EXPECT_LE(r->tick(t.index), x + 1e-9);
            EXPECT_GE(r->tick(t.index + 1), x - 1e-9);
            EXPECT_NEAR(t.spacing, r->tick(t.index + 1) - r->tick(t.index), 1e-9);
            EXPECT_NEAR(t.remainder, x - r->tick(t.index), 1e-9);
            const unsigned k = r->nearest_tickndx(x);
            const double d = std::fabs(r->tick(k) - x);
            // Comparing with the two ticks around x is enough, because ticks ascend and all others
            // lie further away.
            EXPECT_LE(d, std::fabs(r->tick(t.index) - x) + 1e-9);
            EXPECT_LE(d, std::fabs(r->tick(t.index + 1) - x) + 1e-9);
        }
    }
}

}  // namespace
