/*
 * Checks the functions that build, cut, extend and add to axes. make_range turns a tick list into
 * a regular or irregular range, and the other functions take such a range and return one that
 * covers the requested positions. Results are flattened with all_ticks and compared tick by tick,
 * while is_regular tells which kind came out. Inputs are shared pointers, so some tests also check
 * object identity or that the input kept its ticks.
 */
#include "DesktopClientResampler/range_functions.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/math/policies/error_handling.hpp>
#include <boost/numeric/conversion/converter_policies.hpp>

#include "DesktopClientResampler/range_with_irregular_spacing.h"
#include "DesktopClientResampler/range_with_regular_spacing.h"
#include "DesktopClientResampler/tests/support/expect_error.h"

using namespace resample3d;
using resample3d_test::throws_exactly;

namespace {

using Ticks = std::vector<double>;

// The pointer form of dynamic_cast yields null for another kind of range instead of throwing.
bool is_regular(const boost::shared_ptr<range>& r) {
    return dynamic_cast<const range_with_regular_spacing*>(r.get()) != nullptr;
}

// A tolerance of 0.0 demands identical values. The size check has to come first, since the loop
// indexes both lists; when it fails it leaves this helper, but the calling test goes on.
void expect_ticks(const boost::shared_ptr<range>& r, const Ticks& expected, double tol = 1e-12) {
    const Ticks got = all_ticks(*r);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], expected[i], tol) << "tick " << i;
    }
}

struct MakeCase {
    Ticks ticks;
    bool regular;
};

void PrintTo(const MakeCase& c, std::ostream* os) {
    for (double t : c.ticks) {
        *os << t << " ";
    }
}

class MakeRange : public ::testing::TestWithParam<MakeCase> {};

// The first step has to be taken over exactly, whatever the kind. The given ticks are compared for
// irregular results, as a regular one recomputes them and may move them slightly.
TEST_P(MakeRange, ChoosesKindByStepTolerance) {
    const MakeCase c = GetParam();
    const auto r = make_range(c.ticks);
    EXPECT_EQ(is_regular(r), c.regular);
    EXPECT_EQ(r->number_of_ticks(), c.ticks.size());
    EXPECT_EQ(r->origin(), c.ticks.front());
    EXPECT_EQ(r->spacing(0), c.ticks[1] - c.ticks[0]);
    if (!c.regular) {
        expect_ticks(r, c.ticks, 0.0);
    }
}

// Steps of 1, 1.0005 and 0.9995 count as equal, while 1e-5 and 2.5e-5 do not, although they differ
// by just 1.5e-5. Two ticks have a single step and so give a regular range. In the last case one
// extra tick at 10.02 splits a 2.5 step into 0.02 and 2.48, which makes the whole axis irregular.
INSTANTIATE_TEST_SUITE_P(Cases, MakeRange,
                         ::testing::Values(MakeCase{{0, 1, 2.0005, 3}, true},
                                           MakeCase{{0, 1, 2.01, 3}, false},
                                           MakeCase{{-10, -7.5}, true},
                                           MakeCase{{0, 1e-6, 2e-6}, true},     // absolute test
                                           MakeCase{{0, 1e-5, 3.5e-5}, false},  // 2.5e-5 is too far
                                           MakeCase{{0, 2.5, 5, 7.5, 10, 10.02, 12.5}, false}));

// The step is 1 - 0 = 1, so the third tick moves from 2.0005 to 2.
TEST(MakeRange, RegularTicksFollowFirstStepNotTheGivenOnes) {
    const auto r = make_range({0, 1, 2.0005, 3});
    expect_ticks(r, {0, 1, 2, 3}, 0.0);
}

// The steps of 3, 2, 1 are all -1, so the list passes as regular and the refusal comes from that
// constructor, which is why its name is in the text.
TEST(MakeRange, RefusesTooFewTicksAndDescendingSteps) {
    EXPECT_TRUE(throws_exactly<std::logic_error>(
        [] { make_range({5.0}); },
        "make_range: Cannot construct a range with less than two ticks."));
    EXPECT_TRUE(throws_exactly<std::logic_error>(
        [] {
            make_range({3.0, 2.0, 1.0});
        },
        "range_with_regular_spacing: Cannot construct a range with spacing zero or less than zero "
        "(-1)"));
}

