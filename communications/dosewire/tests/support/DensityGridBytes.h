#pragma once

// The bytes of a patient model's density grid as it travels, for the compression tests and
// benchmarks: little-endian floats, slice after slice.

#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace Tavri {

// Densities of a CT: air outside an elliptic body, soft tissue in steps of one Hounsfield
// unit with noise, a bone ring and the couch's rows below the body.
inline std::string densityGridBytes(std::size_t width, std::size_t height, std::size_t depth) {
    std::mt19937 gen(7);
    std::normal_distribution<float> noise(0.0f, 12.0f);
    std::vector<float> grid(width * height * depth);
    for (std::size_t z = 0; z < depth; ++z)
        for (std::size_t y = 0; y < height; ++y)
            for (std::size_t x = 0; x < width; ++x) {
                const double dx = (x - width / 2.0) / (0.42 * width);
                const double dy = (y - height / 2.2) / (0.3 * height);
                const double r = std::sqrt(dx * dx + dy * dy);
                float hu = -1000.0f;
                if (r < 1.0)
                    hu = (r > 0.8 && r < 0.86 ? 700.0f : 40.0f) + noise(gen);
                else if (y > 0.82 * height && y < 0.86 * height)
                    hu = -200.0f;
                const float density = 1.0f + std::round(hu) / 1000.0f;
                grid[(z * height + y) * width + x] = density < 0.0012f ? 0.0012f : density;
            }
    std::string bytes(grid.size() * sizeof(float), '\0');
    std::memcpy(&bytes[0], grid.data(), bytes.size());
    return bytes;
}

}  // namespace Tavri
