/*
 * Samples a volume at fractional positions by weighting the eight voxels around each one. A caller
 * first turns coordinates into cells with the locate methods and then either calls interpolate for
 * a single sample or, for a run of samples sharing y and z, calls blend_yz once and blend_x per
 * sample. Both routes must keep the same order of arithmetic, or their results would stop matching
 * exactly. Which grid pointer is set decides whether floats or mask bits are read.
 */
#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/axis_cell.h"
#include "DesktopClientResampler/core_access.h"
#include "DesktopClientResampler/image_stack.h"
#include "DesktopClientResampler/range.h"

namespace resample3d {

// Trilinear sampling of a float image or of a mask (bits read as 0.0 and 1.0). Holds plain
// pointers and the axis bounds so that the per-sample work does no reference counting.
class trilinear_interpolator {
public:
    trilinear_interpolator(boost::shared_ptr<image_stack<float>> stack, double background);
    trilinear_interpolator(boost::shared_ptr<image_stack<bool>> stack, double background);

    axis_cell locate_x(double q) const { return locate(*x_, x_first_, x_last_, q); }
    axis_cell locate_y(double q) const { return locate(*y_, y_first_, y_last_, q); }
    axis_cell locate_z(double q) const { return locate(*z_, z_first_, z_last_, q); }

    double interpolate(const axis_cell& cx, const axis_cell& cy, const axis_cell& cz) const {
        // One axis outside is enough for the background. The exact comparison works because -1.0
        // is a marker, not a computed fraction.
        if (cx.fraction == -1.0 || cy.fraction == -1.0 || cz.fraction == -1.0) {
            return background_;
        }
        // Each fraction is the weight of the upper neighbour: 0.25 takes 0.75 of the lower voxel
        // and 0.25 of the upper. The upper voxel is read even at fraction 0, so index + 1 must
        // exist on each axis.
        const double a = cx.fraction;
        const double b = cy.fraction;
        const double c = cz.fraction;
        const std::int32_t i = cx.index;
        const std::int32_t j = cy.index;
        const std::int32_t k = cz.index;
        // z first, then y, then x: the order fixes the rounding of the result.
        const double w00 = value(i, j, k) * (1 - c) + value(i, j, k + 1) * c;
        const double w01 = value(i, j + 1, k) * (1 - c) + value(i, j + 1, k + 1) * c;
        const double w10 = value(i + 1, j, k) * (1 - c) + value(i + 1, j, k + 1) * c;
        const double w11 = value(i + 1, j + 1, k) * (1 - c) + value(i + 1, j + 1, k + 1) * c;
        const double u0 = w00 * (1 - b) + w01 * b;
        const double u1 = w10 * (1 - b) + w11 * b;
        return u0 * (1 - a) + u1 * a;
    }

    // The z- and y-part of interpolate() for every source x index in [x_first, x_last]: the
    // same arithmetic, so that blend_x() over these values equals interpolate() bit for bit.
    // Both cells must be inside their axes.
    void blend_yz(const axis_cell& cy, const axis_cell& cz, std::int32_t x_first,
                  std::int32_t x_last, double* u) const {
        // Unlike interpolate, nothing here tests for the -1.0 marker, so the caller has to sort
        // out such cells first.
        const double b = cy.fraction;
        const double c = cz.fraction;
        const std::int32_t j = cy.index;
        const std::int32_t k = cz.index;
        if (float_grid_ != nullptr) {
            const float* v = float_grid_->values;
            // In these row offsets the first digit steps y and the second steps z. With nx 4, ny
            // 3, j 1 and k 2 they are 28, 32 (next row), 40 (next slice) and 44.
            const std::size_t r00 = nx_ * (j + ny_ * static_cast<std::size_t>(k));
            const std::size_t r10 = r00 + nx_;
            const std::size_t r01 = r00 + nx_ * ny_;
            const std::size_t r11 = r01 + nx_;
            for (std::int32_t x = x_first; x <= x_last; ++x) {
                const double w0 = double{v[r00 + x]} * (1 - c) + double{v[r01 + x]} * c;
                const double w1 = double{v[r10 + x]} * (1 - c) + double{v[r11 + x]} * c;
                // Output starts at u[0] whatever x_first is, so u needs room for x_last - x_first
                // + 1 values.
                u[x - x_first] = w0 * (1 - b) + w1 * b;
            }
            return;
        }
        const std::uint32_t* s0 = bool_grid_->slices[static_cast<std::size_t>(k)].data();
        const std::uint32_t* s1 = bool_grid_->slices[static_cast<std::size_t>(k) + 1].data();
        // Mask rows follow each other without padding inside a slice, so a row may start in the
        // middle of a word. With nx 10, row 3 and x 7 the bit number is 37, which is bit 5 of word
        // 1.
        const std::size_t row0 = static_cast<std::size_t>(bool_grid_->nx) * j;
        const std::size_t row1 = row0 + static_cast<std::size_t>(bool_grid_->nx);
        const auto bit = [](const std::uint32_t* words, std::size_t b) {
            return ((words[b / 32] >> (b % 32)) & 1u) ? 1.0 : 0.0;
        };
        for (std::int32_t x = x_first; x <= x_last; ++x) {
            const double w0 = bit(s0, row0 + x) * (1 - c) + bit(s1, row0 + x) * c;
            const double w1 = bit(s0, row1 + x) * (1 - c) + bit(s1, row1 + x) * c;
            u[x - x_first] = w0 * (1 - b) + w1 * b;
        }
    }

    // u must point at the entry for the cell's x index, and the entry after it must have been
    // filled too.
    static double blend_x(const double* u, double a) { return u[0] * (1 - a) + u[1] * a; }

    double background() const { return background_; }

private:
    axis_cell locate(const range& axis, double first, double last, double q) const;

    double value(std::int32_t x, std::int32_t y, std::int32_t z) const {
        if (float_grid_ != nullptr) {
            return float_grid_
                ->values[static_cast<std::size_t>(x) +
                         nx_ * (static_cast<std::size_t>(y) + ny_ * static_cast<std::size_t>(z))];
        }
        return detail::mask_bit(*bool_grid_, x, y, z) ? 1.0 : 0.0;
    }

    // Each constructor sets just one of these two pointers; the null one selects the branch in
    // value and blend_yz.
    const Grid3D<float>* float_grid_ = nullptr;
    const Grid3D<bool>* bool_grid_ = nullptr;
    const range* x_;
    const range* y_;
    const range* z_;
    // Keeps the stack alive for the plain pointers above; the element type is erased because only
    // ownership matters here.
    boost::shared_ptr<const void> stack_;
    double background_;
    double relative_tolerance_ = 1e-7;
    double absolute_tolerance_ = 1e-10;
    double x_first_, x_last_, y_first_, y_last_, z_first_, z_last_;
    std::size_t nx_ = 0;
    std::size_t ny_ = 0;
};

}  // namespace resample3d
