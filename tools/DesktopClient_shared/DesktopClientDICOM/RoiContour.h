#pragma once

#include <utility>
#include <vector>

// One planar contour of a region of interest, in patient coordinates (mm). The polygon is
// stored closed: a contour of n vertices holds n + 1 points, the last equal to the first.
struct RoiContour {
    std::vector<std::pair<double, double>> points;
    // The plane of the contour: the z of its first vertex.
    double z = 0.0;
};
