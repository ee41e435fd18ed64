#pragma once

#include <deque>
#include <string>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/bounding_box.h"
#include "DesktopClientResampler/contour.h"
#include "DesktopClientResampler/range.h"

namespace resample3d {

// The outlines of one region of interest with the slice axis they lie on, their extent and
// the region's density settings. After construction every contour position lies on a tick of
// axis() within 0.01 mm absolute or 0.001 relative; the axis is extended or refined for that.
class contour_stack {
public:
    contour_stack(boost::shared_ptr<std::deque<contour>> storage, boost::shared_ptr<range> axis,
                  float density, bool priority, std::string name);

    boost::shared_ptr<std::deque<contour>> storage() const { return storage_; }
    boost::shared_ptr<range> axis() const { return axis_; }
    // x and y of all points, z of all contour positions (as stored, not snapped to the axis).
    boost::shared_ptr<bounding_box> box() const { return box_; }
    float density() const { return density_; }
    bool priority() const { return priority_; }
    const std::string& name() const { return name_; }

private:
    boost::shared_ptr<std::deque<contour>> storage_;
    boost::shared_ptr<range> axis_;
    boost::shared_ptr<bounding_box> box_;
    float density_;
    bool priority_;
    std::string name_;
};

}  // namespace resample3d
