/*
 * Finds the box around the voxels that differ from a background value. The scan works on the
 * node's raw result, index by index, and the index limits are then widened, turned into tick
 * positions and passed through the node's pending transformation. Two overloads of the comparison
 * hide the different storage of float and bool grids.
 */
#include "DesktopClientResampler/foreground_bounding_box.h"

#include <cstdint>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/bounding_box_transformer.h"
#include "DesktopClientResampler/core_access.h"

namespace resample3d {

namespace {

// Written as a negated equality so that a NaN voxel counts as foreground.
bool differs(const Grid3D<float>& g, std::size_t flat, int, int, int, float background) {
    const float v = g.values[flat];
    return !(v == background);
}

// Mask voxels are read by their three indices, so the flat index is not used here.
bool differs(const Grid3D<bool>& g, std::size_t, int x, int y, int z, bool background) {
    return detail::mask_bit(g, x, y, z) != background;
}

}  // namespace

template <class T>
boost::shared_ptr<bounding_box> foreground_bounding_box(
    const boost::shared_ptr<algorithm<image_stack<T>>>& node, T background) {
    const auto stack = node->raw_result();
    const auto cs = stack->coordinate_system();
    const auto& grid = *stack->grid();
    const std::uint32_t nx = cs->x()->number_of_ticks();
    const std::uint32_t ny = cs->y()->number_of_ticks();
    const std::uint32_t nz = cs->z()->number_of_ticks();

    // Each minimum starts one past the last index, which no voxel can have, so xmin == nx after
    // the scan means that nothing was found.
    std::uint32_t xmin = nx, xmax = 0, ymin = ny, ymax = 0, zmin = nz, zmax = 0;
    // The flat index runs along with the loops, so x must stay the innermost and z the outermost
    // axis.
    std::size_t flat = 0;
    for (std::uint32_t k = 0; k < nz; ++k) {
        for (std::uint32_t j = 0; j < ny; ++j) {
            for (std::uint32_t i = 0; i < nx; ++i, ++flat) {
                if (differs(grid, flat, static_cast<int>(i), static_cast<int>(j),
                            static_cast<int>(k), background)) {
                    xmin = std::min(xmin, i);
                    xmax = std::max(xmax, i);
                    ymin = std::min(ymin, j);
                    ymax = std::max(ymax, j);
                    zmin = std::min(zmin, k);
                    zmax = std::max(zmax, k);
                }
            }
        }
    }
    // Without foreground the box shrinks to the first voxel, and widening then stretches it to
    // indices 0 to 1 on axes with at least two ticks.
    if (xmin == nx) {
        xmin = xmax = ymin = ymax = zmin = zmax = 0;
    }
    // On an axis of 10 ticks, 4 to 6 becomes 3 to 7, while 0 to 9 stays as it is.
    const auto widen = [](std::uint32_t& lo, std::uint32_t& hi, std::uint32_t ticks) {
        if (lo > 0) {
            --lo;
        }
        if (hi + 1 < ticks) {
            ++hi;
        }
    };
    widen(xmin, xmax, nx);
    widen(ymin, ymax, ny);
    widen(zmin, zmax, nz);
    const bounding_box box(cs->x()->tick(xmin), cs->x()->tick(xmax), cs->y()->tick(ymin),
                           cs->y()->tick(ymax), cs->z()->tick(zmin), cs->z()->tick(zmax));
    const bounding_box_transformer transformer(node->transformation());
    return boost::make_shared<bounding_box>(transformer.transform(box));
}

template boost::shared_ptr<bounding_box> foreground_bounding_box<float>(
    const boost::shared_ptr<algorithm<image_stack<float>>>&, float);
template boost::shared_ptr<bounding_box> foreground_bounding_box<bool>(
    const boost::shared_ptr<algorithm<image_stack<bool>>>&, bool);

}  // namespace resample3d
