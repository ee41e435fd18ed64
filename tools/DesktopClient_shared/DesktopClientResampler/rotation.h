#pragma once

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/algorithm.h"

namespace resample3d {

// Adds a transformation to its input without touching the data: the own matrix maps this
// node's coordinates into those of the input, so the pending transformation is P * R.
template <class Stack>
class rotation : public algorithm<Stack> {
public:
    rotation(boost::shared_ptr<algorithm<Stack>> input, const transformation_matrix& matrix)
        : matrix_(matrix), input_(std::move(input)) {}

    boost::shared_ptr<Stack> raw_result() override { return input_->raw_result(); }

    transformation_matrix transformation() const override {
        transformation_matrix m = matrix_;
        m.pre_multiply(input_->transformation());
        return m;
    }

private:
    transformation_matrix matrix_;
    boost::shared_ptr<algorithm<Stack>> input_;
};

}  // namespace resample3d
