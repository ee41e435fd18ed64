#pragma once

#include <cfloat>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/bounded_coordinate_system.h"
#include "DesktopClientResampler/bounding_box.h"
#include "DesktopClientResampler/range.h"

namespace resample3d {

// Builds the regular axes of a calculation grid that cover a box with given spacings, the
// surplus length split evenly on both sides of each axis.
class bounded_coordinate_system_maker {
public:
    // dy and dz default to dx.
    static boost::shared_ptr<bounded_coordinate_system> compute_bcs(bounding_box box, double dx,
                                                                    double dy = DBL_MAX,
                                                                    double dz = DBL_MAX);
    static boost::shared_ptr<range> mk_new_range(double min, double max, double spacing);
};

}  // namespace resample3d
