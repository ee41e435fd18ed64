#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/bounding_box.h"
#include "DesktopClientResampler/contour_stack.h"
#include "DesktopClientResampler/region_densities.h"

namespace resample3d {

using contour_node = boost::shared_ptr<algorithm<contour_stack>>;

// The image on a grid grown by whole end spacings until it covers every contour (added voxels
// 0), or the image node itself when it already does. `boxes` receives each contour's outline
// box, in order.
density_node reorientImage(density_node image, const std::vector<contour_node>& contours,
                           std::vector<boost::shared_ptr<bounding_box>>& boxes);

// One filled mask per contour node, in order, on the part of the image's grid that the
// contour's outline box covers.
std::vector<mask_node> createROImasks(const std::vector<contour_node>& contours,
                                      const density_node& image);

}  // namespace resample3d
