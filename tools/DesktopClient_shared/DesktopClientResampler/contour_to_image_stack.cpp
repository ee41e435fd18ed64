/*
 * Rasterises region outlines into a bit grid. The constructor fixes the x and y axes, while z
 * comes from the contour stack when the result is computed. Before drawing, the stack's extent is
 * compared with the grid, which stops an outline that sticks out by more than the snapping
 * tolerance. Each contour's points then become pixel indices, and draw_line joins neighbouring
 * entries of that list. Only the outline is set, not its interior.
 */
#include "DesktopClientResampler/contour_to_image_stack.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "DesktopClientResampler/bounded_coordinate_system.h"
#include "DesktopClientResampler/core_access.h"
#include "DesktopClientResampler/range_with_regular_spacing.h"

namespace resample3d {

namespace {

// One pair of tolerances serves both the outline check and snapped_index; if they drifted apart, a
// point accepted by the check could miss the snapping onto the grid edge.
constexpr double snap_absolute = 0.01;
constexpr double snap_relative = 0.001;

bool approx(double a, double b) {
    return detail::close_enough(snap_relative, snap_absolute, a, b);
}

// Moves a position just outside the range onto the nearby end before the lookup. With a range from
// 0 to 10, p = 10.005 is within 0.01 of the end and is looked up as 10; a position farther out
// goes to nearest_tickndx unchanged.
std::uint32_t snapped_index(const range& r, double p) {
    if (p < r.origin() || p > r.end()) {
        if (approx(p, r.end())) {
            p = r.end();
        }
        if (approx(p, r.origin())) {
            p = r.origin();
        }
    }
    return r.nearest_tickndx(p);
}

}  // namespace

contour_to_image_stack::contour_to_image_stack(boost::shared_ptr<algorithm<contour_stack>> input,
                                               double x_origin, double x_spacing,
                                               std::uint32_t x_intervals, double y_origin,
                                               double y_spacing, std::uint32_t y_intervals)
    : input(std::move(input)) {
    if (x_spacing <= 0) {
        std::ostringstream text;
        text << "contour_to_image_stack: Cannot construct a grid with negative or zero spacing, "
                "got "
             << x_spacing;
        throw std::logic_error(text.str());
    }
    if (y_spacing == -1) {
        y_origin = x_origin;
        y_spacing = x_spacing;
        y_intervals = x_intervals;
    }
    x_axis = boost::make_shared<range_with_regular_spacing>(x_origin, x_spacing, x_intervals);
    y_axis = boost::make_shared<range_with_regular_spacing>(y_origin, y_spacing, y_intervals);
}

boost::shared_ptr<image_stack<bool>> contour_to_image_stack::structure_once() {
    const auto contours = input->raw_result();
    const boost::shared_ptr<range> z_axis = contours->axis();
    const auto grid =
        boost::make_shared<Grid3D<bool>>(boost::numeric_cast<int>(x_axis->number_of_ticks()),
                                         boost::numeric_cast<int>(y_axis->number_of_ticks()),
                                         boost::numeric_cast<int>(z_axis->number_of_ticks()));
    const auto system = boost::make_shared<bounded_coordinate_system>(x_axis, y_axis, z_axis);

    const double grid_limits[6] = {x_axis->origin(), x_axis->end(),    y_axis->origin(),
                                   y_axis->end(),    z_axis->origin(), z_axis->end()};
    const auto outline = contours->box();
    // Limits are read as min-max pairs, so axis 1 uses entries 2 and 3 for y. The dim in the error
    // text is this entry number from 0 to 5, not the axis number: 3 means the upper y limit.
    for (unsigned axis = 0; axis < 3; ++axis) {
        const unsigned lo = 2 * axis;
        const unsigned hi = lo + 1;
        const double omin = detail::box_limit(*outline, lo);
        const double omax = detail::box_limit(*outline, hi);
        const auto fail = [](unsigned d, double contour_limit, double grid_limit) {
            std::ostringstream text;
            text << "contour_to_image_stack::structure_once The contour outline exceeds the "
                    "outline of the grid to be drawn into (dim="
                 << d << ", contour limit=" << contour_limit
                 << ", grid outline limit=" << grid_limit << ")";
            throw std::out_of_range(text.str());
        };
        if (omin < grid_limits[lo] && !approx(omin, grid_limits[lo])) {
            fail(lo, omin, grid_limits[lo]);
        }
        if (omax > grid_limits[hi] && !approx(omax, grid_limits[hi])) {
            fail(hi, omax, grid_limits[hi]);
        }
    }

    std::vector<pixel> pixels;
    for (const contour& c : *contours->storage()) {
        const std::uint32_t slice = snapped_index(*z_axis, c.position);
        pixels.clear();
        // Consecutive points that snap to the same pixel are merged, since a segment between them
        // would have no length; a pixel that returns later, such as a closing point equal to the
        // first, is kept.
        for (const auto& point : c.points) {
            const pixel p(snapped_index(*x_axis, point.first),
                          snapped_index(*y_axis, point.second));
            if (pixels.empty() || pixels.back() != p) {
                pixels.push_back(p);
            }
        }
        // A contour that shrinks to one pixel has no segment for the loop below, so it is drawn as
        // a line from the pixel to itself. A contour without points sets nothing.
        if (pixels.size() == 1) {
            draw_line(grid, pixels[0], pixels[0], slice);
        }
        for (std::size_t i = 1; i < pixels.size(); ++i) {
            draw_line(grid, pixels[i - 1], pixels[i], slice);
        }
    }
    return boost::make_shared<image_stack<bool>>(grid, system);
}

void contour_to_image_stack::draw_line(const boost::shared_ptr<Grid3D<bool>>& grid, pixel first,
                                       pixel second, std::uint32_t slice) {
    std::int32_t x = boost::numeric_cast<std::int32_t>(first.first);
    std::int32_t y = boost::numeric_cast<std::int32_t>(first.second);
    const std::int32_t x2 = boost::numeric_cast<std::int32_t>(second.first);
    const std::int32_t y2 = boost::numeric_cast<std::int32_t>(second.second);
    Grid3D<bool>& g = *grid;
    const auto check = [&g](int which, std::int32_t px, std::int32_t py) {
        if (px >= g.nx || py >= g.ny) {
            std::ostringstream text;
            text << "contour_to_image_stack::draw_line Point " << which << " (" << px << "," << py
                 << ") does not lie in the grid (max extent: " << g.nx << "," << g.ny << ")";
            throw std::out_of_range(text.str());
        }
    };
    check(1, x, y);
    check(2, x2, y2);
    if (slice >= static_cast<std::uint32_t>(g.nz)) {
        std::ostringstream text;
        text << "contour_to_image_stack::draw_line Slice " << slice
             << " does not lie in the grid (max extent: " << g.nz << ")";
        throw std::out_of_range(text.str());
    }

    const std::int32_t dx = x2 - x;
    const std::int32_t dy = y2 - y;
    const std::int32_t sx = dx < 0 ? -1 : 1;
    const std::int32_t sy = dy < 0 ? -1 : 1;
    const std::int32_t adx = std::abs(dx);
    const std::int32_t ady = std::abs(dy);
    // Bresenham's method: the coordinate with the longer distance advances at every step, and e
    // decides when the other follows. Both factors are 64-bit because doubling a 32-bit length can
    // overflow.
    const std::int64_t a = 2 * std::int64_t{adx};
    const std::int64_t b = 2 * std::int64_t{ady};
    detail::set_voxel(g, x, y, slice, true);
    if (adx >= ady) {
        std::int64_t e = b - adx;
        while (x != x2) {
            // e == 0 is a tie between two pixels, resolved by direction so that both directions
            // agree. From (0,0) to (4,2), e starts at 0, y steps at once and the line passes
            // (1,1), (2,1) and (3,2); on the way back the tie waits a step and the line passes
            // (3,2), (2,1) and (1,1).
            if (e > 0 || (e == 0 && sx == 1)) {
                y += sy;
                e -= a;
            }
            x += sx;
            e += b;
            detail::set_voxel(g, x, y, slice, true);
        }
    } else {
        std::int64_t e = a - ady;
        while (y != y2) {
            if (e > 0 || (e == 0 && sy == 1)) {
                x += sx;
                e -= b;
            }
            y += sy;
            e += a;
            detail::set_voxel(g, x, y, slice, true);
        }
    }
}

}  // namespace resample3d
