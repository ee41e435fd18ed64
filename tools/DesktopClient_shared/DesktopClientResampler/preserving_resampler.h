#pragma once

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/bounded_coordinate_system.h"
#include "DesktopClientResampler/resampler_base.h"

namespace resample3d {

// Moves voxel values onto another grid without mixing them: every target voxel takes the
// value of the input cell its centre falls in. Without a target, the grid is derived from
// the input's coordinate system and pending transformation.
template <class T>
class preserving_resampler : public resampler_base<T, T> {
public:
    using state_type = typename resampler_base<T, T>::state_type;

    preserving_resampler(boost::shared_ptr<algorithm<image_stack<T>>> input, T background,
                         boost::shared_ptr<bounded_coordinate_system> target = {})
        : resampler_base<T, T>(std::move(input), background), target(std::move(target)) {}

protected:
    prepared_work<state_type> prepare() override;
    void structure_in_parallel(std::uint32_t from, std::uint32_t to,
                               state_type state) const override;

private:
    boost::shared_ptr<bounded_coordinate_system> target;
};

}  // namespace resample3d
