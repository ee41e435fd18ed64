/*
 * Computes offsets by cutting the half voxel on either side of the tick into steps of equal width
 * and taking their centres, from the outer edge inwards. The result is not sorted: left offsets
 * come first, then right ones, then the tick itself where the count calls for it.
 */
#include "DesktopClientResampler/supersampling_tick_generator.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace resample3d {

std::vector<double> supersampling_tick_generator(std::uint32_t n, double left, double right) {
    if (left < 0) {
        std::ostringstream text;
        text << "supersampling_tick_generator: distance to the left must be greater than zero, got "
             << left;
        throw std::runtime_error(text.str());
    }
    if (right < 0) {
        std::ostringstream text;
        text << "supersampling_tick_generator: distance to the right must be greater than zero, "
                "got "
             << right;
        throw std::runtime_error(text.str());
    }
    const double hl = -left / 2;
    const double hr = right / 2;
    const unsigned sides = (hl != 0 ? 1u : 0u) + (hr != 0 ? 1u : 0u);
    if (sides == 0) {
        throw std::runtime_error(
            "supersampling_tick_generator: supersampling cannot be used if the tick mark is not "
            "surrounded by spaces, all sides were zero");
    }
    // For n = 3 and distances of 2, g = 2 and h = 2 give -0.75, -0.25, 0.75, 0.25. For n = 2, g =
    // 1.5 and h = 1 give -2/3, 2/3 and a final 0.
    const double g = (static_cast<double>(n) + 1) / 2;
    const std::uint32_t h = static_cast<std::uint32_t>(std::floor(g));
    const bool odd = (n % 2) == 1;
    const std::size_t count = (odd && sides == 2) ? 2 * std::size_t{h} : sides * std::size_t{h} + 1;

    std::vector<double> offsets;
    offsets.reserve(count);
    if (hl != 0) {
        for (std::uint32_t i = 0; i < h; ++i) {
            offsets.push_back(hl * (1 - (i + 0.5) / g));
        }
    }
    if (hr != 0) {
        for (std::uint32_t j = 0; j < h; ++j) {
            offsets.push_back(hr * (1 - (j + 0.5) / g));
        }
    }
    // Also reached at the end of an axis, and for n = 0, where it is the only offset.
    if (offsets.size() < count) {
        offsets.push_back(0.0);
    }
    return offsets;
}

}  // namespace resample3d
