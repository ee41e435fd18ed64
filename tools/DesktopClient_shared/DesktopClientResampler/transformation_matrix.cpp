/*
 * Builds, multiplies and inverts 4 x 4 matrices and answers questions about how their rows map
 * axes. Products are formed in a fresh matrix and then assigned, and inversion finishes reading
 * the old elements before it overwrites them. The axis queries look only at the upper-left 3 x 3
 * block, so a translation in column 3 does not affect them. map_axis and is_arbitrary_rotation
 * share one magnitude threshold, while is_identity, has_off_diagonal and the equality operator
 * compare exactly.
 */
#include "DesktopClientResampler/transformation_matrix.h"

#include <cmath>
#include <ostream>
#include <stdexcept>

#include "DesktopClientResampler/private/message.h"

namespace resample3d {

using detail::message;

namespace {

// Elements below this magnitude do not map an axis.
constexpr double axis_threshold = 1e-14;
// The limit is absolute and not scaled to the elements: a uniform scale of 1e-6 on three axes has
// determinant 1e-18 and is rejected as singular, although its rows are independent.
constexpr double singular_determinant = 2.220446049250313e-16;

bool maps(double v) {
    return !(std::fabs(v) < axis_threshold);
}  // NaN counts as mapping

}  // namespace

transformation_matrix::transformation_matrix() {
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            m_[r][c] = (r == c) ? 1.0 : 0.0;
        }
    }
}

transformation_matrix::transformation_matrix(const std::array<double, 16>& row_major) {
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            m_[r][c] = row_major[4 * r + c];
        }
    }
}

bool transformation_matrix::is_identity() const {
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            if (m_[r][c] != ((r == c) ? 1.0 : 0.0)) {
                return false;
            }
        }
    }
    return true;
}

transformation_matrix operator*(const transformation_matrix& a, const transformation_matrix& b) {
    // The product gets its own storage because every element needs a whole row of a and column of
    // b; this lets pre_multiply assign the result over one of its operands.
    transformation_matrix p;
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            double s = 0.0;
            for (unsigned j = 0; j < 4; ++j) {
                s += a.m_[r][j] * b.m_[j][c];
            }
            p.m_[r][c] = s;
        }
    }
    return p;
}

void transformation_matrix::pre_multiply(const transformation_matrix& left) {
    *this = left * *this;
}

homogeneous_vector operator*(const transformation_matrix& m, const homogeneous_vector& v) {
    homogeneous_vector p(0.0, 0.0, 0.0, 0.0);
    for (unsigned r = 0; r < 4; ++r) {
        double s = 0.0;
        for (unsigned j = 0; j < 4; ++j) {
            s += m.m_[r][j] * v[j];
        }
        p[r] = s;
    }
    return p;
}

homogeneous_vector transformation_matrix::transform_point(double x, double y, double z) const {
    return *this * homogeneous_vector(x, y, z);
}

bool operator==(const transformation_matrix& a, const transformation_matrix& b) {
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            if (!(a.m_[r][c] == b.m_[r][c])) {
                return false;
            }
        }
    }
    return true;
}

void transformation_matrix::invert() {
    if (is_identity()) {
        return;
    }
    // Cofactor of element (r, c): the signed determinant of the 3 x 3 minor without row r and
    // column c.
    double cof[4][4];
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            double minor[3][3];
            unsigned mr = 0;
            for (unsigned i = 0; i < 4; ++i) {
                // Leaving out row r and column c while mr and mc advance only on kept elements
                // packs the other nine into the 3 x 3 array.
                if (i == r) {
                    continue;
                }
                unsigned mc = 0;
                for (unsigned j = 0; j < 4; ++j) {
                    if (j == c) {
                        continue;
                    }
                    minor[mr][mc++] = m_[i][j];
                }
                ++mr;
            }
            const double det3 =
                minor[0][0] * (minor[1][1] * minor[2][2] - minor[1][2] * minor[2][1]) -
                minor[0][1] * (minor[1][0] * minor[2][2] - minor[1][2] * minor[2][0]) +
                minor[0][2] * (minor[1][0] * minor[2][1] - minor[1][1] * minor[2][0]);
            // Signs alternate like a chessboard: (0, 0) keeps its determinant, (0, 1) has it
            // negated.
            cof[r][c] = ((r + c) % 2 == 0) ? det3 : -det3;
        }
    }
    // Expansion along row 0 reuses the cofactors already computed, so the determinant costs only
    // four more products.
    double det = 0.0;
    for (unsigned c = 0; c < 4; ++c) {
        det += m_[0][c] * cof[0][c];
    }
    // This test must come before the first write to m_, since the matrix has to be unchanged when
    // the exception leaves.
    if (std::fabs(det) < singular_determinant) {
        throw std::runtime_error(
            message("transformation_matrix::invert Determinant is zero, cannot proceed with "
                    "inverse computation of singular matrix (",
                    det, ")"));
    }
    // Every cofactor was taken from the old elements and stored, so m_ can be overwritten in place
    // here.
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            m_[r][c] = cof[c][r] / det;  // adjugate: transposed cofactors
        }
    }
}

transformation_matrix inverse(const transformation_matrix& m) {
    transformation_matrix copy(m);
    copy.invert();
    return copy;
}

unsigned transformation_matrix::map_axis(unsigned row) const {
    if (row > 2) {
        throw std::out_of_range(message("transformation_matrix::map_axis Row ", row,
                                        " does not map a spatial axis, expected 0 to 2"));
    }
    // The first match wins, so the answer is the only candidate just when is_arbitrary_rotation is
    // false. A row (0, -1, 0, 5) gives 1: the sign is ignored and the 5 is never looked at.
    for (unsigned c = 0; c < 3; ++c) {
        if (maps(m_[row][c])) {
            return c;
        }
    }
    throw std::runtime_error(
        message("transformation_matrix::map_axis The first three elements of "
                "matrix row ",
                row, " are all zero. Expected exactly one entry != 0"));
}

bool transformation_matrix::is_arbitrary_rotation() const {
    for (unsigned r = 0; r < 3; ++r) {
        unsigned mapping = 0;
        for (unsigned c = 0; c < 3; ++c) {
            // The threshold absorbs rounding: a quarter turn whose cosine came out as 6e-17 has a
            // row like (6e-17, -1, 0), which still counts as one mapping element.
            mapping += maps(m_[r][c]) ? 1u : 0u;
        }
        if (mapping != 1) {
            return true;
        }
    }
    return false;
}

bool transformation_matrix::has_off_diagonal() const {
    for (unsigned r = 0; r < 3; ++r) {
        for (unsigned c = 0; c < 3; ++c) {
            // No threshold applies here, so that same 6e-17 off the diagonal would already make
            // the result true.
            if (r != c && m_[r][c] != 0.0) {
                return true;
            }
        }
    }
    return false;
}

std::ostream& operator<<(std::ostream& out, const transformation_matrix& m) {
    for (unsigned r = 0; r < 4; ++r) {
        out << m(r, 0) << ' ' << m(r, 1) << ' ' << m(r, 2) << ' ' << m(r, 3);
        // The last row gets no newline; the caller decides how the text continues.
        if (r < 3) {
            out << '\n';
        }
    }
    return out;
}

}  // namespace resample3d
