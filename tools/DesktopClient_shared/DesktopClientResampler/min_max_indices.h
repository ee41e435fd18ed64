#pragma once

#include <cstdint>

namespace resample3d {

// The part of a resampler's target grid that is computed: half-open index ranges per axis.
struct min_max_indices {
    std::uint32_t x_first = 0;
    std::uint32_t x_end = 0;
    std::uint32_t y_first = 0;
    std::uint32_t y_end = 0;
    std::uint32_t z_first = 0;
    std::uint32_t z_end = 0;
    // Target indices of the output grid's first voxel: 0 for an output over the whole target.
    std::uint32_t x_origin = 0;
    std::uint32_t y_origin = 0;
    std::uint32_t z_origin = 0;
};

}  // namespace resample3d
