/*
 * The image builders size a grid from the ticks of a coordinate system and fill it by evaluating a
 * function at each tick, then pair the grid with that same system, so the two agree in size. The
 * results can be wrapped by imported() to serve as node inputs. The picture helpers work on mask
 * slices as text, which keeps expected shapes readable in a test.
 */
#pragma once

// Builders for the inputs of node tests: regular coordinate systems, images and masks made
// from functions of position, contour stacks, and matrices from rows.

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/algorithm.h"
#include "DesktopClientResampler/bounded_coordinate_system.h"
#include "DesktopClientResampler/contour_stack.h"
#include "DesktopClientResampler/image_stack.h"
#include "DesktopClientResampler/import.h"
#include "DesktopClientResampler/range.h"
#include "DesktopClientResampler/range_functions.h"
#include "DesktopClientResampler/range_with_regular_spacing.h"
#include "DesktopClientResampler/transformation_matrix.h"

namespace resample3d {
namespace testing {

using system_ptr = boost::shared_ptr<bounded_coordinate_system>;
using float_node = boost::shared_ptr<algorithm<image_stack<float>>>;
using mask_node = boost::shared_ptr<algorithm<image_stack<bool>>>;

// intervals counts the gaps between ticks, one fewer than the ticks; the grids are sized by
// ticks(), not by this number.
struct axis_spec {
    double origin;
    double spacing;
    std::uint32_t intervals;
};

inline boost::shared_ptr<range> regular(double origin, double spacing, std::uint32_t intervals) {
    return boost::make_shared<range_with_regular_spacing>(origin, spacing, intervals);
}

inline system_ptr regular_system(axis_spec x, axis_spec y, axis_spec z) {
    return boost::make_shared<bounded_coordinate_system>(regular(x.origin, x.spacing, x.intervals),
                                                         regular(y.origin, y.spacing, y.intervals),
                                                         regular(z.origin, z.spacing, z.intervals));
}

// Takes ready-made ranges, for axes that regular() can't describe, such as unevenly spaced ones.
inline system_ptr system_of(boost::shared_ptr<range> x, boost::shared_ptr<range> y,
                            boost::shared_ptr<range> z) {
    return boost::make_shared<bounded_coordinate_system>(x, y, z);
}

// Signed, to match the int sizes and indices that the grid loops use.
inline int ticks(const boost::shared_ptr<range>& r) {
    return static_cast<int>(r->number_of_ticks());
}

// A float image whose voxel value is f(x, y, z) at the voxel centre.
inline boost::shared_ptr<image_stack<float>> float_image(
    const system_ptr& cs, const std::function<float(double, double, double)>& f) {
    auto grid = boost::make_shared<Grid3D<float>>(ticks(cs->x()), ticks(cs->y()), ticks(cs->z()));
    for (int k = 0; k < grid->nz; ++k) {
        for (int j = 0; j < grid->ny; ++j) {
            for (int i = 0; i < grid->nx; ++i) {
                // slices is indexed z first and x last, while f takes x first.
                grid->slices[k][j][i] = f(cs->x()->tick(i), cs->y()->tick(j), cs->z()->tick(k));
            }
        }
    }
    return boost::make_shared<image_stack<float>>(grid, cs);
}

// A mask whose voxel is set where inside(x, y, z) holds at the voxel centre.
inline boost::shared_ptr<image_stack<bool>> mask_image(
    const system_ptr& cs, const std::function<bool(double, double, double)>& inside) {
    auto grid = boost::make_shared<Grid3D<bool>>(ticks(cs->x()), ticks(cs->y()), ticks(cs->z()));
    for (int k = 0; k < grid->nz; ++k) {
        for (int j = 0; j < grid->ny; ++j) {
            for (int i = 0; i < grid->nx; ++i) {
                // The mask is written through set(), which takes x first, the reverse of the index
                // order in float_image.
                grid->set(i, j, k, inside(cs->x()->tick(i), cs->y()->tick(j), cs->z()->tick(k)));
            }
        }
    }
    return boost::make_shared<image_stack<bool>>(grid, cs);
}

template <class T>
boost::shared_ptr<algorithm<T>> imported(boost::shared_ptr<T> data,
                                         const transformation_matrix& m = {}) {
    return boost::make_shared<import <T>>(data, m);
}

// Entries not given keep the value of a default-constructed matrix, so fewer than four rows or
// columns may be passed. Rows may differ in length, but must not reach beyond the matrix.
inline transformation_matrix matrix_from_rows(const std::vector<std::vector<double>>& rows) {
    transformation_matrix m;
    for (unsigned r = 0; r < rows.size(); ++r) {
        for (unsigned c = 0; c < rows[r].size(); ++c) {
            m(r, c) = rows[r][c];
        }
    }
    return m;
}

// Counter-clockwise for column vectors, seen with z pointing at the viewer: 90 degrees takes (1,
// 0, 0) to (0, 1, 0), up to rounding in the cosine.
inline transformation_matrix rotation_about_z(double degrees) {
    const double a = degrees * M_PI / 180.0;
    return matrix_from_rows({{std::cos(a), -std::sin(a), 0, 0},
                             {std::sin(a), std::cos(a), 0, 0},
                             {0, 0, 1, 0},
                             {0, 0, 0, 1}});
}

using polygon = std::vector<std::pair<double, double>>;

// A contour stack of closed polygons (first point repeated at the end) at the given z.
inline boost::shared_ptr<contour_stack> contours(const std::vector<std::pair<double, polygon>>& in,
                                                 boost::shared_ptr<range> axis) {
    // Points are copied as given: a polygon is not closed here, so the caller has to repeat its
    // first point. The contours keep the order of the input, and their positions are not compared
    // with the axis.
    auto storage = boost::make_shared<std::deque<contour>>();
    for (const auto& c : in) {
        contour item;
        item.position = c.first;
        item.points = c.second;
        storage->push_back(item);
    }
    return boost::make_shared<contour_stack>(storage, axis, -1.0f, false, "test");
}

// Bits of one slice as rows of '#' and '.', y upwards from row 0.
inline std::vector<std::string> slice_picture(const Grid3D<bool>& g, int z) {
    // Row index is y and character index is x, the layout draw_picture reads, so a drawing that
    // covers the whole slice comes back unchanged.
    std::vector<std::string> rows;
    for (int y = 0; y < g.ny; ++y) {
        std::string row;
        for (int x = 0; x < g.nx; ++x) {
            row += g.get(x, y, z) ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

// A slice drawn as rows of '#' and '.' (row 0 is y = 0).
inline void draw_picture(Grid3D<bool>& g, int z, const std::vector<std::string>& rows) {
    // A character other than '#' clears its voxel, while voxels beyond the drawing keep their
    // value. The rows {"#.", ".#"} set (0, 0) and (1, 1) and clear (1, 0) and (0, 1). The drawing
    // must fit inside the grid, as no bounds are checked here.
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
        for (int x = 0; x < static_cast<int>(rows[y].size()); ++x) {
            g.set(x, y, z, rows[y][x] == '#');
        }
    }
}

}  // namespace testing
}  // namespace resample3d
