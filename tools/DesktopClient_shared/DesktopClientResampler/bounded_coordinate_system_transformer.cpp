/*
 * Carries the three axes of a grid through the inverse of a matrix. The constructor rejects
 * matrices it cannot handle and records which output axis each input axis lands on and which
 * output axes are mirrored. transform() then takes the new limits from the box transformer and the
 * spacing pattern from the input axes, and transform_range() joins the two into new ticks.
 */
#include "DesktopClientResampler/bounded_coordinate_system_transformer.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/core_access.h"
#include "DesktopClientResampler/range_functions.h"

namespace resample3d {

bounded_coordinate_system_transformer::bounded_coordinate_system_transformer(
    const transformation_matrix& matrix)
    : box_transformer_(matrix) {
    if (matrix.is_arbitrary_rotation()) {
        std::ostringstream text;
        text << "bounded_coordinate_system_transformer: The transformation of a coordinate "
                "system is not supported for arbitrary rotations\n"
             << "Transformation matrix:\n";
        detail::write_matrix(text, matrix);
        throw std::runtime_error(text.str());
    }
    for (unsigned row = 0; row < 3; ++row) {
        // Row r belongs to input axis r, and the column it names is the output axis. For x_in =
        // -y_out, y_in = x_out, z_in = z_out this gives target_axis_ = {1, 0, 2}, and the next
        // loop sets reverse_[1], as reverse_ is indexed by output axis.
        target_axis_[row] = matrix.map_axis(row);
    }
    for (unsigned row = 0; row < 3; ++row) {
        reverse_[target_axis_[row]] = detail::element(matrix, row, target_axis_[row]) < 0;
    }
    // Rows naming one column twice would leave an output axis without an input range.
    if (target_axis_[0] == target_axis_[1] || target_axis_[0] == target_axis_[2] ||
        target_axis_[1] == target_axis_[2]) {
        std::ostringstream text;
        text << "bounded_coordinate_system_transformer: The transformation maps two axes onto "
                "the same axis\n"
             << "Transformation matrix:\n";
        detail::write_matrix(text, matrix);
        throw std::runtime_error(text.str());
    }
}

boost::shared_ptr<bounded_coordinate_system> bounded_coordinate_system_transformer::transform(
    const boost::shared_ptr<bounded_coordinate_system>& system) const {
    const auto x = system->x();
    const auto y = system->y();
    const auto z = system->z();
    const bounding_box box(x->origin(), x->end(), y->origin(), y->end(), z->origin(), z->end());
    const bounding_box mapped = box_transformer_.transform(box);

    // Plain pointers suffice, as x, y and z above keep the ranges alive until the end of the call.
    const range* placed[3] = {nullptr, nullptr, nullptr};
    placed[target_axis_[0]] = x.get();
    placed[target_axis_[1]] = y.get();
    placed[target_axis_[2]] = z.get();

    boost::shared_ptr<range> out[3];
    for (unsigned a = 0; a < 3; ++a) {
        const range& r = *placed[a];
        const double lo = detail::box_limit(mapped, 2 * a);
        const double hi = detail::box_limit(mapped, 2 * a + 1);
        // The mapped limits are sorted, so hi - lo carries no sign and a mirrored axis can be told
        // only by reverse_.
        const double scale = (hi - lo) / (r.end() - r.origin());
        out[a] = transform_range(r, scale, lo, reverse_[a]);
    }
    return boost::make_shared<bounded_coordinate_system>(out[0], out[1], out[2]);
}

boost::shared_ptr<range> bounded_coordinate_system_transformer::transform_range(const range& r,
                                                                                double scale,
                                                                                double start,
                                                                                bool reverse) {
    const std::uint32_t n = r.number_of_intervals();
    std::vector<double> spacings(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        spacings[i] = r.spacing(i);
    }
    // On a mirrored axis the last input interval comes first. Ticks 0, 1, 3, 10 have spacings 1,
    // 2, 7; reversed, with scale 2 and start 5, they give 5, 19, 23, 25.
    if (reverse) {
        std::reverse(spacings.begin(), spacings.end());
    }
    std::vector<double> ticks;
    ticks.reserve(std::size_t{n} + 1);
    ticks.push_back(start);
    for (std::uint32_t i = 0; i < n; ++i) {
        // The ticks are running sums, so the last one meets the mapped upper limit only up to
        // rounding.
        ticks.push_back(ticks.back() + scale * spacings[i]);
    }
    return make_range(ticks);
}

}  // namespace resample3d
