/*
 * Samples an image stack by taking the nearest voxel's value without interpolation. A coordinate
 * is turned into an index on each axis separately, and the voxel is read only if all three indices
 * exist; otherwise the background is returned. axis_index and voxel are also public, so a caller
 * can look up the indices of an axis once and reuse them.
 */
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/core_access.h"
#include "DesktopClientResampler/image_stack.h"
#include "DesktopClientResampler/range.h"

namespace resample3d {

// Value-preserving sampling: a point takes the value of the source voxel whose cell holds
// it, or the background outside the source.
template <class T>
class nearest_cell_lookup {
public:
    static constexpr std::int32_t outside = -1;

    // The grid and axis pointers do not own anything; stack_ keeps the image alive for them. The
    // stack is copied rather than moved because the constructor body still reads it.
    nearest_cell_lookup(boost::shared_ptr<image_stack<T>> stack, T background)
        : grid_(stack->grid().get()), stack_(stack), background_(background) {
        const auto cs = stack->coordinate_system();
        x_ = cs->x().get();
        y_ = cs->y().get();
        z_ = cs->z().get();
        x_first_ = x_->origin();
        x_last_ = x_->end();
        y_first_ = y_->origin();
        y_last_ = y_->end();
        z_first_ = z_->origin();
        z_last_ = z_->end();
    }

    // Index of coordinate c on input axis a (0 = x, 1 = y, 2 = z), or `outside`.
    std::int32_t axis_index(unsigned a, double c) const {
        switch (a) {
            case 0:
                return index_on(*x_, x_first_, x_last_, c);
            case 1:
                return index_on(*y_, y_first_, y_last_, c);
            default:
                return index_on(*z_, z_first_, z_last_, c);
        }
    }

    T operator()(double x, double y, double z) const {
        const std::int32_t i = axis_index(0, x);
        const std::int32_t j = axis_index(1, y);
        const std::int32_t k = axis_index(2, z);
        if (i == outside || j == outside || k == outside) {
            return background_;
        }
        return voxel(i, j, k);
    }

    // Indices are not checked against `outside`, so the caller has to do that first.
    T voxel(std::int32_t i, std::int32_t j, std::int32_t k) const {
        return detail::voxel_value(*grid_, i, j, k);
    }

    T background() const { return background_; }

private:
    std::int32_t index_on(const range& axis, double first, double last, double c) const {
        // A NaN passes both range comparisons below as false and would otherwise reach the tick
        // search.
        if (c != c) {
            return outside;
        }
        // The source ends at its outermost ticks, not half a cell beyond them. On ticks 0 to 9 a
        // coordinate of -0.4 is outside, while rounding noise such as -1e-12 is moved onto tick 0.
        if (c < first) {
            if (!detail::close_enough(relative_tolerance_, absolute_tolerance_, first, c)) {
                return outside;
            }
            c = first;
        }
        if (c > last) {
            if (!detail::close_enough(relative_tolerance_, absolute_tolerance_, last, c)) {
                return outside;
            }
            c = last;
        }
        return static_cast<std::int32_t>(axis.nearest_tickndx(c));
    }

    const Grid3D<T>* grid_;
    const range* x_;
    const range* y_;
    const range* z_;
    boost::shared_ptr<image_stack<T>> stack_;
    T background_;
    // The single-precision values of 1e-7 and 1e-10, widened to double.
    double relative_tolerance_ = 1.0000000116860974e-07;
    // The tolerances apply only beyond the two ends; between them the nearest tick is taken at any
    // distance.
    double absolute_tolerance_ = 1.000000013351432e-10;
    double x_first_, x_last_, y_first_, y_last_, z_first_, z_last_;
};

template <class T>
using nearest_cell_sampler = nearest_cell_lookup<T>;

}  // namespace resample3d
