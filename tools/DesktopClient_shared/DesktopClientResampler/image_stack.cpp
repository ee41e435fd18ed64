/*
 * Checks that a voxel grid and its coordinate system fit together before an image_stack exists.
 * The constructor takes over both pointers, refuses null ones and then compares the extents axis
 * by axis, so other code can index ticks and voxels with the same numbers.
 */
#include "DesktopClientResampler/image_stack.h"

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace resample3d {

template <typename T>
image_stack<T>::image_stack(boost::shared_ptr<Grid3D<T>> grid,
                            boost::shared_ptr<bounded_coordinate_system> coordinate_system)
    : grid_(std::move(grid)), coordinate_system_(std::move(coordinate_system)) {
    if (!grid_) {
        throw std::runtime_error("image_stack: Grid pointer was null");
    }
    // The order matters: the coordinate system is tested before its axes are asked for, and all
    // axes before their ticks are counted.
    if (!coordinate_system_ || !coordinate_system_->x() || !coordinate_system_->y() ||
        !coordinate_system_->z()) {
        throw std::runtime_error("image_stack: Coordinate system pointer was null");
    }
    // Both sides are widened to 64 bits, so a negative extent such as -1 cannot compare equal to a
    // large unsigned tick count.
    const auto differs = [](std::int32_t extent, const boost::shared_ptr<range>& axis) {
        return static_cast<std::int64_t>(extent) !=
               static_cast<std::int64_t>(axis->number_of_ticks());
    };
    if (differs(grid_->nx, coordinate_system_->x())) {
        throw std::runtime_error(
            "image_stack: The extents of the cube and the number of ticks on the axis should "
            "coincide (x)");
    }
    if (differs(grid_->ny, coordinate_system_->y())) {
        throw std::runtime_error(
            "image_stack: The extents of the cube and the number of ticks on the axis should "
            "coincide (y)");
    }
    if (differs(grid_->nz, coordinate_system_->z())) {
        throw std::runtime_error(
            "image_stack: The extents of the cube and the number of ticks on the axis should "
            "coincide (z)");
    }
}

// The constructor is defined only in this source, so a further voxel type needs its own
// instantiation here.
template class image_stack<float>;
template class image_stack<bool>;

}  // namespace resample3d
