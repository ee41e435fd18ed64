/*
 * Describes an evenly spaced axis by three numbers instead of a stored list, so its size does not
 * depend on the number of ticks. The end is computed once at construction and then serves the
 * bounds check that precedes position lookups.
 */
#pragma once

#include "DesktopClientResampler/range.h"

namespace resample3d {

// Ticks origin + i * spacing for i = 0 ... intervals; constant-time lookups.
class range_with_regular_spacing : public range {
public:
    // spacing must be > 0 and intervals >= 1, else std::logic_error.
    range_with_regular_spacing(double origin, double spacing, unsigned intervals);

    double origin() const override { return origin_; }
    double end() const override { return end_; }
    double spacing(unsigned i = default_interval) const override;
    unsigned number_of_intervals() const override { return intervals_; }
    unsigned number_of_ticks() const override { return intervals_ + 1; }
    double tick(unsigned i) const override;
    tick_remainder lowertickndx_spacing_remainder(double x) const override;
    unsigned nearest_tickndx(double x) const override;

    // Throws std::out_of_range unless x lies between the first and the last tick, both included.
    void check_argument(double x) const;

private:
    double origin_;
    double spacing_;
    unsigned intervals_;
    double end_;
};

}  // namespace resample3d
