#pragma once

#include <utility>
#include <vector>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/region_densities.h"

namespace resample3d {

// Slice by slice, the material below threshold t that surrounds the body becomes 0; t <= 0
// returns the image node itself.
density_node applyExternalDensityThreshold(density_node image, float t);

// Sets to 0 the 4-connected region of voxels with 0 < v < t in slice z that holds (x, y).
void clearLowDensityRegion(Grid3D<float>& grid, int x, int y, int z, float t,
                           std::vector<std::pair<int, int>>& stack);

// Every density outside the union of the masks becomes 0; `volume` receives the volume in cm³
// of the cleared voxels denser than 0.5 g/cm³. Entries of `masks` are replaced by their
// slice-aligned versions.
density_node applyROIoutline(std::vector<mask_node>& masks, density_node image, float& volume);

}  // namespace resample3d
