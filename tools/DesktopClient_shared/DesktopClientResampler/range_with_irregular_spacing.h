#pragma once

#include <vector>

#include "DesktopClientResampler/range.h"

namespace resample3d {

// An explicit vector of at least two strictly ascending ticks; lookups by binary search.
class range_with_irregular_spacing : public range {
public:
    // Fewer than two ticks, equal or descending neighbours: std::logic_error.
    explicit range_with_irregular_spacing(std::vector<double> ticks);

    double origin() const override { return ticks_.front(); }
    double end() const override { return ticks_.back(); }
    double spacing(unsigned i = default_interval) const override;
    unsigned number_of_intervals() const override {
        return static_cast<unsigned>(ticks_.size() - 1);
    }
    unsigned number_of_ticks() const override { return static_cast<unsigned>(ticks_.size()); }
    double tick(unsigned i) const override;
    tick_remainder lowertickndx_spacing_remainder(double x) const override;
    unsigned nearest_tickndx(double x) const override;

    void check_argument(double x) const;
    const std::vector<double>& ticks() const { return ticks_; }

private:
    std::vector<double> ticks_;
};

}  // namespace resample3d
