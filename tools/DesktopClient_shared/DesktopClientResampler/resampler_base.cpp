/*
 * Works out which part of a target grid an input image can reach, and creates output images to
 * match. input_box() gives the input's extent in target coordinates, and computed_indices() turns
 * it into an index range per axis by testing the ticks against that box. The bound_indices
 * functions pair those ranges with a new output, which covers either the whole target or just the
 * reachable box. For the boxed form, boxed_ranges() fixes the output's extent, and the origins
 * stored in the indices link its voxels to the target's.
 */
#include "DesktopClientResampler/resampler_base.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/bounding_box_transformer.h"
#include "DesktopClientResampler/core_access.h"
#include "DesktopClientResampler/foreground_bounding_box.h"
#include "DesktopClientResampler/range_functions.h"

namespace resample3d {

namespace {

// Both ends belong to the interval, and a point slightly beyond an end still counts if the
// tolerance calls it equal, so rounding does not drop a tick that lies on the border.
bool inside(const tolerant_equal& near, double p, double lo, double hi) {
    return (lo <= p || near(p, lo)) && (p <= hi || near(p, hi));
}

// The tolerances come from the box itself, and a point has to pass on all three axes.
bool inside(const bounding_box& box, const double p[3]) {
    const tolerant_equal near(box.relative_tolerance(), box.absolute_tolerance());
    return inside(near, p[0], box.min(0), box.max(0)) &&
           inside(near, p[1], box.min(1), box.max(1)) && inside(near, p[2], box.min(2), box.max(2));
}

// Grid extents are passed as int, so a tick count above the int maximum throws here instead of
// turning negative in the cast.
int checked_extent(std::uint32_t ticks) {
    if (ticks > static_cast<std::uint32_t>(std::numeric_limits<int>::max())) {
        throw std::runtime_error("resampler_base::bound_indices The target grid is too large");
    }
    return static_cast<int>(ticks);
}

// The pointer argument only selects the overload by output type. Its value is not read, so callers
// pass a typed null.
boost::shared_ptr<Grid3D<float>> unfilled_grid(int nx, int ny, int nz, const float*) {
    return boost::make_shared<Grid3D<float>>(nx, ny, nz, Grid3D<float>::unfilled);
}

boost::shared_ptr<Grid3D<bool>> unfilled_grid(int nx, int ny, int nz, const bool*) {
    return boost::make_shared<Grid3D<bool>>(nx, ny, nz);
}

}  // namespace

template <class In, class Out>
bounding_box resampler_base<In, Out>::input_box(
    const boost::shared_ptr<bounded_coordinate_system>& target) const {
    const transformation_matrix t = input->transformation();
    double limits[6];
    // An arbitrary rotation takes its limits from content_box(), which is given the background.
    // Any other map uses the ends of the raw grid's axes and transforms that box.
    if (t.is_arbitrary_rotation()) {
        const auto box = content_box<In>(input, background);
        for (unsigned d = 0; d < 6; ++d) {
            limits[d] = detail::box_limit(*box, d);
        }
    } else {
        const auto cs = input->raw_result()->coordinate_system();
        const bounding_box raw(cs->x()->origin(), cs->x()->end(), cs->y()->origin(), cs->y()->end(),
                               cs->z()->origin(), cs->z()->end());
        const bounding_box mapped = bounding_box_transformer(t).transform(raw);
        for (unsigned d = 0; d < 6; ++d) {
            limits[d] = detail::box_limit(mapped, d);
        }
    }
    const boost::shared_ptr<range> axes[3] = {target->x(), target->y(), target->z()};
    for (unsigned d = 0; d < 6; ++d) {
        const range& axis = *axes[d / 2];
        // A limit beyond the target axis has no target interval around it to take a spacing from,
        // so it stays as it is.
        if (limits[d] >= axis.origin() && limits[d] <= axis.end()) {
            // Lower limits sit at even d and move down, upper limits at odd d and move up. With a
            // spacing of 1, limits of 3 and 5 become 2.5 and 5.5.
            const double half = axis.lowertickndx_spacing_remainder(limits[d]).spacing / 2;
            limits[d] += (d % 2 == 0) ? -half : half;
        }
    }
    return bounding_box(limits[0], limits[1], limits[2], limits[3], limits[4], limits[5]);
}

template <class In, class Out>
typename resampler_base<In, Out>::state_type resampler_base<In, Out>::bound_indices(
    const boost::shared_ptr<bounded_coordinate_system>& target, Out fill) const {
    auto grid = boost::make_shared<Grid3D<Out>>(checked_extent(target->x()->number_of_ticks()),
                                                checked_extent(target->y()->number_of_ticks()),
                                                checked_extent(target->z()->number_of_ticks()));
    // The whole grid is filled up front because workers write only the computed ranges, and the
    // remaining voxels must already hold the fill value.
    detail::fill_grid(*grid, fill);
    return bound_indices_of(boost::make_shared<image_stack<Out>>(grid, target));
}

template <class In, class Out>
typename resampler_base<In, Out>::state_type resampler_base<In, Out>::bound_indices_unfilled(
    const boost::shared_ptr<bounded_coordinate_system>& target) const {
    const auto grid = unfilled_grid(checked_extent(target->x()->number_of_ticks()),
                                    checked_extent(target->y()->number_of_ticks()),
                                    checked_extent(target->z()->number_of_ticks()),
                                    static_cast<const Out*>(nullptr));
    return bound_indices_of(boost::make_shared<image_stack<Out>>(grid, target));
}

namespace {

// The index range [first, end) along each target axis of an output that covers the computed
// indices: the whole axis where they cover it or it has fewer than two ticks, else widened to
// two ticks where they hold one. `whole` tells where the output keeps the target's own axis.
void boxed_ranges(const bounded_coordinate_system& target, const min_max_indices& indices,
                  std::uint32_t first[3], std::uint32_t end[3], bool whole[3]) {
    const std::uint32_t computed[3][2] = {{indices.x_first, indices.x_end},
                                          {indices.y_first, indices.y_end},
                                          {indices.z_first, indices.z_end}};
    for (unsigned d = 0; d < 3; ++d) {
        const std::uint32_t ticks = target.axis(d)->number_of_ticks();
        first[d] = computed[d][0];
        end[d] = computed[d][1];
        // Past this test an axis has at least two ticks and is not fully covered, so there is room
        // to widen a single index.
        whole[d] = ticks < 2 || (first[d] == 0 && end[d] == ticks);
        if (whole[d]) {
            first[d] = 0;
            end[d] = ticks;
        } else if (end[d] - first[d] == 1) {
            // An axis needs two ticks.
            if (end[d] < ticks) {
                // With 10 ticks, a computed range of [3, 4) becomes [3, 5).
                ++end[d];
            } else {
                // The computed index is the last tick, so the range grows downwards: with 10
                // ticks, [9, 10) becomes [8, 10). first is at least 1 here, so it cannot wrap.
                --first[d];
            }
        }
    }
}

}  // namespace

template <class In, class Out>
min_max_indices resampler_base<In, Out>::boxed_indices(
    const boost::shared_ptr<bounded_coordinate_system>& target, std::uint32_t extents[3]) const {
    min_max_indices indices = computed_indices(target);
    std::uint32_t first[3], end[3];
    bool whole[3];
    boxed_ranges(*target, indices, first, end, whole);
    for (unsigned d = 0; d < 3; ++d) {
        extents[d] = end[d] - first[d];
    }
    // Only the origins take the widened start; the computed ranges stay as they were. For a
    // computed range of [9, 10) widened to [8, 10), the origin is 8 while x_first remains 9.
    indices.x_origin = first[0];
    indices.y_origin = first[1];
    indices.z_origin = first[2];
    return indices;
}

template <class In, class Out>
std::size_t resampler_base<In, Out>::boxed_voxels(
    const boost::shared_ptr<bounded_coordinate_system>& target) const {
    std::uint32_t extents[3];
    boxed_indices(target, extents);
    // Starting with std::size_t makes the whole product run in that type. Three extents of 2048
    // give 8589934592, which would overflow 32 bits.
    return std::size_t{extents[0]} * extents[1] * extents[2];
}

template <class In, class Out>
typename resampler_base<In, Out>::state_type resampler_base<In, Out>::bound_indices_boxed(
    const boost::shared_ptr<bounded_coordinate_system>& target, Out fill) const {
    min_max_indices indices = computed_indices(target);
    const boost::shared_ptr<range> axes[3] = {target->x(), target->y(), target->z()};
    std::uint32_t first[3], end[3];
    bool whole[3];
    boxed_ranges(*target, indices, first, end, whole);
    boost::shared_ptr<range> parts[3];
    for (unsigned d = 0; d < 3; ++d) {
        // An axis that is kept whole shares the target's own range object, and only a shortened
        // one needs a new sub-range.
        parts[d] = whole[d] ? axes[d] : sub_range(*axes[d], first[d], end[d]);
    }
    auto grid = boost::make_shared<Grid3D<Out>>(checked_extent(end[0] - first[0]),
                                                checked_extent(end[1] - first[1]),
                                                checked_extent(end[2] - first[2]));
    // The fill also covers a voxel added by widening, which lies outside the computed range and is
    // not sampled.
    detail::fill_grid(*grid, fill);
    indices.x_origin = first[0];
    indices.y_origin = first[1];
    indices.z_origin = first[2];
    return state_type(indices, boost::make_shared<image_stack<Out>>(
                                   grid, boost::make_shared<bounded_coordinate_system>(
                                             parts[0], parts[1], parts[2])));
}

template <class In, class Out>
typename resampler_base<In, Out>::state_type resampler_base<In, Out>::bound_indices_of(
    boost::shared_ptr<image_stack<Out>> output) const {
    return state_type(computed_indices(output->coordinate_system()), output);
}

template <class In, class Out>
min_max_indices resampler_base<In, Out>::computed_indices(
    const boost::shared_ptr<bounded_coordinate_system>& target) const {
    const range& x = *target->x();
    const range& y = *target->y();
    const range& z = *target->z();
    const std::uint32_t nx = x.number_of_ticks();
    const std::uint32_t ny = y.number_of_ticks();
    const std::uint32_t nz = z.number_of_ticks();

    const bounding_box box = input_box(target);
    double limits[6];
    for (unsigned d = 0; d < 6; ++d) {
        limits[d] = detail::box_limit(box, d);
    }
    // With the other two coordinates at the centre of the box, the inside test in scan depends on
    // the scanned axis alone.
    const double centre[3] = {(limits[0] + limits[1]) / 2, (limits[2] + limits[3]) / 2,
                              (limits[4] + limits[5]) / 2};

    // Finds the first and last tick inside the box, last being inclusive. With ticks 0 to 9 and
    // limits of 2.5 and 5.5 it yields 3 and 5. If no tick fits, it returns false and leaves both
    // outputs untouched.
    const auto scan = [&](const range& axis, std::uint32_t ticks, unsigned d, std::uint32_t& first,
                          std::uint32_t& last) {
        bool found = false;
        for (std::uint32_t i = 0; i < ticks; ++i) {
            double p[3] = {centre[0], centre[1], centre[2]};
            p[d] = axis.tick(i);
            if (inside(box, p)) {
                if (!found) {
                    first = i;
                    found = true;
                }
                last = i;
            }
        }
        return found;
    };
    std::uint32_t zf = 0, zl = 0, yf = 0, yl = 0, xf = 0, xl = 0;
    const bool z_found = scan(z, nz, 2, zf, zl);
    const bool y_found = scan(y, ny, 1, yf, yl);
    const bool x_found = scan(x, nx, 0, xf, xl);
    // Checked in the order x, y, z, so an input that misses the target along several axes is
    // reported for the first of them. Past these checks each range holds at least one index, which
    // boxed_ranges() relies on.
    if (!x_found) {
        throw std::runtime_error(
            "resampler_base::bound_indices In x-direction there is only background");
    }
    if (!y_found) {
        throw std::runtime_error(
            "resampler_base::bound_indices In y-direction there is only background");
    }
    if (!z_found) {
        throw std::runtime_error(
            "resampler_base::bound_indices In z-direction there is only background");
    }
    min_max_indices indices;
    indices.x_first = xf;
    // One is added because the ranges are half-open: a last index of 5 gives an end of 6.
    indices.x_end = xl + 1;
    indices.y_first = yf;
    indices.y_end = yl + 1;
    indices.z_first = zf;
    indices.z_end = zl + 1;
    return indices;
}

// The templates are defined in this source file, so a resampler with other voxel types needs a
// further line here.
template class resampler_base<float, float>;
template class resampler_base<bool, float>;
template class resampler_base<bool, bool>;

}  // namespace resample3d
