#pragma once

namespace resample3d {

// Equality of two doubles within an absolute or a relative tolerance. The relative difference
// is taken against the operand of larger magnitude; a zero operand is never within the relative
// tolerance of a non-zero one, so only the absolute test can match it.
class tolerant_equal {
public:
    tolerant_equal(double relative, double absolute) : relative_(relative), absolute_(absolute) {}

    bool operator()(double a, double b) const;

    double relative() const { return relative_; }
    double absolute() const { return absolute_; }

private:
    double relative_;
    double absolute_;
};

// The same test under the name the node code uses.
using close_enough = tolerant_equal;

}  // namespace resample3d
