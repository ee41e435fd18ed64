#pragma once

namespace resample3d {

// Turns an interpolated sample into the output value type (for float: the nearest float).
struct cast_result {
    template <class Out>
    static Out to(double value) {
        return static_cast<Out>(value);
    }
};

}  // namespace resample3d
