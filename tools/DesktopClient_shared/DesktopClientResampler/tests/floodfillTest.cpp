/*
 * Checks that floodfill turns closed outlines into filled regions while holes inside them stay
 * empty. Small cases are drawn as text pictures, converted to a mask, filled and converted back,
 * so input and expectation can be read side by side. Larger cases rasterise random star polygons
 * with contour_to_image_stack and feed that outline into the fill, which is then compared either
 * with an independent even-odd test per pixel or with its own output for other recursion depths
 * and worker counts.
 */
#include <cmath>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopClientResampler/contour_to_image_stack.h"
#include "DesktopClientResampler/floodfill.h"
#include "DesktopClientResampler/tests/support/node_fixtures.h"
#include "DesktopClientResampler/thread_split.h"

namespace resample3d {
namespace {

using namespace testing;
using picture = std::vector<std::string>;

// One slice drawn as a picture; the result compared with the expected picture.
boost::shared_ptr<image_stack<bool>> picture_stack(const picture& rows, int slices = 1,
                                                   int slice = 0) {
    // The first row sets the width, so a picture needs at least one row and rows of equal length.
    const int nx = static_cast<int>(rows[0].size());
    const int ny = static_cast<int>(rows.size());
    // Axes are given as steps, one fewer than the ticks: a picture 10 wide gets 9. The z axis
    // keeps at least one step, so a request for a single slice yields two, the second left blank.
    const auto cs = regular_system({0, 1, static_cast<std::uint32_t>(nx - 1)},
                                   {0, 1, static_cast<std::uint32_t>(ny - 1)},
                                   {0, 1, static_cast<std::uint32_t>(std::max(slices - 1, 1))});
    auto stack = mask_image(cs, [](double, double, double) { return false; });
    draw_picture(*stack->grid(), slice, rows);
    return stack;
}

// Runs the whole path for one picture: draw it into slice 0, import, fill, and read slice 0 back.
picture filled(const picture& rows, int depth = 1000) {
    const auto node = boost::make_shared<floodfill>(imported(picture_stack(rows)), depth);
    return slice_picture(*node->result()->grid(), 0);
}

struct fill_case {
    const char* name;
    picture input;
    picture expected;
};

void PrintTo(const fill_case& c, std::ostream* os) {
    *os << c.name;
}

class FloodFill : public ::testing::TestWithParam<fill_case> {};

TEST_P(FloodFill, FillsClosedOutlinesAndKeepsHolesEmpty) {
    EXPECT_EQ(filled(GetParam().input), GetParam().expected);
}

// In ring, the band between the two outlines is filled and the inside of the inner one stays
// empty. The gap in open_c_shape connects its inside with the background, so nothing is added. In
// diagonal_corner_still_closes the wall pixels (4, 2) and (3, 3) touch only at a corner; the fill
// must not slip through diagonally from (3, 2) to (4, 3).
INSTANTIATE_TEST_SUITE_P(
    Pictures, FloodFill,
    ::testing::Values(
        fill_case{
            "square",
            {"..........", ".######...", ".#....#...", ".#....#...", ".######...", ".........."},
            {"..........", ".######...", ".######...", ".######...", ".######...", ".........."}},
        fill_case{"ring",
                  {"############", "#..........#", "#..........#", "#..######..#", "#..#....#..#",
                   "#..#....#..#", "#..######..#", "#..........#", "############"},
                  {"############", "############", "############", "############", "####....####",
                   "####....####", "############", "############", "############"}},
        fill_case{"double_wall",
                  {"##########", "######...#", "##...#...#", "##...#...#", "##...#...#",
                   "######...#", "#........#", "##########"},
                  {"##########", "##########", "##...#####", "##...#####", "##...#####",
                   "##########", "##########", "##########"}},
        fill_case{"open_c_shape",
                  {"......", ".####.", ".#....", ".#....", ".####.", "......"},
                  {"......", ".####.", ".#....", ".#....", ".####.", "......"}},
        fill_case{"single_pixel", {"...", ".#.", "..."}, {"...", ".#.", "..."}},
        fill_case{"diagonal_corner_still_closes",
                  {"#####.", "#...#.", "#...#.", "####..", "......"},
                  {"#####.", "#####.", "#####.", "####..", "......"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FloodFill, ZeroDepthIsRefused) {
    try {
        // The depth is checked in the constructor, before any result is requested.
        floodfill node(imported(picture_stack({"##", "##"})), 0);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "floodfill: Maximum recursion depth of zero renders floodfill unable to work");
    }
}

picture square_outline(int n) {
    picture rows(n, std::string(n, '.'));
    // One pass draws all four sides; the corners are simply written twice. For n = 6 this sets 20
    // pixels around a 4 x 4 inside.
    for (int i = 0; i < n; ++i) {
        rows[0][i] = rows[n - 1][i] = rows[i][0] = rows[i][n - 1] = '#';
    }
    return rows;
}

TEST(FloodFill, LargeRegionFillsCompletelyThroughTheOverflowList) {
    // The inside has 98 x 98 = 9604 pixels against the default depth of 1000, so a fill that gave
    // up at the depth limit could leave gaps.
    const picture result = filled(square_outline(100));
    for (const auto& row : result) {
        EXPECT_EQ(row, std::string(100, '#'));
    }
}

TEST(FloodFill, InputWithoutSetBitsGivesAnEmptyMaskOfTheSameExtents) {
    const auto input = picture_stack({"....", "....", "...."}, 3);
    const auto out = boost::make_shared<floodfill>(imported(input), 1000)->result();
    EXPECT_EQ(out->grid()->nx, 4);
    EXPECT_EQ(out->grid()->ny, 3);
    EXPECT_EQ(out->grid()->nz, 3);
    EXPECT_EQ(out->grid()->count_set(), 0u);
    EXPECT_EQ(out->coordinate_system(), input->coordinate_system());
}

TEST(FloodFill, OnlySlicesWithOutlinesAreFilledAndOthersStayEmpty) {
    const auto input = picture_stack(square_outline(6), 10, 3);
    // The second outline goes straight into the grid and has to be drawn before the node is
    // evaluated. Slices 3 and 7 are apart, so a fill spreading along z would show up in the empty
    // slices between them.
    draw_picture(*input->grid(), 7, square_outline(6));
    const auto out = boost::make_shared<floodfill>(imported(input), 1000)->result();
    for (int z = 0; z < 10; ++z) {
        const picture p = slice_picture(*out->grid(), z);
        const bool outlined = z == 3 || z == 7;
        for (const auto& row : p) {
            EXPECT_EQ(row, std::string(6, outlined ? '#' : '.')) << z;
        }
    }
}

// A star-shaped polygon about (cx, cy) with vertices on pixel centres.
polygon star(std::mt19937& rng, double cx, double cy, double r) {
    // The lower bound keeps vertices away from the centre: for r = 26 the radii run from 14.3 to
    // 26. With angles rising evenly, the outline goes round the centre once.
    std::uniform_real_distribution<double> radius(0.55 * r, r);
    std::uniform_int_distribution<int> count(5, 14);
    const int n = count(rng);
    polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        const double rr = radius(rng);
        p.emplace_back(std::round(cx + rr * std::cos(a)), std::round(cy + rr * std::sin(a)));
    }
    // The first vertex is repeated at the end. Both helpers below rely on this closed form.
    p.push_back(p.front());
    return p;
}

bool even_odd_inside(const polygon& p, double x, double y) {
    bool inside = false;
    // The last entry duplicates the first, so j starts at size - 2, the last distinct vertex. A
    // polygon with fewer than two entries would wrap this unsigned value.
    for (std::size_t i = 0, j = p.size() - 2; i + 1 < p.size(); j = i++) {
        const auto& a = p[i];
        const auto& b = p[j];
        // Comparing with > on both ends counts a vertex lying exactly at y for one side only, and
        // skips horizontal edges, which keeps the division below from hitting zero. For the edge
        // (0, 0) to (4, 4) and y = 2 the crossing is at x = 2: a point at x = 1 toggles, one at x
        // = 3 does not.
        if ((a.second > y) != (b.second > y) &&
            x < (b.first - a.first) * (y - a.second) / (b.second - a.second) + a.first) {
            inside = !inside;
        }
    }
    return inside;
}

double distance_to_boundary(const polygon& p, double x, double y) {
    double best = 1e300;
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
        const double ax = p[i].first, ay = p[i].second;
        const double dx = p[i + 1].first - ax, dy = p[i + 1].second - ay;
        const double len2 = dx * dx + dy * dy;
        // Neighbouring vertices can round to the same pixel; such an edge has length 0 and is
        // treated as a point.
        double t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
        // Limits the foot of the perpendicular to the edge. For the edge (0, 0) to (4, 0) and the
        // point (6, 0), t = 1.5 becomes 1 and the distance is 2.
        t = std::max(0.0, std::min(1.0, t));
        best = std::min(best, std::hypot(x - (ax + t * dx), y - (ay + t * dy)));
    }
    return best;
}

TEST(FloodFill, RasterisedAndFilledContoursAgreeWithAnEvenOddFillUpToOnePixel) {
    // The fixed seed makes runs repeatable, though the standard distributions may yield other
    // shapes with another standard library.
    std::mt19937 rng(20261221);
    std::vector<std::pair<double, polygon>> shapes;
    for (int z = 0; z < 12; ++z) {
        shapes.emplace_back(z, star(rng, 32, 30, 26));
    }
    std::vector<double> slices;
    for (int z = 0; z < 12; ++z) {
        slices.push_back(z);
    }
    const auto outline = boost::make_shared<contour_to_image_stack>(
        imported(contours(shapes, make_range(slices))), 0, 1, 63, 0, -1, 0);
    const auto mask = boost::make_shared<floodfill>(outline, 1000)->result();
    const Grid3D<bool>& g = *mask->grid();
    for (const auto& shape : shapes) {
        const int z = static_cast<int>(shape.first);
        int inside = 0;
        for (int y = 0; y < g.ny; ++y) {
            for (int x = 0; x < g.nx; ++x) {
                const bool reference = even_odd_inside(shape.second, x, y);
                inside += reference;
                // Outline pixels are part of the mask but can lie just outside the exact polygon,
                // so differences are accepted within one pixel of the boundary.
                if (g.get(x, y, z) != reference) {
                    EXPECT_LE(distance_to_boundary(shape.second, x, y), 1.0)
                        << "slice " << z << " pixel " << x << "," << y;
                }
            }
        }
        // Guards against a comparison of nearly empty slices. Even the smallest star, five
        // vertices at radius 14.3, covers about 5 / 2 * 14.3 * 14.3 * sin(72 degrees) = 486
        // pixels.
        EXPECT_GT(inside, 400);
    }
}

TEST(FloodFill, FilledSetDoesNotDependOnDepthOrWorkers) {
    std::mt19937 rng(7);
    std::vector<std::pair<double, polygon>> shapes;
    std::vector<double> slices;
    for (int z = 0; z < 9; ++z) {
        shapes.emplace_back(z, star(rng, 40, 40, 35));
        // Its radius is at most 12, while the outer star's edges stay about 15 or more from the
        // centre, so the two outlines cannot touch.
        shapes.emplace_back(z, star(rng, 40, 40, 12));  // a hole
        slices.push_back(z);
    }
    const auto outline = boost::make_shared<contour_to_image_stack>(
        imported(contours(shapes, make_range(slices))), 0, 1, 80, 0, -1, 0);
    std::vector<std::vector<std::uint32_t>> reference;
    for (int depth : {1000, 1, 2, 7, 50000}) {
        for (unsigned workers : {1u, 2u, 7u, 14u}) {
            thread_split::processor_count_override processors(workers + 1);
            const auto out = boost::make_shared<floodfill>(outline, depth)->result();
            // The first combination, depth 1000 with one worker, becomes the reference; the other
            // 19 must reproduce its stored words exactly. The count rules out that they agree
            // merely on an empty mask.
            if (reference.empty()) {
                reference = out->grid()->slices;
                EXPECT_GT(out->grid()->count_set(), 9u * 1000u);
            } else {
                EXPECT_TRUE(out->grid()->slices == reference) << depth << " " << workers;
            }
        }
    }
}

}  // namespace
}  // namespace resample3d
