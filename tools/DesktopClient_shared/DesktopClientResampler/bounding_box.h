#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/bounded_coordinate_system.h"

namespace resample3d {

// Axis-aligned box in mm: limits xmin, xmax, ymin, ymax, zmin, zmax, with min <= max in every
// dimension after every construction and change (a box of zero thickness is valid). It carries
// the tolerances that tests of positions against its limits use.
class bounding_box {
public:
    // The single-precision values nearest 1e-7 and 1e-10, widened to double.
    static const double default_relative_tolerance;
    static const double default_absolute_tolerance;

    explicit bounding_box(std::vector<double> limits);
    bounding_box(double xmin, double xmax, double ymin, double ymax, double zmin, double zmax);
    // The box of the voxel centres: per axis its origin() and end().
    explicit bounding_box(const boost::shared_ptr<bounded_coordinate_system>& cs);

    const std::vector<double>& limits() const { return limits_; }
    double min(unsigned d) const { return limits_[2 * d]; }
    double max(unsigned d) const { return limits_[2 * d + 1]; }
    double relative_tolerance() const { return relative_tolerance_; }
    double absolute_tolerance() const { return absolute_tolerance_; }

    // Per dimension the smaller minimum and the larger maximum.
    void unite(const bounding_box& other);
    // Per dimension the larger minimum and the smaller maximum; disjoint boxes throw
    // std::runtime_error and leave this box unchanged.
    void intersect(const bounding_box& other);
    // Intersects with the box of cs, then moves each minimum down to the tick at or below it and
    // each maximum to the tick after the one at or below it (a maximum on the last tick stays).
    void snap_to_grid(const boost::shared_ptr<bounded_coordinate_system>& cs);
    // The same, under the name the node code uses.
    void snap_to(const boost::shared_ptr<bounded_coordinate_system>& cs) { snap_to_grid(cs); }

private:
    static void validate(const std::vector<double>& limits);

    std::vector<double> limits_;
    double relative_tolerance_;
    double absolute_tolerance_;
};

}  // namespace resample3d
