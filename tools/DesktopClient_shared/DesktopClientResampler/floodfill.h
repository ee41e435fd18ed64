#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/image_stack.h"
#include "DesktopClientResampler/threaded_algorithm.h"

namespace resample3d {

// Fills, slice by slice, the inside of the closed outlines of a mask, keeping the outline;
// holes enclosed by a second outline stay empty.
class floodfill
    : public threaded_algorithm<image_stack<bool>, boost::shared_ptr<image_stack<bool>>> {
public:
    using state_type = boost::shared_ptr<image_stack<bool>>;
    using point = std::pair<std::int32_t, std::int32_t>;

    // A working slice: one slice's bits with the bounding rectangle of its set bits.
    struct slice_rectangle {
        std::int32_t xmin, xmax, ymin, ymax, z;
    };

    floodfill(boost::shared_ptr<algorithm<image_stack<bool>>> input, int max_depth);

    transformation_matrix transformation() const override { return input->transformation(); }

protected:
    prepared_work<state_type> prepare() override;
    void structure_in_parallel(std::uint32_t from, std::uint32_t to,
                               state_type state) const override;
    state_type assemble(state_type state) const override { return state; }

private:
    class working_slice;

    void fill_region(working_slice& slice, const slice_rectangle& rect, point start,
                     Grid3D<bool>* marks) const;
    void fill_recursive(working_slice& slice, const slice_rectangle& rect, std::int32_t x,
                        std::int32_t y, std::uint32_t depth, Grid3D<bool>* marks,
                        std::vector<point>& overflow) const;

    boost::shared_ptr<algorithm<image_stack<bool>>> input;
    std::uint32_t max_depth;
};

}  // namespace resample3d
