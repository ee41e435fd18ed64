/*
 * Turns a box and up to three spacings into a grid of regular axes that cover the box within a
 * tolerance. compute_bcs settles and checks the spacings, then calls mk_new_range once per axis,
 * which picks a whole number of intervals and shifts the origin to centre them on the box. Nothing
 * is stored between calls, and rejected input ends in an exception.
 */
#include "DesktopClientResampler/bounded_coordinate_system_maker.h"

#include <cmath>
#include <stdexcept>

#include <boost/make_shared.hpp>
#include <boost/math/special_functions/round.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "DesktopClientResampler/private/message.h"
#include "DesktopClientResampler/range_with_regular_spacing.h"
#include "DesktopClientResampler/tolerant_equal.h"

namespace resample3d {

using detail::message;

boost::shared_ptr<bounded_coordinate_system> bounded_coordinate_system_maker::compute_bcs(
    bounding_box box, double dx, double dy, double dz) {
    if (dx <= 0.0) {
        throw std::runtime_error(
            message("bounded_coordinate_system_maker::compute_bcs x-spacing must be greater zero, "
                    "got ",
                    dx));
    }
    // DBL_MAX stands for a spacing the caller left out. It is replaced before the checks below, so
    // dy and dz are tested with the value really used.
    if (dy == DBL_MAX) {
        dy = dx;
    }
    if (dz == DBL_MAX) {
        dz = dx;
    }
    if (dy <= 0.0) {
        throw std::runtime_error(
            message("bounded_coordinate_system_maker::compute_bcs y-spacing must be greater zero, "
                    "got ",
                    dy));
    }
    if (dz <= 0.0) {
        throw std::runtime_error(
            message("bounded_coordinate_system_maker::compute_bcs z-spacing must be greater zero, "
                    "got ",
                    dz));
    }
    const boost::shared_ptr<range> z = mk_new_range(box.min(2), box.max(2), dz);
    const boost::shared_ptr<range> y = mk_new_range(box.min(1), box.max(1), dy);
    const boost::shared_ptr<range> x = mk_new_range(box.min(0), box.max(0), dx);
    return boost::make_shared<bounded_coordinate_system>(x, y, z);
}

boost::shared_ptr<range> bounded_coordinate_system_maker::mk_new_range(double min, double max,
                                                                       double spacing) {
    const tolerant_equal near(1e-5, 0.001);
    const double q = (max - min) / spacing;
    const double rounded = boost::math::round(q);  // rounding_error for a non-finite q
    // A quotient a hair above a whole number must not gain an extra interval, so ceil applies only
    // when q is not near its rounded value. For min 0, max 10 and spacing 3, q is 3.33 and n is 4;
    // excess is then 2, so the axis runs from -1 to 11.
    const double n = near(q, rounded) ? rounded : std::ceil(q);
    double excess = n * spacing - max + min;
    // Rounding q down can leave n * spacing slightly short of the box length. Such a tiny deficit
    // is set to zero, which keeps the origin at min instead of just above it.
    if (excess < 0.0) {
        if (!near(excess, 0.0)) {
            throw std::logic_error(
                message("bounded_coordinate_system_maker::mk_new_range The length difference "
                        "must be positive, since the number of intervals comes from ceil (",
                        excess, ")"));
        }
        excess = 0.0;
    }
    const double origin = min - excess / 2.0;
    // A box of zero thickness gives q = 0 and so n = 0; it is rejected here although bounding_box
    // accepts it.
    if (n < 1.0) {
        throw std::logic_error(
            message("bounded_coordinate_system_maker::mk_new_range The number of intervals must be "
                    "greater or equal 1.0 (",
                    n, ")"));
    }
    // An interval count beyond 32 bits raises boost::numeric::positive_overflow.
    const auto r = boost::make_shared<range_with_regular_spacing>(origin, spacing,
                                                                  boost::numeric_cast<unsigned>(n));
    if (min < r->origin() && !near(min, r->origin())) {
        throw std::logic_error(
            message("bounded_coordinate_system_maker::mk_new_range The origin of the range should "
                    "lie below or at the "
                    "specified minimum (",
                    r->origin(), " > ", min, ")"));
    }
    if (max > r->end() && !near(max, r->end())) {
        throw std::logic_error(
            message("bounded_coordinate_system_maker::mk_new_range The end of the range should lie "
                    "beyond or at the "
                    "specified maximum (",
                    r->end(), " < ", max, ")"));
    }
    return r;
}

}  // namespace resample3d
