/*
 * Checks how a box of six limits, ordered min then max for x, y and z, is built, merged, cut and
 * fitted to a grid. One small grid() supplies the coordinate system for the construction and
 * snapping tests, while two case tables feed parameterised tests that compare whole limit vectors.
 * The operations change the box in place, so the tests build a new box for each operation. Where
 * intersecting or snapping fails, the box must also keep its former limits.
 */
#include "DesktopClientResampler/bounding_box.h"

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>
#include <vector>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/range_functions.h"
#include "DesktopClientResampler/tests/support/expect_error.h"

using resample3d::bounded_coordinate_system;
using resample3d::bounding_box;
using resample3d::make_range;
using resample3d_test::throws_exactly;

namespace {

using Limits = std::vector<double>;

// The z gaps are 1, 2 and 1, so code that assumed a constant step would give wrong z limits in the
// snapping tests.
boost::shared_ptr<bounded_coordinate_system> grid() {
    return boost::make_shared<bounded_coordinate_system>(
        make_range({0, 2, 4, 6, 8}), make_range({-10, -5, 0, 5, 10}), make_range({0, 1, 3, 4}));
}

TEST(BoundingBox, CoordinateSystemBoxSpansVoxelCentres) {
    const bounding_box b(grid());
    EXPECT_EQ(b.limits(), (Limits{0, 8, -10, 10, 0, 4}));
    EXPECT_EQ(b.min(1), -10.0);
    EXPECT_EQ(b.max(2), 4.0);
}

TEST(BoundingBox, CarriesSinglePrecisionTolerances) {
    const bounding_box b(0, 1, 0, 1, 0, 1);
    // The expected numbers are 1e-7f and 1e-10f widened to double. The double literals 1e-7 and
    // 1e-10 would fail these exact comparisons.
    EXPECT_EQ(b.relative_tolerance(), 1.0000000116860974e-07);
    EXPECT_EQ(b.absolute_tolerance(), 1.000000013351432e-10);
    const bounding_box copy = b;
    EXPECT_EQ(copy.absolute_tolerance(), b.absolute_tolerance());
}

// Equal minimum and maximum must pass, because intersecting two boxes that merely share a face
// yields such a flat box.
TEST(BoundingBox, ZeroThicknessIsValid) {
    EXPECT_NO_THROW(bounding_box(1, 1, 2, 2, 3, 3));
}

TEST(BoundingBox, RefusesWrongSizeAndReversedLimits) {
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [] {
            bounding_box(Limits{0, 1, 0, 1, 0});
        },
        "bounding_box: The vector for a bounding box must have 6 elements, got 5"));
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [] { bounding_box(0, 1, 2, 1, 0, 1); },
        "bounding_box: The minimum along each dimension must be smaller than the maximum, got "
        "min=2, max=1, d=1"));
    // Both x (5 > 1) and z (3 > 0) are reversed, yet the message names d=0: the first bad
    // dimension is the one reported.
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [] { bounding_box(5, 1, 2, 1, 3, 0); },
        "bounding_box: The minimum along each dimension must be smaller than the maximum, got "
        "min=5, max=1, d=0"));
}

