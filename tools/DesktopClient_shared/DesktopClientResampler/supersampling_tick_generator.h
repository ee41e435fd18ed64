#pragma once

#include <cstdint>
#include <vector>

namespace resample3d {

// Offsets (mm) of the sub-samples around one tick, given the distances to its left and right
// neighbours (0 where the tick ends the axis). An interior tick gets n + 1 sub-samples at the
// centres of n + 1 equal parts of its voxel.
std::vector<double> supersampling_tick_generator(std::uint32_t n, double left, double right);

}  // namespace resample3d
