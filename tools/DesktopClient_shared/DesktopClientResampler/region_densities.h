#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/algorithm.h"
#include "DesktopClientResampler/image_stack.h"

namespace resample3d {

using density_node = boost::shared_ptr<algorithm<image_stack<float>>>;
using mask_node = boost::shared_ptr<algorithm<image_stack<bool>>>;

// Writes the density setting of every region that has one (0 or more) into the image, in an
// order that puts contained regions after their containers and priority regions last.
// Entries of `masks` of written regions are replaced by their slice-aligned versions.
density_node setROIdensities(std::vector<mask_node>& masks, const std::vector<float>& densities,
                             const std::vector<bool>& priorities,
                             const std::vector<std::string>& names, density_node image);

// Whether mask a counts as lying inside mask b, judged from voxel counts on matched ticks.
bool isContainedIn(const mask_node& a, const mask_node& b, const std::string& name_a,
                   const std::string& name_b);

// The mask resampled onto the image's slices within the mask's extent; the mask itself when
// its slices already coincide with the image's.
mask_node alignMaskSlices(const mask_node& mask, const density_node& image);

}  // namespace resample3d
