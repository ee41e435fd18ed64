#pragma once

namespace resample3d {

// Where a position falls on an axis: the tick at or below it (the last interval for a position
// on the last tick), the width of the interval that starts there, and the distance from it.
struct tick_remainder {
    unsigned index;
    double spacing;
    double remainder;
};

}  // namespace resample3d