struct PairCase {
    const char* name;
    Limits a, b;
    Limits united;
    Limits common;  // empty: disjoint
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the bytes of the struct.
void PrintTo(const PairCase& c, std::ostream* os) {
    *os << c.name;
}

class BoxPair : public ::testing::TestWithParam<PairCase> {};

TEST_P(BoxPair, UnitesAndIntersects) {
    const PairCase c = GetParam();
    bounding_box u(c.a);
    u.unite(bounding_box(c.b));
    EXPECT_EQ(u.limits(), c.united);
    bounding_box i(c.a);
    if (c.common.empty()) {
        EXPECT_TRUE(throws_exactly<std::runtime_error>(
            [&] { i.intersect(bounding_box(c.b)); },
            "Internal error while creating calculation volume extents"));
        // The limits must be those from before the failed call, so no half-cut box may be left
        // behind.
        EXPECT_EQ(i.limits(), c.a);
    } else {
        i.intersect(bounding_box(c.b));
        EXPECT_EQ(i.limits(), c.common);
    }
}

// SharedFace meets at x = 1 and gives the flat range 1 to 1, which counts as an overlap. ApartInZ
// has a gap of 0.001, far above the box tolerances, so it is disjoint, yet its union spans the gap
// from 0 to 2.
INSTANTIATE_TEST_SUITE_P(
    Pairs, BoxPair,
    ::testing::Values(
        PairCase{"Overlap",
                 {0, 2, 0, 2, 0, 2},
                 {1, 3, -1, 1, 0.5, 1.5},
                 {0, 3, -1, 2, 0, 2},
                 {1, 2, 0, 1, 0.5, 1.5}},
        PairCase{"Nested",
                 {0, 10, 0, 10, 0, 10},
                 {2, 3, 4, 5, 6, 7},
                 {0, 10, 0, 10, 0, 10},
                 {2, 3, 4, 5, 6, 7}},
        PairCase{"SharedFace",
                 {0, 1, 0, 1, 0, 1},
                 {1, 2, 0, 1, 0, 1},
                 {0, 2, 0, 1, 0, 1},
                 {1, 1, 0, 1, 0, 1}},
        PairCase{"ApartInZ", {0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 1.001, 2}, {0, 1, 0, 1, 0, 2}, {}},
        PairCase{"ApartInXOtherSide",
                 {5, 6, 0, 1, 0, 1},
                 {0, 4.999, 0, 1, 0, 1},
                 {0, 6, 0, 1, 0, 1},
                 {}}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return info.param.name; });

struct SnapCase {
    const char* name;
    Limits box;
    Limits snapped;
};

void PrintTo(const SnapCase& c, std::ostream* os) {
    *os << c.name;
}

class SnapToGrid : public ::testing::TestWithParam<SnapCase> {};

TEST_P(SnapToGrid, GrowsOutwardToTicks) {
    const SnapCase c = GetParam();
    bounding_box b(c.box);
    b.snap_to_grid(grid());
    EXPECT_EQ(b.limits(), c.snapped);
    // snap_to has to agree with snap_to_grid, so it starts from the unsnapped box again.
    bounding_box same(c.box);
    same.snap_to(grid());
    EXPECT_EQ(same.limits(), c.snapped);
}

// A lower limit goes to the tick at or below it, an upper limit to the next tick strictly above: x
// from 2 to 4 becomes 2 to 6. At the last tick there is nothing above, so the upper limit stays,
// and a lower limit there moves one tick back: y from 10 to 10 becomes 5 to 10. Limits beyond the
// grid are clipped to its ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapToGrid,
    ::testing::Values(
        SnapCase{"Between", {2.5, 6, -7, 1, 0.5, 2}, {2, 8, -10, 5, 0, 3}},
        SnapCase{"OnTicks", {2, 4, -5, 5, 1, 3}, {2, 6, -5, 10, 1, 4}},
        SnapCase{"LastTickStays", {6, 8, 10, 10, 4, 4}, {6, 8, 5, 10, 3, 4}},
        SnapCase{"ClippedToGrid", {-100, 100, -100, 100, -100, 100}, {0, 8, -10, 10, 0, 4}}),
    [](const ::testing::TestParamInfo<SnapCase>& info) { return info.param.name; });

TEST(SnapToGrid, DisjointBoxFailsAndStaysUnchanged) {
    // The box begins at x = 9, past the last x tick 8, so it has no common part with the grid to
    // snap to.
    bounding_box b(9, 10, 0, 1, 0, 1);
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [&] { b.snap_to_grid(grid()); },
        "Internal error while creating calculation volume extents"));
    EXPECT_EQ(b.limits(), (Limits{9, 10, 0, 1, 0, 1}));
}

}  // namespace
