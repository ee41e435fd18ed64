/*
 * Computes one target voxel at a time, favouring plainness over speed: the offsets of whole axes
 * are rebuilt for each call. Offsets around the voxel centre are added to its ticks, the positions
 * are taken through the matrix into the source, and the interpolated values are averaged.
 */
#pragma once

// The trilinear resampler's general path written out directly: every sub-sample goes through
// the full matrix. Used as the reference the node's paths must match bit for bit.

#include <vector>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/bounded_coordinate_system.h"
#include "DesktopClientResampler/image_stack.h"
#include "DesktopClientResampler/supersampling_tick_generator.h"
#include "DesktopClientResampler/transformation_matrix.h"
#include "DesktopClientResampler/trilinear_interpolator.h"

namespace resample3d {
namespace testing {

// One offset list per tick. The outer ticks lack a neighbour and pass 0.0 for that side: ticks 0,
// 3, 9 with n=2 give {1, 0}, {-1, 2, 0} and {-2, 0}. Lists can therefore differ in length.
inline std::vector<std::vector<double>> offsets_of(const range& axis, std::uint32_t n) {
    std::vector<std::vector<double>> result;
    const std::uint32_t intervals = axis.number_of_intervals();
    for (std::uint32_t i = 0; i <= intervals; ++i) {
        result.push_back(supersampling_tick_generator(n, i > 0 ? axis.spacing(i - 1) : 0.0,
                                                      i < intervals ? axis.spacing(i) : 0.0));
    }
    return result;
}

// Mean of the sub-samples of voxel (i, j, k) of `target`, source seen through `t`.
template <class In>
double reference_voxel(const boost::shared_ptr<image_stack<In>>& source,
                       const transformation_matrix& t, const bounded_coordinate_system& target,
                       std::uint32_t n, double background, std::uint32_t i, std::uint32_t j,
                       std::uint32_t k) {
    const trilinear_interpolator sampler(source, background);
    const auto ox = offsets_of(*target.x(), n)[i];
    const auto oy = offsets_of(*target.y(), n)[j];
    const auto oz = offsets_of(*target.z(), n)[k];
    // The upper three rows, row by row, so m[3], m[7] and m[11] are the translations.
    double m[12];
    for (unsigned r = 0; r < 3; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            m[4 * r + c] = t(r, c);
        }
    }
    double sum = 0;
    // Floating-point sums depend on order, so a bit-for-bit match needs this nesting, with x
    // innermost, and the terms below added as written.
    for (double dz : oz) {
        for (double dy : oy) {
            for (double dx : ox) {
                const double x = target.x()->tick(i) + dx;
                const double y = target.y()->tick(j) + dy;
                const double z = target.z()->tick(k) + dz;
                const double qx = m[0] * x + m[1] * y + m[2] * z + m[3];
                const double qy = m[4] * x + m[5] * y + m[6] * z + m[7];
                const double qz = m[8] * x + m[9] * y + m[10] * z + m[11];
                sum += sampler.interpolate(sampler.locate_x(qx), sampler.locate_y(qy),
                                           sampler.locate_z(qz));
            }
        }
    }
    // The divisor is the actual number of sub-samples, smaller at the edges: 3 * 3 * 3 = 27 inside
    // for n=2, but 2 * 3 * 3 = 18 at the first x tick.
    return sum / static_cast<double>(static_cast<std::uint32_t>(ox.size() * oy.size() * oz.size()));
}

}  // namespace testing
}  // namespace resample3d
