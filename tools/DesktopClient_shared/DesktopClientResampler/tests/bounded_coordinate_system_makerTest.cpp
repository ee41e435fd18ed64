/*
 * Checks how an interval and a spacing become a regular axis, and how three such axes become a
 * coordinate system. The axis tests compare all ticks with values worked out by hand, on both
 * sides of the tolerance for a whole number of steps. The failure tests fix the exception type,
 * its text and, where several inputs are bad at once, which check reports first.
 */
#include "DesktopClientResampler/bounded_coordinate_system_maker.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <boost/math/policies/error_handling.hpp>

#include "DesktopClientResampler/range_functions.h"
#include "DesktopClientResampler/range_with_regular_spacing.h"
#include "DesktopClientResampler/tests/support/expect_error.h"

using resample3d::bounded_coordinate_system_maker;
using resample3d::bounding_box;
using resample3d_test::throws_exactly;

namespace {

using Ticks = std::vector<double>;

// `name` becomes part of the test's name, so it may hold only letters, digits and underscores and
// must be unique within its suite.
struct AxisCase {
    const char* name;
    double min, max, spacing;
    Ticks ticks;
};

void PrintTo(const AxisCase& c, std::ostream* os) {
    *os << c.name;
}

class MakeAxis : public ::testing::TestWithParam<AxisCase> {};

TEST_P(MakeAxis, CoversIntervalCentredWithWholeSteps) {
    const AxisCase c = GetParam();
    const auto r = bounded_coordinate_system_maker::mk_new_range(c.min, c.max, c.spacing);
    // The ticks alone would not show which range class was made, so the type is checked as well.
    ASSERT_NE(dynamic_cast<const resample3d::range_with_regular_spacing*>(r.get()), nullptr);
    const Ticks got = resample3d::all_ticks(*r);
    ASSERT_EQ(got.size(), c.ticks.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], c.ticks[i], 1e-12) << i;
    }
}

// 10 / 3 needs 4 steps, which span 12; the 2 left over are split evenly, so the ticks start at -1.
// 9.0005 / 3 counts as 3 whole steps and the start stays at 0, whereas 9.005 / 3 is rounded up to
// 4 steps, and (12 - 9.005) / 2 = 1.4975 moves the start.
INSTANTIATE_TEST_SUITE_P(
    Axes, MakeAxis,
    ::testing::Values(
        AxisCase{"NotWhole", 0, 10, 3, {-1, 2, 5, 8, 11}}, AxisCase{"Whole", 0, 9, 3, {0, 3, 6, 9}},
        AxisCase{"WholeWithinTolerance", 0, 9.0005, 3, {0, 3, 6, 9}},
        AxisCase{"JustOverTolerance", 0, 9.005, 3, {-1.4975, 1.5025, 4.5025, 7.5025, 10.5025}},
        AxisCase{"Negative", -12.5, -2.5, 2.5, {-12.5, -10, -7.5, -5, -2.5}}),
    [](const ::testing::TestParamInfo<AxisCase>& info) { return info.param.name; });

// The y axis is the one that does not divide evenly: 4 steps of 3 over a length of 10 start at -1.
TEST(ComputeBcs, OneSpacingServesAllAxes) {
    const auto cs =
        bounded_coordinate_system_maker::compute_bcs(bounding_box(0, 9, 0, 10, -3, 3), 3);
    EXPECT_EQ(cs->x()->number_of_ticks(), 4u);
    EXPECT_EQ(cs->y()->number_of_ticks(), 5u);
    EXPECT_EQ(cs->y()->origin(), -1.0);
    EXPECT_EQ(cs->z()->number_of_ticks(), 3u);
    EXPECT_EQ(cs->z()->spacing(), 3.0);
}

// Different tick counts on equal sides show that no spacing is swapped: 10 / 2, 10 / 2.5 and 10 /
// 5 give 5, 4 and 2 steps, each with one tick more.
TEST(ComputeBcs, SeparateSpacingsPerAxis) {
    const auto cs =
        bounded_coordinate_system_maker::compute_bcs(bounding_box(0, 10, 0, 10, 0, 10), 2, 2.5, 5);
    EXPECT_EQ(cs->x()->number_of_ticks(), 6u);
    EXPECT_EQ(cs->y()->number_of_ticks(), 5u);
    EXPECT_EQ(cs->z()->number_of_ticks(), 3u);
}

