#pragma once

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/algorithm.h"
#include "DesktopClientResampler/bounding_box.h"
#include "DesktopClientResampler/contour_stack.h"

namespace resample3d {

// The outline box of the node's contour stack in the node's own coordinates.
boost::shared_ptr<bounding_box> contour_bounding_box(
    const boost::shared_ptr<algorithm<contour_stack>>& node);

inline boost::shared_ptr<bounding_box> outline_box(
    const boost::shared_ptr<algorithm<contour_stack>>& node) {
    return contour_bounding_box(node);
}

}  // namespace resample3d
