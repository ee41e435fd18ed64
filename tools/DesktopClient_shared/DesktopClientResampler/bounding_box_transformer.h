#pragma once

#include "DesktopClientResampler/bounding_box.h"
#include "DesktopClientResampler/transformation_matrix.h"

namespace resample3d {

// Maps a box through the inverse of the construction matrix: built from a node's pending
// transformation, it carries a box from raw-data coordinates into the node's coordinates.
class bounding_box_transformer {
public:
    explicit bounding_box_transformer(const transformation_matrix& matrix);

    bounding_box transform(const bounding_box& box) const;

    const transformation_matrix& matrix() const { return inverse_; }

private:
    transformation_matrix inverse_;
};

}  // namespace resample3d
