#pragma once

#include <cstdint>

namespace resample3d {

// Where a coordinate falls on one source axis: the lower tick and the fraction towards the
// next one. A fraction of -1 marks a coordinate outside the axis.
struct axis_cell {
    double fraction = -1.0;
    std::int32_t index = 0;
};

}  // namespace resample3d
