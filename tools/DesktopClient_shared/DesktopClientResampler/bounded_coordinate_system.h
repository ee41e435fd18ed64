#pragma once

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/range.h"

namespace resample3d {

// The x, y and z axes of a voxel grid: voxel (i, j, k) is centred at
// (x()->tick(i), y()->tick(j), z()->tick(k)). Never modified after construction.
class bounded_coordinate_system {
public:
    bounded_coordinate_system(boost::shared_ptr<range> x, boost::shared_ptr<range> y,
                              boost::shared_ptr<range> z);

    boost::shared_ptr<range> x() const { return x_; }
    boost::shared_ptr<range> y() const { return y_; }
    boost::shared_ptr<range> z() const { return z_; }
    // Axis d: 0 = x, 1 = y, 2 = z; std::out_of_range otherwise.
    boost::shared_ptr<range> axis(unsigned d) const;

private:
    boost::shared_ptr<range> x_;
    boost::shared_ptr<range> y_;
    boost::shared_ptr<range> z_;
};

}  // namespace resample3d
