#pragma once

// Small helpers the nodes share for reaching into grids, boxes and matrices.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/bounding_box.h"
#include "DesktopClientResampler/tolerant_equal.h"
#include "DesktopClientResampler/transformation_matrix.h"

namespace resample3d {
namespace detail {

inline bool close_enough(double relative, double absolute, double a, double b) {
    return tolerant_equal(relative, absolute)(a, b);
}

inline double box_limit(const bounding_box& box, unsigned i) {
    return box.limits()[i];
}

inline double element(const transformation_matrix& m, unsigned row, unsigned column) {
    return m(row, column);
}

// The affine rows of a matrix, copied once so that per-point work reads plain doubles. The
// order of the sums is the same everywhere, so every path maps a point identically.
struct affine {
    double m[12];
    explicit affine(const transformation_matrix& t) {
        for (unsigned r = 0; r < 3; ++r) {
            for (unsigned c = 0; c < 4; ++c) {
                m[4 * r + c] = t(r, c);
            }
        }
    }
    void apply(double x, double y, double z, double q[3]) const {
        q[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
        q[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
        q[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
    }
};

inline void transform_xyz(const transformation_matrix& t, double x, double y, double z,
                          double q[3]) {
    affine(t).apply(x, y, z, q);
}

// Four lines, one per row, numbers separated by a tab.
inline void write_matrix(std::ostream& out, const transformation_matrix& m) {
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            if (c > 0) {
                out << '\t';
            }
            out << m(r, c);
        }
        out << '\n';
    }
}

inline bool mask_bit(const Grid3D<bool>& g, int x, int y, int z) {
    return g.get(x, y, z);
}

inline float voxel_value(const Grid3D<float>& g, std::uint32_t x, std::uint32_t y,
                         std::uint32_t z) {
    return g.values[std::size_t{x} +
                    static_cast<std::size_t>(g.nx) * (y + static_cast<std::size_t>(g.ny) * z)];
}
inline bool voxel_value(const Grid3D<bool>& g, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return g.get(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
}

inline void set_voxel(Grid3D<float>& g, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                      float v) {
    g.values[std::size_t{x} +
             static_cast<std::size_t>(g.nx) * (y + static_cast<std::size_t>(g.ny) * z)] = v;
}
inline void set_voxel(Grid3D<bool>& g, std::uint32_t x, std::uint32_t y, std::uint32_t z, bool v) {
    g.set(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z), v);
}

// Fills a new grid, which is already all +0 (all false): filling with that again is skipped.
inline void fill_grid(Grid3D<float>& g, float v) {
    if (v != 0.0f || std::signbit(v)) {
        g.fill(v);
    }
}

// Every word all ones; the padding bits of a slice's last word stay 0.
inline void fill_grid(Grid3D<bool>& g, bool v) {
    if (!v) {
        return;
    }
    const std::size_t bits = static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.ny);
    for (auto& slice : g.slices) {
        std::fill(slice.begin(), slice.end(), ~std::uint32_t{0});
        if (bits % 32 != 0 && !slice.empty()) {
            slice.back() &= (std::uint32_t{1} << (bits % 32)) - 1;
        }
    }
}

inline std::vector<std::uint32_t> copy_slice_bits(const Grid3D<bool>& g, std::int32_t z) {
    return g.slices[static_cast<std::size_t>(z)];
}

inline bool slice_has_set_bit(const Grid3D<bool>& g, std::int32_t z) {
    for (std::uint32_t w : g.slices[static_cast<std::size_t>(z)]) {
        if (w != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace detail
}  // namespace resample3d
