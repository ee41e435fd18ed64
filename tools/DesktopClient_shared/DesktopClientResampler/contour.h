#pragma once

#include <utility>
#include <vector>

namespace resample3d {

// One planar outline of a region of interest: the plane's z position and the (x, y) points in
// the order they were read, all in mm.
struct contour {
    double position;
    std::vector<std::pair<double, double>> points;
};

}  // namespace resample3d
