/*
 * Validates a set of contours and adapts the slice axis so that the contours have ticks to lie on,
 * then measures their extent. Null pointers and empty storage are rejected first, since the later
 * steps dereference both pointers and need at least one position. The axis pass takes the contours
 * in storage order, each working on the axis as its predecessors left it. The extent pass reads
 * the stored positions again, so snapping a position for the tick search leaves no trace in the
 * box.
 */
#include "DesktopClientResampler/contour_stack.h"

#include <cfloat>
#include <stdexcept>
#include <utility>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/range_functions.h"
#include "DesktopClientResampler/tolerant_equal.h"

namespace resample3d {

contour_stack::contour_stack(boost::shared_ptr<std::deque<contour>> storage,
                             boost::shared_ptr<range> axis, float density, bool priority,
                             std::string name)
    : storage_(std::move(storage)),
      axis_(std::move(axis)),
      density_(density),
      priority_(priority),
      name_(std::move(name)) {
    if (!storage_) {
        throw std::runtime_error("contour_stack [2]: Storage pointer was null");
    }
    if (!axis_) {
        throw std::runtime_error("contour_stack [2]: Axis pointer was null");
    }
    if (storage_->empty()) {
        throw std::runtime_error(
            "contour_stack [2]: Cannot construct a contour stack without contours");
    }

    const tolerant_equal on_tick(0.001, 0.01);
    for (const contour& c : *storage_) {
        double z = c.position;
        // extend_range rounds a count within its tolerance of a whole number down, which can
        // leave z a hair outside the extended axis: snap it on again instead of failing.
        if (z < axis_->origin()) {
            if (!on_tick(z, axis_->origin())) {
                axis_ = extend_range(z, axis_);
            }
            if (z < axis_->origin() && on_tick(z, axis_->origin())) {
                z = axis_->origin();
            }
        }
        if (z > axis_->end()) {
            if (!on_tick(z, axis_->end())) {
                axis_ = extend_range(z, axis_);
            }
            if (z > axis_->end() && on_tick(z, axis_->end())) {
                z = axis_->end();
            }
        }
        // A position between ticks refines the axis: with ticks at 0, 3 and 6 and a contour at z =
        // 4, the nearest tick is 1 mm away, outside both tolerances, so a tick at 4 is inserted.
        const unsigned k = axis_->nearest_tickndx(z);
        if (!on_tick(axis_->tick(k), z)) {
            axis_ = insert_tick_into_range(z, axis_);
        }
    }

    // The limits start inverted so that the first value read replaces both ends.
    double xmin = DBL_MAX, ymin = DBL_MAX, zmin = DBL_MAX;
    double xmax = -DBL_MAX, ymax = -DBL_MAX, zmax = -DBL_MAX;
    for (const contour& c : *storage_) {
        if (c.position < zmin) {
            zmin = c.position;
        }
        if (c.position > zmax) {
            zmax = c.position;
        }
        for (const auto& p : c.points) {
            if (p.first < xmin) {
                xmin = p.first;
            }
            if (p.first > xmax) {
                xmax = p.first;
            }
            if (p.second < ymin) {
                ymin = p.second;
            }
            if (p.second > ymax) {
                ymax = p.second;
            }
        }
    }
    box_ = boost::make_shared<bounding_box>(xmin, xmax, ymin, ymax, zmin, zmax);
}

}  // namespace resample3d
