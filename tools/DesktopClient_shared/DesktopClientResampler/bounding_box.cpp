/*
 * Keeps six ordered limits and combines a box with another box or with a grid. The other
 * constructors delegate to the vector one, which validates, and each changing method builds its
 * result apart, validates it and moves it in last, so a failed check leaves the old limits in
 * place. The comparisons made here are exact and do not use the stored tolerances.
 */
#include "DesktopClientResampler/bounding_box.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "DesktopClientResampler/private/message.h"

namespace resample3d {

using detail::message;

const double bounding_box::default_relative_tolerance = static_cast<double>(1e-7f);
const double bounding_box::default_absolute_tolerance = static_cast<double>(1e-10f);

bounding_box::bounding_box(std::vector<double> limits)
    : limits_(std::move(limits)),
      relative_tolerance_(default_relative_tolerance),
      absolute_tolerance_(default_absolute_tolerance) {
    // The parameter has been moved from by now, so the member has to be checked.
    validate(limits_);
}

bounding_box::bounding_box(double xmin, double xmax, double ymin, double ymax, double zmin,
                           double zmax)
    : bounding_box(std::vector<double>{xmin, xmax, ymin, ymax, zmin, zmax}) {}

bounding_box::bounding_box(const boost::shared_ptr<bounded_coordinate_system>& cs)
    : bounding_box(cs->x()->origin(), cs->x()->end(), cs->y()->origin(), cs->y()->end(),
                   cs->z()->origin(), cs->z()->end()) {}

void bounding_box::validate(const std::vector<double>& limits) {
    // The size is tested first because the loop below reads indices 0 to 5.
    if (limits.size() != 6) {
        throw std::runtime_error(
            message("bounding_box: The vector for a bounding box must have 6 elements, got ",
                    limits.size()));
    }
    for (unsigned d = 0; d < 3; ++d) {
        if (limits[2 * d] > limits[2 * d + 1]) {
            throw std::runtime_error(
                message("bounding_box: The minimum along each dimension must be smaller than the "
                        "maximum, got min=",
                        limits[2 * d], ", max=", limits[2 * d + 1], ", d=", d));
        }
    }
}

void bounding_box::unite(const bounding_box& other) {
    std::vector<double> united(6);
    for (unsigned d = 0; d < 3; ++d) {
        united[2 * d] = std::min(min(d), other.min(d));
        united[2 * d + 1] = std::max(max(d), other.max(d));
    }
    validate(united);
    limits_ = std::move(united);
}

void bounding_box::intersect(const bounding_box& other) {
    for (unsigned d = 0; d < 3; ++d) {
        // Boxes that only touch pass: 0 to 5 and 5 to 9 give the zero-thickness extent 5 to 5.
        if (min(d) > other.max(d) || other.min(d) > max(d)) {
            throw std::runtime_error("Internal error while creating calculation volume extents");
        }
    }
    std::vector<double> common(6);
    for (unsigned d = 0; d < 3; ++d) {
        common[2 * d] = std::max(min(d), other.min(d));
        common[2 * d + 1] = std::min(max(d), other.max(d));
    }
    validate(common);
    limits_ = std::move(common);
}

void bounding_box::snap_to_grid(const boost::shared_ptr<bounded_coordinate_system>& cs) {
    bounding_box snapped(*this);
    // Clipping first keeps both tick lookups within the axis, and throws if the box misses the
    // grid.
    snapped.intersect(bounding_box(cs));
    for (unsigned d = 0; d < 3; ++d) {
        const boost::shared_ptr<range> axis = cs->axis(d);
        // With ticks 0, 2, 4, 6, an extent of 1 to 4.5 becomes 0 to 6, and a maximum of exactly 4
        // also moves to 6. For a maximum on the last tick the lookup has to return the second to
        // last index, or tick(j + 1) would leave the axis.
        const unsigned i = axis->lowertickndx_spacing_remainder(snapped.min(d)).index;
        const unsigned j = axis->lowertickndx_spacing_remainder(snapped.max(d)).index;
        snapped.limits_[2 * d] = axis->tick(i);
        snapped.limits_[2 * d + 1] = axis->tick(j + 1);
    }
    validate(snapped.limits_);
    limits_ = std::move(snapped.limits_);
}

}  // namespace resample3d
