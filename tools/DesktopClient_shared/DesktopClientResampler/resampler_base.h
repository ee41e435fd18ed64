#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/bounded_coordinate_system.h"
#include "DesktopClientResampler/bounding_box.h"
#include "DesktopClientResampler/image_stack.h"
#include "DesktopClientResampler/min_max_indices.h"
#include "DesktopClientResampler/threaded_algorithm.h"

namespace resample3d {

// What every resampler shares: the input, the background, the identity pending
// transformation (a resampler applies its input's transformation while it samples), the
// part of the target grid that can differ from the background, and assemble().
template <class In, class Out>
class resampler_base
    : public threaded_algorithm<image_stack<Out>,
                                std::pair<min_max_indices, boost::shared_ptr<image_stack<Out>>>> {
public:
    using state_type = std::pair<min_max_indices, boost::shared_ptr<image_stack<Out>>>;

    resampler_base(boost::shared_ptr<algorithm<image_stack<In>>> input, In background)
        : input(std::move(input)), background(background) {}

    transformation_matrix transformation() const override { return transformation_matrix(); }

    // Creates the output on the target grid filled with `fill` and the index ranges outside
    // which every target voxel keeps that value.
    state_type bound_indices(const boost::shared_ptr<bounded_coordinate_system>& target,
                             Out fill) const;

    // The same as bound_indices, but the output covers only the target voxels that can differ
    // from `fill` (widened to two ticks along an axis where there is one), for a consumer that
    // needs no more; the indices' origin says where the output lies in the target.
    state_type bound_indices_boxed(const boost::shared_ptr<bounded_coordinate_system>& target,
                                   Out fill) const;

    // The indices (origins included) and the extents of the output of bound_indices_boxed,
    // without making it.
    min_max_indices boxed_indices(const boost::shared_ptr<bounded_coordinate_system>& target,
                                  std::uint32_t extents[3]) const;
    // The voxels of that output.
    std::size_t boxed_voxels(const boost::shared_ptr<bounded_coordinate_system>& target) const;

    // The index ranges of the target outside which every voxel keeps the background. An input
    // that misses the target along an axis throws std::runtime_error naming the axis.
    min_max_indices computed_indices(
        const boost::shared_ptr<bounded_coordinate_system>& target) const;

    // The same as bound_indices, but the voxels of a float output are left unwritten (a mask output
    // is all false): for a producer whose workers write every voxel of their slabs themselves.
    state_type bound_indices_unfilled(
        const boost::shared_ptr<bounded_coordinate_system>& target) const;

    // The input's extent in target coordinates, widened by half a target spacing.
    bounding_box input_box(const boost::shared_ptr<bounded_coordinate_system>& target) const;

protected:
    boost::shared_ptr<image_stack<Out>> assemble(state_type state) const override {
        return state.second;
    }

    boost::shared_ptr<algorithm<image_stack<In>>> input;
    In background;

private:
    state_type bound_indices_of(boost::shared_ptr<image_stack<Out>> output) const;
};

}  // namespace resample3d
