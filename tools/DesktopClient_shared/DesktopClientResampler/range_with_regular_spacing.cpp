/*
 * Computes the ticks of an evenly spaced axis from origin, spacing and interval count, and inverts
 * that formula to find the tick of a position. The constructor refuses values for which the
 * division by the spacing would be meaningless. Both position lookups check the bounds first and
 * then limit the computed index, so rounding in the division cannot lead past the last tick.
 */
#include "DesktopClientResampler/range_with_regular_spacing.h"

#include <cmath>
#include <stdexcept>

#include <boost/math/special_functions/round.hpp>

#include "DesktopClientResampler/private/message.h"

namespace resample3d {

using detail::message;

range_with_regular_spacing::range_with_regular_spacing(double origin, double spacing,
                                                       unsigned intervals)
    : origin_(origin), spacing_(spacing), intervals_(intervals), end_(0.0) {
    // Written so that a NaN spacing is refused as well.
    if (!(spacing > 0.0)) {
        throw std::logic_error(message(
            "range_with_regular_spacing: Cannot construct a range with spacing zero or less "
            "than zero (",
            spacing, ")"));
    }
    if (intervals == 0) {
        throw std::logic_error(
            "range_with_regular_spacing: Cannot construct a range with no intervals.");
    }
    // Must follow the checks and the setting of the other members, since tick() reads them. Using
    // tick() makes end() agree with the position of the last tick.
    end_ = tick(intervals_);
}

double range_with_regular_spacing::spacing(unsigned) const {
    return spacing_;
}

double range_with_regular_spacing::tick(unsigned i) const {
    if (i > intervals_) {
        throw std::out_of_range(message(
            "range_with_regular_spacing::tick I cant have more then interval+1 axis ticks. Got ", i,
            " > ", intervals_, "."));
    }
    // Multiplying from the origin keeps rounding errors from adding up along the axis.
    return origin_ + i * spacing_;
}

void range_with_regular_spacing::check_argument(double x) const {
    // A NaN position fails the lower-bound test: it lies on no axis.
    if (!(x >= origin_)) {
        throw std::out_of_range(
            message("range_with_regular_spacing::check_argument position must be greater than "
                    "the lower bound of the range (position = ",
                    x, " lower bound ", origin_, " diff ", origin_ - x, ")"));
    }
    if (x > end_) {
        throw std::out_of_range(
            message("range_with_regular_spacing::check_argument position must be smaller than "
                    "the upper bound of the range (position = ",
                    x, " upper bound ", end_, " diff ", x - end_, ")"));
    }
}

tick_remainder range_with_regular_spacing::lowertickndx_spacing_remainder(double x) const {
    check_argument(x);
    // With origin 10, spacing 2 and 5 intervals, x = 15 gives k = 2 and remainder 1. The end, x =
    // 20, gives k = 5 and is returned as interval 4 with remainder 2.
    const double k = std::floor((x - origin_) / spacing_);
    // x on the last tick belongs to the last interval (rounding cannot push k further than n).
    if (k >= static_cast<double>(intervals_)) {
        return {intervals_ - 1, spacing_, (x - origin_) - spacing_ * (intervals_ - 1)};
    }
    return {static_cast<unsigned>(k), spacing_, (x - origin_) - spacing_ * k};
}

unsigned range_with_regular_spacing::nearest_tickndx(double x) const {
    check_argument(x);
    const double t = (x - origin_) / spacing_;
    // A position halfway between ticks goes to the upper one: in an axis from 10 with spacing 2, x
    // = 15 gives t = 2.5 and index 3. The irregular range chooses the lower tick in that case.
    const double k = boost::math::round(t);  // halves away from zero
    if (k >= static_cast<double>(intervals_)) {
        return intervals_;
    }
    return k <= 0.0 ? 0u : static_cast<unsigned>(k);
}

}  // namespace resample3d
