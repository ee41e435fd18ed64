#pragma once

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/bounded_coordinate_system.h"

namespace resample3d {

// A voxel grid placed in space: voxel (i, j, k) is centred at (x tick i, y tick j, z tick k)
// of the coordinate system. T is float (CT numbers, densities, occupancies) or bool (masks).
// Grid and coordinate system are shared, never copied.
template <typename T>
class image_stack {
public:
    // The grid's extents must equal the tick counts of the x, y and z axes (std::runtime_error
    // naming the first axis that differs); null pointers are refused the same way.
    image_stack(boost::shared_ptr<Grid3D<T>> grid,
                boost::shared_ptr<bounded_coordinate_system> coordinate_system);

    boost::shared_ptr<Grid3D<T>> grid() const { return grid_; }
    boost::shared_ptr<bounded_coordinate_system> coordinate_system() const {
        return coordinate_system_;
    }

private:
    boost::shared_ptr<Grid3D<T>> grid_;
    boost::shared_ptr<bounded_coordinate_system> coordinate_system_;
};

extern template class image_stack<float>;
extern template class image_stack<bool>;

}  // namespace resample3d
