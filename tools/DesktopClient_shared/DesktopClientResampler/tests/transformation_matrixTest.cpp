/*
 * Exercises a 4x4 matrix type through products, inversion, axis lookup, shape queries and
 * printing. Small builders make affine matrices from their upper three rows, and the parameterized
 * suites feed these to the checks. Identity and equality are compared exactly, while axis lookup
 * ignores entries of rounding size, and several cases sit on that difference. Failures are
 * compared by exception type and message.
 */
#include "DesktopClientResampler/transformation_matrix.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "DesktopClientResampler/tests/support/expect_error.h"

using resample3d::homogeneous_vector;
using resample3d::transformation_matrix;
using resample3d_test::throws_exactly;

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// Takes the upper three rows in row-major order and appends 0 0 0 1. The fourth number of each row
// is therefore the translation.
transformation_matrix rows(std::array<double, 12> upper) {
    return transformation_matrix({upper[0], upper[1], upper[2], upper[3], upper[4], upper[5],
                                  upper[6], upper[7], upper[8], upper[9], upper[10], upper[11], 0,
                                  0, 0, 1});
}

transformation_matrix translation(double x, double y, double z) {
    return rows({1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z});
}

transformation_matrix scaling(double x, double y, double z) {
    return rows({x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0});
}

// Positive angles turn x towards y. At 90 degrees the cosine computes to about 6e-17 instead of 0,
// so even quarter turns made here are not exact permutations.
transformation_matrix rotation_z(double degrees) {
    const double a = degrees * M_PI / 180.0;
    return rows({std::cos(a), -std::sin(a), 0, 0, std::sin(a), std::cos(a), 0, 0, 0, 0, 1, 0});
}

TEST(TransformationMatrix, DefaultIsExactIdentity) {
    const transformation_matrix m;
    EXPECT_TRUE(m.is_identity());
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            EXPECT_EQ(m(r, c), r == c ? 1.0 : 0.0);
        }
    }
    const homogeneous_vector v;
    EXPECT_EQ(v.x(), 0.0);
    EXPECT_EQ(v.w(), 1.0);
}

TEST(TransformationMatrix, AnyDeviationFromIdentityCounts) {
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            transformation_matrix m;
            // The smallest possible step: a 0 becomes the tiniest subnormal and a 1 becomes about
            // 1 + 2.2e-16. Any tolerance inside is_identity() or operator== would make this fail.
            m(r, c) = std::nextafter(m(r, c), 2.0);
            EXPECT_FALSE(m.is_identity()) << r << "," << c;
            EXPECT_FALSE(m == transformation_matrix()) << r << "," << c;
            EXPECT_TRUE(m != transformation_matrix());
        }
    }
    // Equality goes by value, so a NaN element makes a matrix unequal even to itself. A bytewise
    // comparison or a shortcut for the same object would break this.
    transformation_matrix with_nan;
    with_nan(2, 3) = nan;
    EXPECT_FALSE(with_nan == with_nan);
}

TEST(TransformationMatrix, PreMultiplyAppliesTheRightMatrixFirst) {
    // The point (1, 1, 1) is scaled to (2, 3, 4) and then moved to (3, 5, 7). In the opposite
    // order it would end at (4, 9, 16). Small integers keep the arithmetic exact, which is why
    // EXPECT_EQ is enough.
    transformation_matrix m = scaling(2, 3, 4);
    m.pre_multiply(translation(1, 2, 3));
    const homogeneous_vector p = m.transform_point(1, 1, 1);
    EXPECT_EQ(p.x(), 3.0);
    EXPECT_EQ(p.y(), 5.0);
    EXPECT_EQ(p.z(), 7.0);
    EXPECT_EQ(p.w(), 1.0);
    EXPECT_TRUE(m == translation(1, 2, 3) * scaling(2, 3, 4));
    EXPECT_FALSE(m == scaling(2, 3, 4) * translation(1, 2, 3));
    // With w = 0 the translation column contributes nothing, so only the scaling is left.
    const homogeneous_vector q = m * homogeneous_vector(1, 1, 1, 0);  // a direction
    EXPECT_EQ(q.x(), 2.0);
    EXPECT_EQ(q.w(), 0.0);
}

class Inversion : public ::testing::TestWithParam<transformation_matrix> {};

// Multiplies from both sides with a rounding allowance, then compares invert() with the free
// inverse() exactly: the two must arrive at identical elements.
TEST_P(Inversion, ProductWithInverseIsIdentity) {
    const transformation_matrix m = GetParam();
    const transformation_matrix inv = resample3d::inverse(m);
    const transformation_matrix p = m * inv;
    const transformation_matrix q = inv * m;
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            EXPECT_NEAR(p(r, c), r == c ? 1.0 : 0.0, 1e-12);
            EXPECT_NEAR(q(r, c), r == c ? 1.0 : 0.0, 1e-12);
        }
    }
    transformation_matrix in_place = m;
    in_place.invert();
    EXPECT_TRUE(in_place == inv);
}

// Covers mirrored axes, a scaled signed permutation and general shears. The last matrix has the
// bottom row 0.5 0 0 2, so an inversion that assumes 0 0 0 1 there would fail.
INSTANTIATE_TEST_SUITE_P(
    Matrices, Inversion,
    ::testing::Values(translation(10, -20, 5.5), scaling(2, -0.5, 3),
                      rows({0, 1, 0, 4, -1, 0, 0, 2, 0, 0, 2, -7}),
                      rotation_z(30) * translation(1, 2, 3),
                      rows({2, 0.3, -1, 4, 0.5, 1.5, 0.2, -3, -0.7, 0.1, 3, 8}),
                      transformation_matrix({1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 2})));

