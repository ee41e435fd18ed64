#pragma once

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/caching_algorithm.h"
#include "DesktopClientResampler/image_stack.h"

namespace resample3d {

// Writes `value` where the condition voxel equals `flag`, keeps the data voxel elsewhere.
struct assign_where {
    bool flag;
    float value;
    float operator()(float data, bool condition) const { return condition == flag ? value : data; }
};

// The union of two masks.
struct mask_union {
    bool operator()(bool data, bool condition) const { return data || condition; }
};

// A copy of the data input in which every voxel paired with a condition voxel becomes
// functor(data, condition). Voxels are paired by equal tick positions on each axis.
template <class T, class C, class F>
class elementwise_modify_if : public caching_algorithm<image_stack<T>> {
public:
    elementwise_modify_if(boost::shared_ptr<algorithm<image_stack<T>>> data,
                          boost::shared_ptr<algorithm<image_stack<C>>> condition, F functor);

    transformation_matrix transformation() const override { return data->transformation(); }

protected:
    boost::shared_ptr<image_stack<T>> structure_once() override;

private:
    boost::shared_ptr<algorithm<image_stack<T>>> data;
    boost::shared_ptr<algorithm<image_stack<C>>> condition;
    F functor;
};

using density_override = elementwise_modify_if<float, bool, assign_where>;
using mask_unite = elementwise_modify_if<bool, bool, mask_union>;

}  // namespace resample3d
