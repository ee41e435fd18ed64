#pragma once

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/algorithm.h"

namespace resample3d {

// Entry node: hands out a container that already exists, with a pending transformation.
template <class T>
class import : public algorithm<T> {
public:
    explicit import(boost::shared_ptr<T> data, const transformation_matrix& matrix = {})
        : data_(std::move(data)), matrix_(matrix) {}

    boost::shared_ptr<T> raw_result() override { return data_; }
    transformation_matrix transformation() const override { return matrix_; }

private:
    boost::shared_ptr<T> data_;
    transformation_matrix matrix_;
};

}  // namespace resample3d
