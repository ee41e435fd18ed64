#pragma once

namespace resample3d {

// A point (x, y, z) in homogeneous form; w = 1 for points. The default is (0, 0, 0, 1).
class homogeneous_vector {
public:
    homogeneous_vector() : e_{0.0, 0.0, 0.0, 1.0} {}
    homogeneous_vector(double x, double y, double z) : e_{x, y, z, 1.0} {}
    homogeneous_vector(double x, double y, double z, double w) : e_{x, y, z, w} {}

    double x() const { return e_[0]; }
    double y() const { return e_[1]; }
    double z() const { return e_[2]; }
    double w() const { return e_[3]; }
    double operator[](unsigned i) const { return e_[i]; }
    double& operator[](unsigned i) { return e_[i]; }

private:
    double e_[4];
};

}  // namespace resample3d
