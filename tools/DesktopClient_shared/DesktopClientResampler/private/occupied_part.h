#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/bounded_coordinate_system.h"
#include "DesktopClientResampler/patient_model.h"

namespace resample3d {
namespace detail {

// The smallest box of the calculation grid, in its indices, that holds the voxels above 0 of
// a region's occupancy; empty (hi below 0) while none is found.
struct occupied_bounds {
    std::int64_t lo[3] = {std::numeric_limits<std::int64_t>::max(),
                          std::numeric_limits<std::int64_t>::max(),
                          std::numeric_limits<std::int64_t>::max()};
    std::int64_t hi[3] = {-1, -1, -1};

    void unite(const occupied_bounds& other);
};

// For the calculation slices [first, end) of a region's occupancy block `values`, whose first
// voxel is voxel `origin` of the calculation grid: sets the values below the minimum occupancy
// to 0 (when it is above 0) and returns the bounds of those above 0. Slices outside the block
// are left out.
occupied_bounds find_occupied(Grid3D<float>& values, const std::array<std::uint32_t, 3>& origin,
                              std::uint32_t first, std::uint32_t end, float minimum_occupancy);

// The voxels above 0 that one slab of a region's occupancy found: their bounds, and a grid
// that covers exactly those bounds (none when there are no such voxels).
struct occupied_piece {
    occupied_bounds bounds;
    boost::shared_ptr<Grid3D<float>> values;
};

// The piece of a slab's occupancy output `values`, whose first voxel is voxel `origin` of the
// calculation grid, after the values below the minimum occupancy became 0 (when it is above 0).
occupied_piece trimmed_piece(Grid3D<float>& values, const std::array<std::uint32_t, 3>& origin,
                             float minimum_occupancy);

// What a patient model keeps of a region: its voxels above 0 from all its pieces, on the
// smallest box of the grid that holds them, widened by one voxel along an axis where they lie on
// one tick (a range needs two). Voxels of that box that no piece holds are 0. No voxel above 0:
// no values.
patient_model::occupancy occupied_part(const std::vector<occupied_piece>& pieces,
                                       const bounded_coordinate_system& grid);

}  // namespace detail
}  // namespace resample3d