// Each call builds a new object, so a test of object identity must keep the pointer from one call.
boost::shared_ptr<range> zero_to_ten() {
    return make_range({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
}
boost::shared_ptr<range> uneven() {
    return boost::make_shared<range_with_irregular_spacing>(Ticks{0, 1, 3, 3.5, 10});
}

// The range is given as a plain function pointer, so it is built when the test runs and not with
// the table.
struct CutCase {
    const char* name;
    boost::shared_ptr<range> (*r)();
    double a, b;
    unsigned margin;
    Ticks expected;  // empty: the very same range object
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class CutRange : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutRange, KeepsTicksCoveringTheIntervalPlusMargin) {
    const CutCase c = GetParam();
    const auto r = c.r();
    const auto cut = cut_range(c.a, c.b, r, c.margin);
    if (c.expected.empty()) {
        EXPECT_EQ(cut.get(), r.get());
    } else {
        EXPECT_NE(cut.get(), r.get());
        expect_ticks(cut, c.expected);
    }
}

// An end on an interior tick belongs to the interval above it, so 6 keeps tick 7, but 10 has no
// such interval and gives 9 and 10. Bounds up to 6e-11 outside are moved onto the end tick. In
// HugeMargin, plain unsigned addition would wrap, 4 + 0xFFFFFFFF = 3, so the margin has to be
// limited before it is added. For 1.5 to 3.2 the intervals 1 to 3 and 3 to 3.5 are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, CutRange,
    ::testing::Values(
        CutCase{"OriginOnTickEndOnInteriorTick", zero_to_ten, 2, 6, 0, {2, 3, 4, 5, 6, 7}},
        CutCase{"BetweenTicks", zero_to_ten, 2.5, 6.5, 0, {2, 3, 4, 5, 6, 7}},
        CutCase{"Margin", zero_to_ten, 2.5, 6.5, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
        CutCase{"MarginStopsAtEnds", zero_to_ten, 0.5, 8.5, 3, {}},
        CutCase{"Whole", zero_to_ten, 0, 10, 0, {}},
        CutCase{"HugeMargin", zero_to_ten, 4, 5, 0xFFFFFFFFu, {}},
        CutCase{"SnapsOriginBelow", zero_to_ten, -5e-11, 10, 0, {}},
        CutCase{"SnapsBothOntoEnd", zero_to_ten, 10 + 5e-11, 10 + 6e-11, 0, {9, 10}},
        CutCase{"SnapsEndOntoOrigin", zero_to_ten, -6e-11, -5e-11, 0, {0, 1}},
        CutCase{"LastTickOnly", zero_to_ten, 10, 10, 0, {9, 10}},
        CutCase{"Irregular", uneven, 1.5, 3.2, 0, {1, 3, 3.5}},
        CutCase{"IrregularBecomesRegular", uneven, 0, 0.5, 0, {0, 1}}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// Random intervals on both axes, with margins 0, 1 and 2 in turn and a fixed seed, so that
// failures repeat.
TEST(CutRange, ResultCoversEveryRequestedIntervalWithOriginalTicks) {
    std::mt19937 gen(7);
    for (auto make : {&zero_to_ten, &uneven}) {
        const auto r = make();
        const Ticks original = all_ticks(*r);
        std::uniform_real_distribution<double> pos(r->origin(), r->end());
        for (int i = 0; i < 500; ++i) {
            double a = pos(gen), b = pos(gen);
            if (a > b) {
                std::swap(a, b);
            }
            const unsigned margin = i % 3;
            const auto cut = cut_range(a, b, r, margin);
            EXPECT_LE(cut->origin(), a);
            EXPECT_GE(cut->end(), b);
            const Ticks got = all_ticks(*cut);
            // Exact search works because these ticks, whole numbers and 3.5, have no rounding
            // error.
            const auto first = std::find(original.begin(), original.end(), got.front());
            ASSERT_NE(first, original.end());
            for (std::size_t k = 0; k < got.size(); ++k) {
                EXPECT_NEAR(got[k], *(first + k), 1e-12);
            }
            // No tick more than needed beyond the margin.
            const auto lo = static_cast<std::size_t>(first - original.begin());
            EXPECT_LE(r->tick(static_cast<unsigned>(lo)), a);
            // With a = 4.3 and margin 2 the cut starts at tick 2, and tick 2 + 2 + 1 = 5 must lie
            // above a. Starting one tick too early would compare 4 with 4.3 and fail. A start at 0
            // is left out, because the margin may have been cut short there.
            if (lo + margin + 1 < original.size() && lo > 0) {
                EXPECT_GT(original[lo + margin + 1], a);
            }
        }
    }
}

TEST(CutRange, RefusesBoundsOutsideOrReversed) {
    EXPECT_TRUE(throws_exactly<std::out_of_range>(
        [] { cut_range(-1, 5, zero_to_ten()); },
        "cut_range: The new origin (-1) does not lie in the range (origin 0 end 10)"));
    EXPECT_TRUE(throws_exactly<std::out_of_range>(
        [] { cut_range(2, 11, zero_to_ten()); },
        "cut_range: The new end (11) does not lie in the range (origin 0 end 10)"));
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [] { cut_range(5, 4, zero_to_ten()); },
        "cut_range: The origin (5) must not be greater then the end (4)"));
    // NaN is neither inside nor outside by comparison, yet it must be refused as out of range.
    EXPECT_THROW(cut_range(std::nan(""), 4, zero_to_ten()), std::out_of_range);
}

struct ExtendCase {
    const char* name;
    Ticks ticks;
    double limit;
    Ticks expected;
    bool regular;
};

void PrintTo(const ExtendCase& c, std::ostream* os) {
    *os << c.name;
}

class ExtendRange : public ::testing::TestWithParam<ExtendCase> {};

// The last check guards callers who share the pointer: extending must return new ticks and leave
// the old range as it was.
TEST_P(ExtendRange, AddsWholeStepsOfTheEndInterval) {
    const ExtendCase c = GetParam();
    const auto r = make_range(c.ticks);
    const auto extended = extend_range(c.limit, r);
    expect_ticks(extended, c.expected);
    EXPECT_EQ(is_regular(extended), c.regular);
    expect_ticks(r, c.ticks);  // input untouched
}

// The distance to the limit is divided by the step of the nearest end interval and rounded up:
// (4.5 - 2) / 1 = 2.5 gives 3 steps, up to 5. A quotient of 2.0000000001 counts as 2, so rounding
// noise adds no tick. For 0, 1, 3 and limit 6 the last step is 2, 3 / 2 = 1.5 gives 2 steps, and
// the new ticks are 5 and 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtendRange,
    ::testing::Values(
        ExtendCase{"CeilOfFraction", {0, 1, 2}, 4.5, {0, 1, 2, 3, 4, 5}, true},
        ExtendCase{"WholeWithinTolerance", {0, 1, 2}, 4.0000000001, {0, 1, 2, 3, 4}, true},
        ExtendCase{"Below", {0, 1, 2}, -2.5, {-3, -2, -1, 0, 1, 2}, true},
        ExtendCase{"IrregularAboveUsesLastInterval", {0, 1, 3}, 6, {0, 1, 3, 5, 7}, false},
        ExtendCase{"IrregularBelowUsesFirstInterval", {0, 1, 3}, -0.5, {-1, 0, 1, 3}, false},
        ExtendCase{
            "ContourBeyondCt", {0, 2.5, 5, 7.5, 10}, 10.02, {0, 2.5, 5, 7.5, 10, 12.5}, true}),
    [](const ::testing::TestParamInfo<ExtendCase>& info) { return info.param.name; });

// The ends count as inside, so limit 2 is refused like 1. Each unreachable limit has its own
// exception type: NaN and infinity cannot be rounded, and 1e300 overflows the integer conversion.
// 3e9 asks for 2999999998 steps, a count that would fit a 32-bit unsigned value, but is refused as
// too long.
TEST(ExtendRange, RefusesLimitsInsideAndUnreachableOnes) {
    EXPECT_TRUE(throws_exactly<std::out_of_range>(
        [] {
            extend_range(1, make_range({0, 1, 2}));
        },
        "extend_range: The given limit (1) is already between 0 and 2"));
    EXPECT_THROW(extend_range(2, make_range({0, 1, 2})), std::out_of_range);
    EXPECT_THROW(extend_range(std::numeric_limits<double>::quiet_NaN(), make_range({0, 1, 2})),
                 boost::math::rounding_error);
    EXPECT_THROW(extend_range(-std::numeric_limits<double>::infinity(), make_range({0, 1, 2})),
                 boost::math::rounding_error);
    EXPECT_THROW(extend_range(1e300, make_range({0, 1, 2})), boost::numeric::positive_overflow);
    EXPECT_THROW(extend_range(3e9, make_range({0, 1, 2})), std::length_error);
}

// The kind is decided anew after insertion: 3.7 breaks the even steps of 2.5, while 3 continues 0,
// 1, 2 and keeps the range regular. A gap of 1e-9 still counts as a separate tick.
TEST(InsertTick, AddsTickAtSortedPosition) {
    const auto r = insert_tick_into_range(3.7, make_range({0, 2.5, 5, 7.5}));
    EXPECT_FALSE(is_regular(r));
    expect_ticks(r, {0, 2.5, 3.7, 5, 7.5}, 0.0);
    const auto low = insert_tick_into_range(0, make_range({1e-9, 1, 2}));
    expect_ticks(low, {0, 1e-9, 1, 2}, 1e-8);  // the input was regular from 1e-9
    EXPECT_TRUE(is_regular(insert_tick_into_range(3, make_range({0, 1, 2}))));
}

// Ticks 1e-11 apart count as the same. The text shows 2.00000000001 as 2 because streams print six
// significant digits by default.
TEST(InsertTick, RefusesTickAlreadyPresent) {
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [] {
            insert_tick_into_range(0, make_range({1e-11, 1, 2}));
        },
        "insert_tick_into_range: The tick to be inserted is already in the range. (1e-11 == 0 @ "
        "0)"));
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [] {
            insert_tick_into_range(2.00000000001, make_range({0, 1, 2}));
        },
        "insert_tick_into_range: The tick to be inserted is already in the range. (2 == 2 @ 2)"));
    // NaN matches no existing tick, so it is refused with a logic_error and not with the error for
    // duplicates.
    EXPECT_THROW(insert_tick_into_range(std::nan(""), make_range({0, 1, 2})), std::logic_error);
}

}  // namespace
