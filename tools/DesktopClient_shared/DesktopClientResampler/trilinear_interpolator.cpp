/*
 * Prepares a float image or a mask for sampling and turns a position along one axis into a cell,
 * that is a lower index and a fraction. The constructors cache grid, axes and bounds, and locate
 * relies on those bounds for each query.
 */
#include "DesktopClientResampler/trilinear_interpolator.h"

#include <cmath>

#include "DesktopClientResampler/bounded_coordinate_system.h"

namespace resample3d {

namespace {

template <class Stack>
void read_axes(const Stack& stack, const range*& x, const range*& y, const range*& z) {
    const auto cs = stack.coordinate_system();
    x = cs->x().get();
    y = cs->y().get();
    z = cs->z().get();
}

}  // namespace

trilinear_interpolator::trilinear_interpolator(boost::shared_ptr<image_stack<float>> stack,
                                               double background)
    : float_grid_(stack->grid().get()), stack_(stack), background_(background) {
    read_axes(*stack, x_, y_, z_);
    nx_ = static_cast<std::size_t>(float_grid_->nx);
    ny_ = static_cast<std::size_t>(float_grid_->ny);
    x_first_ = x_->origin();
    x_last_ = x_->end();
    y_first_ = y_->origin();
    y_last_ = y_->end();
    z_first_ = z_->origin();
    z_last_ = z_->end();
}

trilinear_interpolator::trilinear_interpolator(boost::shared_ptr<image_stack<bool>> stack,
                                               double background)
    : bool_grid_(stack->grid().get()), stack_(stack), background_(background) {
    // nx_ and ny_ keep their zero here, because mask reads take the row length from the bool grid
    // itself.
    read_axes(*stack, x_, y_, z_);
    x_first_ = x_->origin();
    x_last_ = x_->end();
    y_first_ = y_->origin();
    y_last_ = y_->end();
    z_first_ = z_->origin();
    z_last_ = z_->end();
}

axis_cell trilinear_interpolator::locate(const range& axis, double first, double last,
                                         double q) const {
    axis_cell cell;
    // NaN fails both bound comparisons below and would otherwise reach the axis lookup.
    if (std::isnan(q)) {
        return cell;
    }
    // A position just outside, within tolerance, is moved onto the bound; one further out gets the
    // default cell.
    if (q < first) {
        if (!detail::close_enough(relative_tolerance_, absolute_tolerance_, first, q)) {
            return cell;
        }
        q = first;
    }
    if (q > last) {
        if (!detail::close_enough(relative_tolerance_, absolute_tolerance_, last, q)) {
            return cell;
        }
        q = last;
    }
    const auto r = axis.lowertickndx_spacing_remainder(q);
    // With spacing 2 and remainder 0.5 the fraction is 0.25.
    cell.fraction = r.remainder / r.spacing;
    cell.index = static_cast<std::int32_t>(r.index);
    return cell;
}

}  // namespace resample3d
