#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/caching_algorithm.h"
#include "DesktopClientResampler/image_stack.h"

namespace resample3d {

// The density overrides of several regions in one pass: a copy of the image in which, region
// after region in the given order, every voxel paired with a set mask voxel takes the region's
// density. The result equals a chain of one density_override node per region, but only one
// copy of the grid is made, and the inputs are let go once the result exists.
class density_overrides : public caching_algorithm<image_stack<float>> {
public:
    struct override_step {
        boost::shared_ptr<algorithm<image_stack<bool>>> mask;
        float density;
    };

    explicit density_overrides(boost::shared_ptr<algorithm<image_stack<float>>> image);

    // Appends a region to be written after those already added. A mask whose pending
    // transformation differs from the image's throws std::runtime_error.
    void add(boost::shared_ptr<algorithm<image_stack<bool>>> mask, float density);

    std::size_t size() const { return steps_.size(); }

    transformation_matrix transformation() const override { return matrix_; }

protected:
    boost::shared_ptr<image_stack<float>> structure_once() override;

private:
    boost::shared_ptr<algorithm<image_stack<float>>> image_;
    std::vector<override_step> steps_;
    transformation_matrix matrix_;
};

}  // namespace resample3d
