#pragma once

#include <cstdint>

#include "DesktopClientResampler/transformation_matrix.h"

namespace resample3d {
namespace detail {

// For a signed axis permutation (is_arbitrary_rotation() false): the column map_axis() names
// for each row. The axis-by-axis paths of the resamplers are right only when this map is its
// own inverse (identity, reflections, one exchange); a cyclic exchange of all three axes, or
// rows naming one column twice, must take the general path.
inline bool involutive_axis_map(const transformation_matrix& t, std::uint32_t map[3]) {
    for (unsigned row = 0; row < 3; ++row) {
        map[row] = t.map_axis(row);
    }
    for (unsigned a = 0; a < 3; ++a) {
        if (map[map[a]] != a) {
            return false;
        }
    }
    return true;
}

}  // namespace detail
}  // namespace resample3d
