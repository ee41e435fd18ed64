#pragma once

#include <array>
#include <iosfwd>

#include "DesktopClientResampler/homogeneous_vector.h"

namespace resample3d {

// 4 x 4 homogeneous transformation in row-major order; a point is a column vector,
// p' = M * (x, y, z, 1). The default is the identity. A value type.
class transformation_matrix {
public:
    transformation_matrix();
    // Sixteen elements, row by row.
    explicit transformation_matrix(const std::array<double, 16>& row_major);

    double operator()(unsigned r, unsigned c) const { return m_[r][c]; }
    double& operator()(unsigned r, unsigned c) { return m_[r][c]; }

    // Exactly 1 on the diagonal and exactly 0 elsewhere.
    bool is_identity() const;
    // This matrix becomes left * this.
    void pre_multiply(const transformation_matrix& left);
    // M * (x, y, z, 1); w is not divided out.
    homogeneous_vector transform_point(double x, double y, double z) const;
    // In place; the identity is left untouched, a determinant below the double epsilon in
    // magnitude throws std::runtime_error and leaves the matrix unchanged.
    void invert();
    // The first column 0..2 of the given row (0..2) whose element has magnitude >= 1e-14.
    unsigned map_axis(unsigned row) const;
    // True unless each of rows 0..2 has exactly one element of magnitude >= 1e-14 among its
    // first three: only then does every target axis map onto a single source axis.
    bool is_arbitrary_rotation() const;
    // True when an off-diagonal element of the upper-left 3 x 3 block is not exactly 0.
    bool has_off_diagonal() const;

    // Matrix product a * b.
    friend transformation_matrix operator*(const transformation_matrix& a,
                                           const transformation_matrix& b);
    friend homogeneous_vector operator*(const transformation_matrix& m,
                                        const homogeneous_vector& v);
    // All sixteen elements exactly equal (a NaN makes them unequal).
    friend bool operator==(const transformation_matrix& a, const transformation_matrix& b);
    friend bool operator!=(const transformation_matrix& a, const transformation_matrix& b) {
        return !(a == b);
    }

private:
    double m_[4][4];
};

// A copy of m, inverted as by transformation_matrix::invert.
transformation_matrix inverse(const transformation_matrix& m);

// Four lines, one per row, elements separated by single spaces.
std::ostream& operator<<(std::ostream& out, const transformation_matrix& m);

}  // namespace resample3d
