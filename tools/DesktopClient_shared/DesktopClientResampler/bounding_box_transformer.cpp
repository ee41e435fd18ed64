/*
 * Maps a box by sending its eight corners through the inverted matrix and enclosing the results in
 * a new axis-aligned box. The matrix is copied and inverted once, at construction, and transform()
 * only reads it. Under a rotation off the axes the result is larger than the mapped shape: a unit
 * square turned by 45 degrees about z spans about 1.414 in x and y.
 */
#include "DesktopClientResampler/bounding_box_transformer.h"

#include <limits>
#include <sstream>
#include <stdexcept>

#include "DesktopClientResampler/core_access.h"

namespace resample3d {

bounding_box_transformer::bounding_box_transformer(const transformation_matrix& matrix)
    : inverse_(matrix) {
    inverse_.invert();
}

bounding_box bounding_box_transformer::transform(const bounding_box& box) const {
    if (inverse_.is_identity()) {
        return box;
    }
    double corner_min[3];
    double corner_max[3];
    for (int d = 0; d < 3; ++d) {
        corner_min[d] = std::numeric_limits<double>::max();
        // The negated maximum is needed because min() is the smallest positive normal double and
        // would hide negative maxima.
        corner_max[d] = -std::numeric_limits<double>::max();
    }
    const double xs[2] = {detail::box_limit(box, 0), detail::box_limit(box, 1)};
    const double ys[2] = {detail::box_limit(box, 2), detail::box_limit(box, 3)};
    const double zs[2] = {detail::box_limit(box, 4), detail::box_limit(box, 5)};
    for (double x : xs) {
        for (double y : ys) {
            for (double z : zs) {
                double q[3];
                detail::transform_xyz(inverse_, x, y, z, q);
                for (int d = 0; d < 3; ++d) {
                    if (q[d] < corner_min[d]) {
                        corner_min[d] = q[d];
                    }
                    if (q[d] > corner_max[d]) {
                        corner_max[d] = q[d];
                    }
                }
            }
        }
    }
    for (int d = 0; d < 3; ++d) {
        // If all eight values along d are NaN, no comparison above succeeds and the starting
        // limits trip this test.
        if (corner_min[d] > corner_max[d]) {
            std::ostringstream text;
            text << "bounding_box_transformer::transform Sanity test of the box failed, minimum "
                    "is larger than maximum (min="
                 << corner_min[d] << ", max=" << corner_max[d] << ", d=" << d << ")";
            throw std::runtime_error(text.str());
        }
    }
    return bounding_box(corner_min[0], corner_max[0], corner_min[1], corner_max[1], corner_min[2],
                        corner_max[2]);
}

}  // namespace resample3d