TEST(Inversion, IdentityIsLeftUntouched) {
    transformation_matrix m;
    m.invert();
    EXPECT_TRUE(m.is_identity());
}

TEST(Inversion, SingularMatrixThrowsAndStaysUnchanged) {
    transformation_matrix zero_row = rows({1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8});
    const transformation_matrix before = zero_row;
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [&] { zero_row.invert(); },
        "transformation_matrix::invert Determinant is zero, cannot proceed with inverse "
        "computation of singular matrix (0)"));
    EXPECT_TRUE(zero_row == before);
    // The determinant is 1e-6 cubed, or 1e-18: not zero, yet small enough to be refused. Very
    // small uniform scales therefore cannot be inverted.
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [] { resample3d::inverse(scaling(1e-6, 1e-6, 1e-6)); },
        "transformation_matrix::invert Determinant is zero, cannot proceed with inverse "
        "computation of singular matrix (1e-18)"));
}

// One candidate for matrix row 1 with the answers expected from map_axis() and
// is_arbitrary_rotation().
struct AxisCase {
    std::array<double, 4> row;
    int axis;  // -1: no axis
    bool arbitrary;
};

void PrintTo(const AxisCase& c, std::ostream* os) {
    *os << c.row[0] << " " << c.row[1] << " " << c.row[2] << " " << c.row[3];
}

class MapAxis : public ::testing::TestWithParam<AxisCase> {};

TEST_P(MapAxis, FindsFirstSignificantColumn) {
    const AxisCase c = GetParam();
    // Rows 0 and 2 keep their single 1, so the rotation verdict depends on row 1 alone.
    transformation_matrix m;
    for (unsigned k = 0; k < 4; ++k) {
        m(1, k) = c.row[k];
    }
    if (c.axis < 0) {
        EXPECT_TRUE(throws_exactly<std::runtime_error>(
            [&] { m.map_axis(1); },
            "transformation_matrix::map_axis The first three elements of matrix row 1 are all "
            "zero. Expected exactly one entry != 0"));
    } else {
        EXPECT_EQ(m.map_axis(1), static_cast<unsigned>(c.axis));
    }
    EXPECT_EQ(m.is_arbitrary_rotation(), c.arbitrary);
}

// An entry of 1e-15 is ignored while 1e-14 counts, and the fourth column never does: {1e-15, 0, 0,
// 7} has no axis. NaN counts as significant. A row with two significant entries still yields the
// first column but makes the matrix arbitrary. {1e-14, 0, 0, 0} is not arbitrary although row 0
// uses column 0 as well, so rows are judged singly and not against each other.
INSTANTIATE_TEST_SUITE_P(
    Rows, MapAxis,
    ::testing::Values(AxisCase{{0, -2, 0, 5}, 1, false}, AxisCase{{1e-15, 0, 0, 7}, -1, true},
                      AxisCase{{0, 0, 0, 0}, -1, true}, AxisCase{{1e-14, 0, 0, 0}, 0, false},
                      AxisCase{{0, 1, 1, 0}, 1, true}, AxisCase{{1e-15, 0, 3, 0}, 2, false},
                      AxisCase{{nan, 0, 0, 0}, 0, false}, AxisCase{{nan, 1, 0, 0}, 0, true}));

TEST(MapAxis, RowOutsideSpatialBlockIsRefused) {
    EXPECT_THROW(transformation_matrix().map_axis(3), std::out_of_range);
}

struct ShapeCase {
    // Becomes part of the generated test name, so it must be unique here and hold only letters,
    // digits and underscores.
    const char* name;
    transformation_matrix m;
    bool arbitrary;
    bool off_diagonal;
};

void PrintTo(const ShapeCase& c, std::ostream* os) {
    *os << c.name;
}

class MatrixShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(MatrixShape, ClassifiesAxisByAxisApplicability) {
    const ShapeCase c = GetParam();
    EXPECT_EQ(c.m.is_arbitrary_rotation(), c.arbitrary);
    EXPECT_EQ(c.m.has_off_diagonal(), c.off_diagonal);
}

// The two answers are independent. A permutation has off-diagonal entries without being arbitrary,
// and a zero row is arbitrary without having any. An entry of 1e-300 counts as off-diagonal
// because that query has no tolerance, but it is too small to make the rotation arbitrary.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MatrixShape,
    ::testing::Values(
        ShapeCase{"Identity", transformation_matrix(), false, false},
        ShapeCase{"ScaledTranslated", scaling(2, -1, 3) * translation(4, 5, 6), false, false},
        ShapeCase{"SignedPermutation", rows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0}), false, true},
        ShapeCase{"CyclicPermutation", rows({0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0}), false, true},
        ShapeCase{"Rotation30", rotation_z(30), true, true},
        ShapeCase{"TinyOffDiagonal", rows({1, 1e-300, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}), false, true},
        ShapeCase{"ZeroRow", rows({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}), true, false}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

TEST(TransformationMatrix, PrintsRowsOnLines) {
    std::ostringstream out;
    out << translation(1.5, -2, 3);
    // Newlines stand between rows only; none follows the last one.
    EXPECT_EQ(out.str(), "1 0 0 1.5\n0 1 0 -2\n0 0 1 3\n0 0 0 1");
}

}  // namespace
