#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/bounded_coordinate_system.h"
#include "DesktopClientResampler/cast_result.h"
#include "DesktopClientResampler/resampler_base.h"
#include "DesktopClientResampler/trilinear_interpolator.h"

namespace resample3d {

// Carries an image (or a mask, as occupancy fractions) onto a target grid: every target
// voxel is the mean of trilinear samples at a lattice of sub-samples spread over it.
// Instantiated for In = float and bool with Out = float, cast_result, trilinear_interpolator.
template <class In, class Out, class Cast, class Interpolator>
class resampler : public resampler_base<In, Out> {
public:
    using state_type = typename resampler_base<In, Out>::state_type;

    resampler(boost::shared_ptr<algorithm<image_stack<In>>> input,
              boost::shared_ptr<bounded_coordinate_system> target, std::uint32_t supersampling,
              In background)
        : resampler_base<In, Out>(std::move(input), background),
          target(std::move(target)),
          supersampling(supersampling) {}

protected:
    prepared_work<state_type> prepare() override;
    void structure_in_parallel(std::uint32_t from, std::uint32_t to,
                               state_type state) const override;

private:
    boost::shared_ptr<bounded_coordinate_system> target;
    std::uint32_t supersampling;
};

}  // namespace resample3d
