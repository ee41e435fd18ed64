#pragma once

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/algorithm.h"
#include "DesktopClientResampler/bounding_box.h"
#include "DesktopClientResampler/image_stack.h"

namespace resample3d {

// The box of the voxels of the node's raw result that differ from the background, widened
// by one voxel where the grid allows, in the node's own coordinates.
template <class T>
boost::shared_ptr<bounding_box> foreground_bounding_box(
    const boost::shared_ptr<algorithm<image_stack<T>>>& node, T background);

template <class T>
boost::shared_ptr<bounding_box> content_box(
    const boost::shared_ptr<algorithm<image_stack<T>>>& node, T background) {
    return foreground_bounding_box<T>(node, background);
}

}  // namespace resample3d
