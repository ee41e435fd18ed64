#pragma once

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/bounded_coordinate_system.h"
#include "DesktopClientResampler/bounding_box_transformer.h"
#include "DesktopClientResampler/range.h"
#include "DesktopClientResampler/transformation_matrix.h"

namespace resample3d {

// Maps a whole coordinate system through the inverse of a matrix that only permutes,
// mirrors, scales and shifts axes, keeping each axis's spacing pattern, so that an image
// can be brought into base axis order by an exact voxel copy.
class bounded_coordinate_system_transformer {
public:
    explicit bounded_coordinate_system_transformer(const transformation_matrix& matrix);

    boost::shared_ptr<bounded_coordinate_system> transform(
        const boost::shared_ptr<bounded_coordinate_system>& system) const;

    std::uint32_t target_axis(unsigned input_axis) const { return target_axis_[input_axis]; }
    bool reversed(unsigned output_axis) const { return reverse_[output_axis]; }

private:
    static boost::shared_ptr<range> transform_range(const range& r, double scale, double start,
                                                    bool reverse);

    bounding_box_transformer box_transformer_;
    std::uint32_t target_axis_[3];
    bool reverse_[3] = {false, false, false};
};

}  // namespace resample3d
