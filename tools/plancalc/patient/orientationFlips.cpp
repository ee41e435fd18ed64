/*
 * Reorders voxels between image axis order and the axis order of a patient position, and derives
 * where the calculation grid starts in each. The cube functions and the grid corner share one
 * table of reversed axes, so voxels and corner agree for the same code. The in-place image flip
 * works slice by slice with an orientation code of its own, which must not be mixed up with the
 * patient position.
 */
#include "plancalc/patient/orientationFlips.h"

#include <stdexcept>
#include <string>
#include <utility>

#include <boost/make_shared.hpp>

namespace {

// Which axes a patient-position code reverses.
struct Reversal {
    bool x, y, z;
};

// Codes 1 to 3 each reverse two axes, which amounts to a half turn about the third and keeps left
// and right from being mirrored. Any other code reverses nothing.
Reversal reversalOf(int patientPosition) {
    switch (patientPosition) {
        case 1:
            return {true, true, false};
        case 2:
            return {true, false, true};
        case 3:
            return {false, true, true};
        default:
            return {false, false, false};
    }
}

}  // namespace

void flipImageInPlace(Grid3D<float>& grid, int orientation) {
    const int nx = grid.nx;
    const int ny = grid.ny;
    for (int z = 0; z < grid.nz; ++z) {
        float** rows = grid.slices[z];
        switch (orientation) {
            case 1: {
                // 180 degrees: value (y, x) to (ny - 1 - y, nx - 1 - x); the slice is one block.
                float* first = rows[0];
                float* last = rows[0] + static_cast<std::size_t>(nx) * ny - 1;
                // The pointers meet in the middle, so each pair is swapped once and the centre
                // value of an odd-sized slice stays put.
                while (first < last) {
                    std::swap(*first++, *last--);
                }
                break;
            }
            case 2:
                for (int y = 0; y < ny; ++y) {
                    // Stopping at half the row matters: going on to nx would swap every pair back.
                    // With nx = 5, columns 0 and 1 trade with 4 and 3, and column 2 stays.
                    for (int x = 0; x < nx / 2; ++x) {
                        std::swap(rows[y][x], rows[y][nx - 1 - x]);
                    }
                }
                break;
            case 3:
                for (int y = 0; y < ny / 2; ++y) {
                    std::swap_ranges(rows[y], rows[y] + nx, rows[ny - 1 - y]);
                }
                break;
            default:
                // Leaves the whole function, not just the switch, since an unlisted orientation
                // changes no slice.
                return;
        }
    }
}

boost::shared_ptr<Tavri::CubicArray<float>> gridToCubicArray(const Grid3D<float>& grid,
                                                             int patientPosition) {
    const std::size_t nx = static_cast<std::size_t>(grid.nx);
    const std::size_t ny = static_cast<std::size_t>(grid.ny);
    const std::size_t nz = static_cast<std::size_t>(grid.nz);
    auto cube = boost::make_shared<Tavri::CubicArray<float>>(nx, ny, nz, 0.0f);
    const Reversal r = reversalOf(patientPosition);
    // Advances once per voxel with x fastest, then y, then z, so the loop nesting must match the
    // order of the grid's values. Only the target index is reversed: for code 2 with nx = 4 and nz
    // = 3, voxel (0, y, 0) lands at (3, y, 2).
    const float* v = grid.values;
    for (std::size_t z = 0; z < nz; ++z) {
        const std::size_t k = r.z ? nz - 1 - z : z;
        for (std::size_t y = 0; y < ny; ++y) {
            const std::size_t j = r.y ? ny - 1 - y : y;
            for (std::size_t x = 0; x < nx; ++x, ++v) {
                (*cube)(r.x ? nx - 1 - x : x, j, k) = *v;
            }
        }
    }
    return cube;
}

boost::shared_ptr<Tavri::CubicArray<float>> flipCubicArray(const Tavri::CubicArray<float>& cube,
                                                           int patientPosition) {
    // Reversing an axis twice restores it, so the same code also undoes the reordering done by
    // gridToCubicArray.
    const Reversal r = reversalOf(patientPosition);
    if (!r.x && !r.y && !r.z) {
        return boost::make_shared<Tavri::CubicArray<float>>(cube);
    }
    const std::size_t w = cube.width();
    const std::size_t h = cube.height();
    const std::size_t d = cube.depth();
    auto flipped = boost::make_shared<Tavri::CubicArray<float>>(w, h, d, 0.0f);
    for (std::size_t z = 0; z < d; ++z) {
        const std::size_t k = r.z ? d - 1 - z : z;
        for (std::size_t y = 0; y < h; ++y) {
            const std::size_t j = r.y ? h - 1 - y : y;
            for (std::size_t x = 0; x < w; ++x) {
                (*flipped)(r.x ? w - 1 - x : x, j, k) = cube(x, y, z);
            }
        }
    }
    return flipped;
}

boost::shared_ptr<std::array<double, 3>> calculationGridFirstVoxel(const resample3d::range& x,
                                                                   const resample3d::range& y,
                                                                   const resample3d::range& z) {
    return boost::make_shared<std::array<double, 3>>(
        std::array<double, 3>{x.origin(), y.origin(), z.origin()});
}

boost::shared_ptr<std::array<double, 3>> calculationGridCorner(const resample3d::range& x,
                                                               const resample3d::range& y,
                                                               const resample3d::range& z,
                                                               int patientPosition) {
    // Checked here because reversalOf would quietly treat an unknown code as 0.
    if (patientPosition < 0 || patientPosition > 3) {
        throw std::invalid_argument("calculationGridCorner: patient position code " +
                                    std::to_string(patientPosition) + " is not one of 0 to 3");
    }
    const Reversal r = reversalOf(patientPosition);
    const double sx = x.spacing(0);
    const double sy = y.spacing(0);
    const double nx = x.number_of_ticks();
    const double ny = y.number_of_ticks();
    const double sz0 = z.spacing(0);
    // The z axis takes its half voxel from the first or the last interval, whichever borders the
    // corner, so the two spacings may differ; x and y rely on their first spacing throughout.
    const double szl = z.spacing(z.number_of_intervals() - 1);
    // The corner is the outer edge of the first voxel, half a spacing before its centre. A
    // reversed axis starts at the far edge with its sign changed: origin 10, spacing 2 and 5 ticks
    // give 10 - 1 = 9 unreversed, and -(10 + 2 * 4.5) = -19 reversed.
    return boost::make_shared<std::array<double, 3>>(
        std::array<double, 3>{r.x ? -(x.origin() + sx * (nx - 0.5)) : x.origin() - sx / 2,
                              r.y ? -(y.origin() + sy * (ny - 0.5)) : y.origin() - sy / 2,
                              r.z ? -(z.end() + szl / 2) : z.origin() - sz0 / 2});
}
