#pragma once

#include <array>
#include <cstdint>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/bounded_coordinate_system.h"
#include "DesktopClientResampler/patient_model.h"

namespace resample3d {
namespace detail {

// What a patient model keeps of one region's occupancy block `values`, whose first voxel is
// voxel `origin` of the calculation grid: first the values below the minimum occupancy become
// 0 (when it is above 0), then the voxels above 0 are copied onto the smallest box of the grid
// that holds them, widened by one voxel along an axis where they lie on one tick (a range
// needs two). Voxels of the box beyond the block are 0. No voxel above 0: no values.
patient_model::occupancy occupied_part(Grid3D<float>& values,
                                       const std::array<std::uint32_t, 3>& origin,
                                       const bounded_coordinate_system& grid,
                                       float minimum_occupancy);

}  // namespace detail
}  // namespace resample3d
