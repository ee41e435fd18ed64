#pragma once

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/algorithm.h"

namespace resample3d {

// Hands out its input's container and lets the input go once that container exists, so that
// the caches of the input's chain can be freed while the result lives on.
template <class T>
class released_input : public algorithm<T> {
public:
    explicit released_input(boost::shared_ptr<algorithm<T>> input)
        : input_(std::move(input)), matrix_(input_->transformation()) {}

    boost::shared_ptr<T> raw_result() override {
        if (!data_) {
            data_ = input_->raw_result();
            input_.reset();
        }
        return data_;
    }
    transformation_matrix transformation() const override { return matrix_; }

private:
    boost::shared_ptr<algorithm<T>> input_;
    boost::shared_ptr<T> data_;
    transformation_matrix matrix_;
};

}  // namespace resample3d
