/*
 * Holds the three axes of a grid as shared pointers and gives them out singly or by index; the
 * constructor moves the pointers in without checking them for null.
 */
#include "DesktopClientResampler/bounded_coordinate_system.h"

#include <stdexcept>
#include <utility>

#include "DesktopClientResampler/private/message.h"

namespace resample3d {

bounded_coordinate_system::bounded_coordinate_system(boost::shared_ptr<range> x,
                                                     boost::shared_ptr<range> y,
                                                     boost::shared_ptr<range> z)
    : x_(std::move(x)), y_(std::move(y)), z_(std::move(z)) {}

// Lets callers loop over dimensions; because d is unsigned, a negative index converts to a large
// value and ends in the throw.
boost::shared_ptr<range> bounded_coordinate_system::axis(unsigned d) const {
    switch (d) {
        case 0:
            return x_;
        case 1:
            return y_;
        case 2:
            return z_;
        default:
            throw std::out_of_range(detail::message("bounded_coordinate_system::axis No axis ", d,
                                                    ", expected 0 to 2"));
    }
}

}  // namespace resample3d
