/*
 * Holds an axis as an explicit list of tick positions and finds the interval of a position by
 * binary search. The constructor establishes the strict ascending order that the search and the
 * positive interval widths depend on, and nothing changes the list afterwards. Position lookups
 * pass the bounds check first, and the nearest tick is derived from the lower tick and remainder
 * of the interval found.
 */
#include "DesktopClientResampler/range_with_irregular_spacing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "DesktopClientResampler/private/message.h"

namespace resample3d {

using detail::message;

range_with_irregular_spacing::range_with_irregular_spacing(std::vector<double> ticks)
    : ticks_(std::move(ticks)) {
    if (ticks_.size() < 2) {
        throw std::logic_error(
            "range_with_irregular_spacing: Cannot construct an axis with less than two ticks.");
    }
    // Tick indices are 32-bit throughout the library.
    if (ticks_.size() > std::numeric_limits<unsigned>::max()) {
        throw std::length_error("range_with_irregular_spacing: Too many ticks.");
    }
    for (std::size_t i = 1; i < ticks_.size(); ++i) {
        if (ticks_[i - 1] == ticks_[i]) {
            throw std::logic_error(
                "range_with_irregular_spacing: No two ticks may have the same position");
        }
        // Written so that a NaN tick counts as out of order.
        if (!(ticks_[i - 1] < ticks_[i])) {
            throw std::logic_error(
                "range_with_irregular_spacing: The position vector needs to be in ascending "
                "order");
        }
    }
}

double range_with_irregular_spacing::spacing(unsigned i) const {
    const unsigned n = number_of_intervals();
    // The constructor allows at most 0xFFFFFFFF ticks, so default_interval is never a valid
    // interval index and a call without an index ends in this error.
    if (i >= n) {
        std::string text = message(
            "range_with_irregular_spacing::spacing The index must be not be larger than or equal "
            "to the number of intervals (",
            i, " >= ", n, ")");
        if (i == default_interval) {
            text +=
                "\nIt appears that the interval index was the default argument, so spacing() was "
                "called with a regularly spaced range in mind.";
        }
        throw std::out_of_range(text);
    }
    return ticks_[i + 1] - ticks_[i];
}

double range_with_irregular_spacing::tick(unsigned i) const {
    if (i >= ticks_.size()) {
        throw std::out_of_range(
            message("range_with_irregular_spacing::tick The index must be not be larger than the "
                    "size of the internal tick vector (",
                    i, " >= ", ticks_.size(), ")"));
    }
    return ticks_[i];
}

// Both ends of the axis are accepted; the search below relies on this check to have a tick at or
// below x.
void range_with_irregular_spacing::check_argument(double x) const {
    // A NaN position fails the lower-bound test: it lies on no axis.
    if (!(x >= ticks_.front())) {
        throw std::out_of_range(
            message("range_with_irregular_spacing::check_argument position must be greater than "
                    "the lower bound of the range (position = ",
                    x, " lower bound = ", ticks_.front(), ")"));
    }
    if (x > ticks_.back()) {
        throw std::out_of_range(
            message("range_with_irregular_spacing::check_argument position must be smaller than "
                    "the upper bound of the range (position = ",
                    x, " upper bound = ", ticks_.back(), ")"));
    }
}

tick_remainder range_with_irregular_spacing::lowertickndx_spacing_remainder(double x) const {
    check_argument(x);
    // upper_bound yields the first tick above x, so a position on an inner tick belongs to the
    // interval that starts there. For ticks 0, 1, 3 and x = 1 it points at 3, and the result is
    // index 1, spacing 2, remainder 0.
    auto it = std::upper_bound(ticks_.begin(), ticks_.end(), x);
    if (it == ticks_.end()) {
        if (x != ticks_.back()) {
            throw std::runtime_error(message(
                "Tick search did not succeed, range min: ", ticks_.front(), " max: ", ticks_.back(),
                " argument: ", x, " diff to origin: ", std::fabs(ticks_.front() - x),
                " diff to end: ", std::fabs(ticks_.back() - x)));
        }
        // Nothing lies above the last tick, so x there is assigned to the last interval with a
        // remainder equal to its full width: x = 3 on ticks 0, 1, 3 gives index 1, spacing 2,
        // remainder 2.
        --it;
    }
    const auto p = static_cast<unsigned>(it - ticks_.begin());
    // p is the upper tick of the interval; at 0 the p - 1 below would wrap around.
    if (p == 0) {
        throw std::runtime_error(
            "range_with_irregular_spacing::lowertickndx_spacing_remainder Since values < front() "
            "have been filtered, the index should NOT be zero");
    }
    return {p - 1, spacing(p - 1), x - tick(p - 1)};
}

unsigned range_with_irregular_spacing::nearest_tickndx(double x) const {
    const tick_remainder r = lowertickndx_spacing_remainder(x);
    // A position exactly halfway goes to the lower tick: on ticks 0, 1, 3 the position 2 gives
    // index 1, while 2.5 gives index 2. The last tick finds itself, since its remainder is the
    // whole spacing.
    return r.remainder > r.spacing * 0.5 ? r.index + 1 : r.index;
}

}  // namespace resample3d
