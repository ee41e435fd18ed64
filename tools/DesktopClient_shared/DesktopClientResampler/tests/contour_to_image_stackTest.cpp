/*
 * Checks the drawing of contours as pixel outlines into a stack of boolean slices. The tests of
 * draw_line set pixels directly in a grid, while the node tests go from contour points through
 * rounding and edge snapping to the finished image. Node arguments are checked partly on
 * construction and partly when result() is called, and the tests keep those two moments apart.
 * set_pixels reduces a slice to a set of coordinates, so the order of drawing does not matter.
 */
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <boost/numeric/conversion/cast.hpp>

#include "DesktopClientResampler/contour_to_image_stack.h"
#include "DesktopClientResampler/tests/support/node_fixtures.h"

namespace resample3d {
namespace {

using namespace testing;
using pixel_set = std::set<std::pair<int, int>>;

pixel_set set_pixels(const Grid3D<bool>& g, int z) {
    pixel_set s;
    for (int y = 0; y < g.ny; ++y) {
        for (int x = 0; x < g.nx; ++x) {
            if (g.get(x, y, z)) {
                s.emplace(x, y);
            }
        }
    }
    return s;
}

struct line_case {
    std::pair<int, int> from, to;
    pixel_set expected;
};

void PrintTo(const line_case& c, std::ostream* os) {
    *os << "(" << c.from.first << "," << c.from.second << ")-(" << c.to.first << "," << c.to.second
        << ")";
}

class DrawLine : public ::testing::TestWithParam<line_case> {};

TEST_P(DrawLine, SetsTheSamePixelsFromEitherEnd) {
    const line_case& c = GetParam();
    // Swapping the ends must not move a pixel, otherwise an outline would depend on the direction
    // in which its points are listed. A fresh grid per direction keeps pixels of the first pass
    // from covering up gaps in the second.
    for (bool reversed : {false, true}) {
        auto grid = boost::make_shared<Grid3D<bool>>(8, 8, 2);
        const auto a = contour_to_image_stack::pixel(c.from.first, c.from.second);
        const auto b = contour_to_image_stack::pixel(c.to.first, c.to.second);
        contour_to_image_stack::draw_line(grid, reversed ? b : a, reversed ? a : b, 1);
        EXPECT_EQ(set_pixels(*grid, 1), c.expected) << "reversed " << reversed;
        EXPECT_TRUE(set_pixels(*grid, 0).empty());
    }
}

// From (0,0) to (4,2) the exact y at x = 1 is 0.5 and the pixel goes to 1; at x = 3 it is 1.5 and
// goes to 2. The steep line from (1,0) to (3,6) has to step along y, or its outline would have
// holes. Equal ends give a single pixel.
INSTANTIATE_TEST_SUITE_P(
    Bresenham, DrawLine,
    ::testing::Values(line_case{{0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
                      line_case{{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
                      line_case{{2, 5}, {2, 1}, {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}}},
                      line_case{
                          {1, 0}, {3, 6}, {{1, 0}, {1, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 5}, {3, 6}}},
                      line_case{{5, 5}, {5, 5}, {{5, 5}}}));

TEST(DrawLine, RefusesPixelsOutsideTheGrid) {
    auto grid = boost::make_shared<Grid3D<bool>>(8, 6, 1);
    try {
        contour_to_image_stack::draw_line(grid, {1, 1}, {9, 2}, 0);
        FAIL();
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(),
                     "contour_to_image_stack::draw_line Point 2 (9,2) does not lie in the grid "
                     "(max extent: 8,6)");
    }
    // The extents are exclusive: with 6 rows the last valid y is 5, so y = 6 is already refused.
    EXPECT_THROW(contour_to_image_stack::draw_line(grid, {0, 6}, {1, 1}, 0), std::out_of_range);
    // 0x80000000 is one more than the largest 32-bit signed int, so the checked conversion fails
    // first and raises Boost's own exception instead of out_of_range.
    EXPECT_THROW(contour_to_image_stack::draw_line(grid, {0x80000000u, 0}, {1, 1}, 0),
                 boost::numeric::positive_overflow);
    EXPECT_THROW(contour_to_image_stack::draw_line(grid, {0, 0}, {1, 1}, 1), std::out_of_range);
}

boost::shared_ptr<algorithm<contour_stack>> contour_node(const polygon& points, double z = 0) {
    return imported(contours({{z, points}}, make_range({0, 1, 2})));
}

TEST(ContourToImageStack, RoundsPointsToTheNearestPixelHalvesUp) {
    // The point at 2.5 becomes pixel 3 and 2.4999 becomes pixel 2. The line from (3,1) to (2,3)
    // then passes x = 2.5 at y = 2, where the expected pixel is 2: such a tie goes towards the end
    // with the larger y.
    const auto node = boost::make_shared<contour_to_image_stack>(
        contour_node({{2.5, 1}, {2.4999, 3}}), 0, 1, 9, 0, -1, 0);
    const auto out = node->result();
    EXPECT_EQ(set_pixels(*out->grid(), 0), (pixel_set{{3, 1}, {2, 2}, {2, 3}}));
}

TEST(ContourToImageStack, ANegativeOneYSpacingCopiesTheXAxis) {
    // The y origin 99 and interval count 2 are ignored once the y spacing is -1, so the y range
    // repeats -3, 0.5 and 20 from x.
    const contour_to_image_stack node(contour_node({{1, 1}}), -3, 0.5, 20, 99, -1, 2);
    EXPECT_EQ(node.y_range()->origin(), -3);
    EXPECT_EQ(node.y_range()->spacing(), 0.5);
    EXPECT_EQ(node.y_range()->number_of_intervals(), 20u);
}

TEST(ContourToImageStack, RefusesZeroXSpacing) {
    try {
        contour_to_image_stack node(contour_node({{1, 1}}), 0, 0, 10, 0, 1, 10);
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(),
                     "contour_to_image_stack: Cannot construct a grid with negative or zero "
                     "spacing, got 0");
    }
}

TEST(ContourToImageStack, SnapsPointsWithinToleranceOntoTheGridEdge) {
    const auto node = boost::make_shared<contour_to_image_stack>(
        contour_node({{-0.005, 2}, {3, 2}}), 0, 1, 9, 0, -1, 0);
    EXPECT_EQ(set_pixels(*node->result()->grid(), 0), (pixel_set{{0, 2}, {1, 2}, {2, 2}, {3, 2}}));

    // The point at 1501.4 is 1.4 past the edge at 1500 but is still drawn on pixel 1500. The
    // permitted overshoot thus grows with the coordinate, since it is far more than the 0.005
    // accepted near zero above.
    const auto far = boost::make_shared<contour_to_image_stack>(contour_node({{1, 1}, {1, 1501.4}}),
                                                                0, 1, 1500, 0, -1, 0);
    const auto g = far->result()->grid();
    EXPECT_TRUE(g->get(1, 1500, 0));
}

TEST(ContourToImageStack, RefusesAnOutlineBeyondTheGrid) {
    // Construction must succeed outside the try block; the outline is compared with the grid when
    // the result is requested. An overshoot of 1 at 100 is too large to snap, and dim=3 is the
    // maximum y in the limit order used by the box.
    const auto node = boost::make_shared<contour_to_image_stack>(contour_node({{1, 1}, {1, 101}}),
                                                                 0, 1, 100, 0, -1, 0);
    try {
        node->result();
        FAIL();
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(),
                     "contour_to_image_stack::structure_once The contour outline exceeds the "
                     "outline of the grid to be drawn into (dim=3, contour limit=101, grid "
                     "outline limit=100)");
    }
}

TEST(ContourToImageStack, DrawsOpenPolylinesAndSinglePixelsInTheNearestSlice) {
    // The first polyline is not closed back from (4,4) to (1,1), and its position 1.004 goes to
    // slice 1. The three points of the second contour all round to pixel (2,2), so it shrinks to
    // one pixel.
    const auto stack =
        contours({{1.004, {{1, 1}, {4, 1}, {4, 4}}}, {2.0, {{2.2, 2.1}, {2.4, 1.8}, {1.9, 2.3}}}},
                 make_range({0, 1, 2}));
    const auto node =
        boost::make_shared<contour_to_image_stack>(imported(stack), 0, 1, 6, 0, -1, 0);
    const auto g = node->result()->grid();
    EXPECT_EQ(set_pixels(*g, 1),
              (pixel_set{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}, {4, 4}}));
    EXPECT_EQ(set_pixels(*g, 2), (pixel_set{{2, 2}}));
    EXPECT_TRUE(set_pixels(*g, 0).empty());
}

}  // namespace
}  // namespace resample3d