struct FailureCase {
    const char* name;
    bounding_box box;
    double dx, dy, dz;
    const char* text;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ComputeBcsFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ComputeBcsFailure, ReportsFirstFailingStep) {
    const FailureCase c = GetParam();
    const auto call = [&] {
        bounded_coordinate_system_maker::compute_bcs(c.box, c.dx, c.dy, c.dz);
    };
    // The expected type follows from the text: a bad spacing is a std::runtime_error, a bad
    // interval a std::logic_error. A new case whose text mentions "spacing" falls under the first.
    if (std::string(c.text).find("spacing") != std::string::npos) {
        EXPECT_TRUE(throws_exactly<std::runtime_error>(call, c.text));
    } else {
        EXPECT_TRUE(throws_exactly<std::logic_error>(call, c.text));
    }
}

// Fills the spacings a case is not about; being positive, it does not fall under the "greater
// zero" errors.
const double dflt = std::numeric_limits<double>::max();

// ZeroDxBeforeAnything also has a flat z axis, so its expected text shows that the spacings are
// checked before an axis is built.
INSTANTIATE_TEST_SUITE_P(
    Failures, ComputeBcsFailure,
    ::testing::Values(
        FailureCase{"ZeroThicknessZ", bounding_box(0, 10, 0, 10, 5, 5), 3, dflt, dflt,
                    "bounded_coordinate_system_maker::mk_new_range The number of intervals must be "
                    "greater or equal 1.0 (0)"},
        FailureCase{"ZeroDxBeforeAnything", bounding_box(0, 10, 0, 10, 5, 5), 0, dflt, dflt,
                    "bounded_coordinate_system_maker::compute_bcs x-spacing must be greater zero, "
                    "got 0"},
        FailureCase{"NegativeDy", bounding_box(0, 10, 0, 10, 0, 10), 1, -1, dflt,
                    "bounded_coordinate_system_maker::compute_bcs y-spacing must be greater zero, "
                    "got -1"},
        FailureCase{"NegativeDz", bounding_box(0, 10, 0, 10, 0, 10), 1, 1, -2.5,
                    "bounded_coordinate_system_maker::compute_bcs z-spacing must be greater zero, "
                    "got -2.5"},
        FailureCase{"ZAxisBeforeX", bounding_box(0, 0, 0, 10, 5, 5), 3, dflt, dflt,
                    "bounded_coordinate_system_maker::mk_new_range The number of intervals must be "
                    "greater or equal 1.0 (0)"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A flat z axis and a NaN x axis raise unrelated exception types, which reveals the order: with
// both bad, the std::logic_error of z must come out. Once z is valid, the NaN reaches Boost's
// rounding, whose rounding_error derives from std::runtime_error.
TEST(MakeAxis, ZAxisFailsBeforeNonFiniteX) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(
        bounded_coordinate_system_maker::compute_bcs(bounding_box(nan, nan, 0, 1, 0, 0), 1),
        std::logic_error);
    EXPECT_THROW(
        bounded_coordinate_system_maker::compute_bcs(bounding_box(nan, nan, 0, 1, 0, 1), 1),
        boost::math::rounding_error);
}

// One step fewer than needed gives 100000 * 1 - 100000.4 = -0.4. The 9.0005 case above is also
// short, by 0.0005, but is accepted.
TEST(MakeAxis, RoundedDownCountBeyondToleranceIsRefused) {
    // 100000.4 is within the relative tolerance of 100000 but leaves 0.4 mm uncovered.
    EXPECT_TRUE(throws_exactly<std::logic_error>(
        [] { bounded_coordinate_system_maker::mk_new_range(0, 100000.4, 1); },
        "bounded_coordinate_system_maker::mk_new_range The length difference must be positive, "
        "since the number of intervals comes from ceil (-0.4)"));
}

TEST(MakeAxis, IntervalCountBeyond32BitsIsRefused) {
    // 1e12 / 1e-3 is 1e15 steps, far above 4294967295. Only the base class is expected, so the
    // test leaves open which check refuses it.
    EXPECT_THROW(bounded_coordinate_system_maker::mk_new_range(0, 1e12, 1e-3), std::exception);
}

}  // namespace
