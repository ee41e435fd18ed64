/*
 * Checks how a set of contours is joined with a slice axis so that each contour position falls on
 * a tick, and which bounding box results. The table of cases starts from one regular axis and
 * states whether it is reused, extended or given extra ticks. The remaining tests cover the box,
 * the stored attributes and the refusal of unusable input. The contour storage is shared with the
 * stack, and the given axis must not be changed.
 */
#include "DesktopClientResampler/contour_stack.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <deque>
#include <limits>
#include <stdexcept>
#include <vector>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/range_functions.h"
#include "DesktopClientResampler/range_with_irregular_spacing.h"
#include "DesktopClientResampler/range_with_regular_spacing.h"
#include "DesktopClientResampler/tests/support/expect_error.h"
#include "DesktopClientResampler/tolerant_equal.h"

using namespace resample3d;
using resample3d_test::throws_exactly;

namespace {

using Ticks = std::vector<double>;

// CT slices 0, 2.5, ..., 10.
boost::shared_ptr<range> ct_axis() {
    return boost::make_shared<range_with_regular_spacing>(0.0, 2.5, 4u);
}

// The first corner is repeated at the end, so the outline is closed by its own points.
contour square(double z, double x0, double y0, double size) {
    return contour{z,
                   {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}, {x0, y0}}};
}

// Positions are stored in the given order with duplicates kept, which SamePositionTwiceInsertsOnce
// depends on.
boost::shared_ptr<std::deque<contour>> at(const std::vector<double>& positions) {
    auto storage = boost::make_shared<std::deque<contour>>();
    for (double z : positions) {
        storage->push_back(square(z, 0, 0, 1));
    }
    return storage;
}

struct FitCase {
    const char* name;
    std::vector<double> positions;
    Ticks axis;  // empty: the given axis object itself
    bool regular;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

class FitSliceAxis : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitSliceAxis, PutsEveryContourOnATick) {
    const FitCase c = GetParam();
    const auto given = ct_axis();
    const contour_stack s(at(c.positions), given, -1.0f, false, "PTV");
    const auto a = s.axis();
    // Another axis has to be a new object: the caller's ticks must read the same after
    // construction, even when the stack needed more of them.
    EXPECT_EQ(resample3d::all_ticks(*given), (Ticks{0, 2.5, 5, 7.5, 10}));  // input untouched
    if (c.axis.empty()) {
        EXPECT_EQ(a.get(), given.get());
    } else {
        const Ticks got = all_ticks(*a);
        ASSERT_EQ(got.size(), c.axis.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i], c.axis[i], 1e-12) << i;
        }
        // An axis that was merely extended by whole steps must keep the regular type, while an
        // inserted tick makes the spacing uneven and needs another range type.
        EXPECT_EQ(dynamic_cast<const range_with_regular_spacing*>(a.get()) != nullptr, c.regular);
    }
    const tolerant_equal on_tick(0.001, 0.01);
    for (double z : c.positions) {
        // Positions may lie slightly outside the axis, such as 10.004 with the end at 10, so the
        // lookup uses the clamped value. The tick found is then compared with the original
        // position, which keeps the clamp from hiding a real gap.
        double snapped = std::min(std::max(z, a->origin()), a->end());
        EXPECT_TRUE(on_tick(a->tick(a->nearest_tickndx(snapped)), z)) << z;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FitSliceAxis,
    ::testing::Values(
        FitCase{"OnSlices", {0, 5, 10}, {}, true},
        FitCase{"WithinToleranceOfEnd", {10.004}, {}, true},
        FitCase{"WithinToleranceBelowOrigin", {-0.009}, {}, true},
        FitCase{"BeyondEndExtendsAndInserts", {10.02}, {0, 2.5, 5, 7.5, 10, 10.02, 12.5}, false},
        FitCase{"BelowOriginExtends", {-5}, {-5, -2.5, 0, 2.5, 5, 7.5, 10}, true},
        FitCase{"BetweenSlicesInserts", {3.7}, {0, 2.5, 3.7, 5, 7.5, 10}, false},
        FitCase{
            "SamePositionTwiceInsertsOnce", {3.7, 3.7, 3.705}, {0, 2.5, 3.7, 5, 7.5, 10}, false},
        FitCase{"HairBelowWholeExtension", {-5.00000002}, {-5, -2.5, 0, 2.5, 5, 7.5, 10}, true}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return info.param.name; });

TEST(ContourStack, BoxCoversPointsAndStoredPositions) {
    auto storage = boost::make_shared<std::deque<contour>>();
    storage->push_back(square(2.5, -10, 4, 3));
    storage->push_back(square(10.004, 1, -2, 0.5));
    storage->push_back(contour{3.7, {{20, 0}}});
    const contour_stack s(storage, ct_axis(), 1.2f, true, "Bolus");
    // In x the box runs from the first square's -10 to the lone point at 20, in y from -2 to 7.
    // The z limits are the stored positions, so the upper one is 10.004 and not the tick 10 it
    // matches.
    EXPECT_EQ(s.box()->limits(), (std::vector<double>{-10, 20, -2, 7, 2.5, 10.004}));
    EXPECT_EQ(s.storage().get(), storage.get());
    EXPECT_EQ(s.storage()->size(), 3u);
    EXPECT_EQ(s.density(), 1.2f);
    EXPECT_TRUE(s.priority());
    EXPECT_EQ(s.name(), "Bolus");
}

// Each call but the last has more than one defect, so the messages also fix the order of checks:
// storage pointer, axis pointer, then empty storage.
TEST(ContourStack, RefusesMissingOrEmptyInputInOrder) {
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [] { contour_stack(nullptr, nullptr, -1.0f, false, "a"); },
        "contour_stack [2]: Storage pointer was null"));
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [] {
            contour_stack(boost::make_shared<std::deque<contour>>(), nullptr, -1.0f, false, "a");
        },
        "contour_stack [2]: Axis pointer was null"));
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [] {
            contour_stack(boost::make_shared<std::deque<contour>>(), ct_axis(), -1.0f, false, "a");
        },
        "contour_stack [2]: Cannot construct a contour stack without contours"));
}

TEST(ContourStack, ContoursWithoutPointsFailBoxValidation) {
    auto storage = boost::make_shared<std::deque<contour>>();
    // With no point to narrow them, the x limits remain at their inverted starting values, the
    // largest double and its negative, and the box constructor rejects them at d=0.
    storage->push_back(contour{5.0, {}});
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [&] { contour_stack(storage, ct_axis(), -1.0f, false, "empty"); },
        "bounding_box: The minimum along each dimension must be smaller than the maximum, got "
        "min=1.79769e+308, max=-1.79769e+308, d=0"));
}

TEST(ContourStack, NonFinitePositionIsRefused) {
    // NaN has no nearest tick. The refusal is an out_of_range, unlike the runtime_error raised for
    // null or empty input.
    EXPECT_THROW(contour_stack(at({std::numeric_limits<double>::quiet_NaN()}), ct_axis(), -1.0f,
                               false, "nan"),
                 std::out_of_range);
}

}  // namespace
