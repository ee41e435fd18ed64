#pragma once

#include <array>
#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/bounded_coordinate_system.h"
#include "DesktopClientResampler/cast_result.h"
#include "DesktopClientResampler/resampler_base.h"
#include "DesktopClientResampler/trilinear_interpolator.h"

namespace resample3d {

// Which part of the target grid a resampler's output covers.
enum class output_extent {
    whole_target,  // every target voxel; those outside the computed box keep the background
    computed_box,  // only the voxels that can differ from the background
};

// Carries an image (or a mask, as occupancy fractions) onto a target grid: every target
// voxel is the mean of trilinear samples at a lattice of sub-samples spread over it.
// Instantiated for In = float and bool with Out = float, cast_result, trilinear_interpolator.
template <class In, class Out, class Cast, class Interpolator>
class resampler : public resampler_base<In, Out> {
public:
    using state_type = typename resampler_base<In, Out>::state_type;

    resampler(boost::shared_ptr<algorithm<image_stack<In>>> input,
              boost::shared_ptr<bounded_coordinate_system> target, std::uint32_t supersampling,
              In background, output_extent extent = output_extent::whole_target)
        : resampler_base<In, Out>(std::move(input), background),
          target(std::move(target)),
          supersampling(supersampling),
          extent(extent) {}

    // Target indices of the output's first voxel, once the result exists: 0 for an output
    // over the whole target.
    std::array<std::uint32_t, 3> output_origin() const { return origin; }

    // The work of result() in steps, for a caller that schedules the slabs itself: begin()
    // makes the output, sample() fills its z slab [from, to) of [work.from, work.to). Once every
    // index of that range has been sampled once, in any split and order, work.state.second
    // holds what result() gives; the node's own cache stays empty.
    prepared_work<state_type> begin() { return prepare(); }
    void sample(std::uint32_t from, std::uint32_t to, const state_type& state) const {
        structure_in_parallel(from, to, state);
    }
    // The same for a caller that keeps the output itself, slab by slab: fills the target
    // voxels (i, j, k) of `indices`' computed ranges with k in [from, to) into voxel
    // (i, j, k) - origin of `out` (origins of `indices`); `out` must hold them.
    void sample_into(std::uint32_t from, std::uint32_t to, const min_max_indices& indices,
                     Grid3D<Out>& out) const;

protected:
    prepared_work<state_type> prepare() override;
    void structure_in_parallel(std::uint32_t from, std::uint32_t to,
                               state_type state) const override;

private:
    boost::shared_ptr<bounded_coordinate_system> target;
    std::uint32_t supersampling;
    output_extent extent;
    std::array<std::uint32_t, 3> origin{{0, 0, 0}};
};

}  // namespace resample3d
