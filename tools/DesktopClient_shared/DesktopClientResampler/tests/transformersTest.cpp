/*
 * Checks how boxes, tick axes and contours move under a matrix, and how boxes are found from image
 * content. Positions go through the inverse of the matrix, so a translation of +10 lowers them by
 * 10. A box may be rotated freely, since its corners are simply enclosed again. Tick axes must
 * land on axes, and a matrix that cannot do this is refused when the transformer is constructed.
 */
#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "DesktopClientResampler/bounded_coordinate_system_transformer.h"
#include "DesktopClientResampler/bounding_box_transformer.h"
#include "DesktopClientResampler/contour_bounding_box.h"
#include "DesktopClientResampler/foreground_bounding_box.h"
#include "DesktopClientResampler/rotation.h"
#include "DesktopClientResampler/tests/support/node_fixtures.h"

namespace resample3d {
namespace {

using namespace testing;

// Flattens the box to six numbers, minimum before maximum, for x, then y, then z. The expected
// lists in this suite use the same order.
std::vector<double> limits_of(const bounding_box& box) {
    return std::vector<double>(box.limits().begin(), box.limits().end());
}

std::vector<double> ticks_of(const boost::shared_ptr<range>& r) {
    std::vector<double> t;
    for (std::uint32_t i = 0; i < r->number_of_ticks(); ++i) {
        t.push_back(r->tick(i));
    }
    return t;
}

void expect_ticks(const boost::shared_ptr<range>& r, const std::vector<double>& expected) {
    const std::vector<double> got = ticks_of(r);
    // ASSERT_EQ leaves only this helper, which keeps the loop from reading past the shorter list;
    // the calling test carries on.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], expected[i], 1e-12) << i;
    }
}

struct box_case {
    const char* name;
    transformation_matrix m;
    std::vector<double> expected;
};

void PrintTo(const box_case& c, std::ostream* os) {
    *os << c.name;
}

class BoundingBoxTransformer : public ::testing::TestWithParam<box_case> {};

TEST_P(BoundingBoxTransformer, MapsTheCornersThroughTheInverse) {
    // The three extents differ so that a mix-up of axes shows in the result.
    const bounding_box box(0, 2, 0, 4, 0, 6);
    const auto got = limits_of(bounding_box_transformer(GetParam().m).transform(box));
    ASSERT_EQ(got.size(), 6u);
    for (int d = 0; d < 6; ++d) {
        EXPECT_NEAR(got[d], GetParam().expected[d], 1e-12) << d;
    }
}

// With cosine 0.866 and sine 0.5, the corner (2, 0) goes to (1.73, -1), (0, 4) to (2, 3.46) and
// (2, 4) to (3.73, 2.46). The enclosing box is then 0 to 3.73 in x and -1 to 3.46 in y. No single
// corner supplies all four limits, so every corner has to be mapped.
const double c30 = std::cos(M_PI / 6), s30 = std::sin(M_PI / 6);

INSTANTIATE_TEST_SUITE_P(
    Cases, BoundingBoxTransformer,
    ::testing::Values(
        box_case{"identity", transformation_matrix(), {0, 2, 0, 4, 0, 6}},
        box_case{"translation",
                 matrix_from_rows({{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}),
                 {-10, -8, 0, 4, 0, 6}},
        box_case{"scale_x",
                 matrix_from_rows({{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}),
                 {0, 1, 0, 4, 0, 6}},
        // The inverse rotates by -30 degrees: x' = c x + s y, y' = -s x + c y.
        box_case{
            "rotation_30", rotation_about_z(30), {0, 2 * c30 + 4 * s30, -2 * s30, 4 * c30, 0, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoundingBoxTransformer, NanCornersFailTheSanityTest) {
    // A NaN translation leaves no usable x position, and the call must throw instead of returning
    // a box. Only the start of the message is compared, because the printed limits follow it.
    const auto m = matrix_from_rows({{1, 0, 0, NAN}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    try {
        bounding_box_transformer(m).transform(bounding_box(0, 1, 0, 1, 0, 1));
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what())
                      .rfind("bounding_box_transformer::transform Sanity test of the box failed, "
                             "minimum is larger than maximum (min=",
                             0),
                  0u)
            << error.what();
    }
}

TEST(BoundedCoordinateSystemTransformer, WorkedAxisSwapExample) {
    // The matrix sends (x, y) to (y, -x), so its inverse sends (x, y) to (-y, x). The y ticks 0,
    // 2, 5 become 0, -2, -5 on the new x axis and are stored backwards to stay ascending. The old
    // x ticks become the new y axis unchanged. reversed() is indexed by the output axis: index 0
    // is the flipped one.
    const auto m = matrix_from_rows({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    const bounded_coordinate_system_transformer transformer(m);
    EXPECT_EQ(transformer.target_axis(0), 1u);
    EXPECT_EQ(transformer.target_axis(1), 0u);
    EXPECT_EQ(transformer.target_axis(2), 2u);
    EXPECT_TRUE(transformer.reversed(0));
    EXPECT_FALSE(transformer.reversed(1));
    EXPECT_FALSE(transformer.reversed(2));
    const auto out = transformer.transform(
        system_of(make_range({0, 1, 2}), make_range({0, 2, 5}), make_range({0, 1})));
    expect_ticks(out->x(), {-5, -2, 0});
    expect_ticks(out->y(), {0, 1, 2});
    expect_ticks(out->z(), {0, 1});
}

TEST(BoundedCoordinateSystemTransformer, TranslationAndScaleKeepTheSpacingPattern) {
    // The uneven x ticks show that each tick is mapped by itself; respacing evenly between the
    // ends would give -8.5 instead of -9 after the shift.
    const auto input = system_of(make_range({0, 1, 3}), make_range({0, 1}), make_range({0, 1}));
    const auto shifted =
        bounded_coordinate_system_transformer(
            matrix_from_rows({{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}))
            .transform(input);
    expect_ticks(shifted->x(), {-10, -9, -7});
    const auto scaled =
        bounded_coordinate_system_transformer(
            matrix_from_rows({{2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}))
            .transform(input);
    expect_ticks(scaled->x(), {0, 0.5, 1.5});
}

struct refusal_case {
    const char* name;
    transformation_matrix m;
    std::string message_start;
};

void PrintTo(const refusal_case& c, std::ostream* os) {
    *os << c.name;
}

class BoundedCoordinateSystemRefusal : public ::testing::TestWithParam<refusal_case> {};

TEST_P(BoundedCoordinateSystemRefusal, RefusesWithTheOperationsText) {
    try {
        // Construction alone must throw, before any coordinate system is handed over.
        bounded_coordinate_system_transformer transformer(GetParam().m);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind(GetParam().message_start, 0), 0u) << error.what();
    }
}

// The rotation has two significant entries in a row. The singular matrix repeats a row, and the
// error comes from the inversion itself. In the last case rows 0 and 1 both lead to column 0, but
// the bottom row keeps the determinant at -1, so neither earlier check catches it and the
// duplicate axis has to be detected separately.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedCoordinateSystemRefusal,
    ::testing::Values(
        refusal_case{"rotation_30", rotation_about_z(30),
                     "bounded_coordinate_system_transformer: The transformation of a coordinate "
                     "system is not supported for arbitrary rotations\nTransformation matrix:\n"},
        refusal_case{"singular",
                     matrix_from_rows({{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}),
                     "transformation_matrix::invert Determinant is zero"},
        refusal_case{"same_column_twice",
                     matrix_from_rows({{1, 0, 0, 0}, {1, 0, 0, 1}, {0, 0, 1, 0}, {0, 1, 0, 1}}),
                     "bounded_coordinate_system_transformer: The transformation maps two axes "
                     "onto the same axis"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoundedCoordinateSystemTransformer, RotationMessageShowsTheMatrixRowByRow) {
    try {
        // Half a degree off a quarter turn leaves a cosine of about -0.0087, far above rounding
        // size, so it is still refused.
        bounded_coordinate_system_transformer transformer(rotation_about_z(90.5));
        FAIL();
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        // 23 is the length of the searched heading including its newline, so the rest starts at
        // the first matrix row. Four lines with three tabs each give the counts below.
        const std::string matrix = text.substr(text.find("Transformation matrix:\n") + 23);
        EXPECT_EQ(std::count(matrix.begin(), matrix.end(), '\n'), 4);
        EXPECT_EQ(std::count(matrix.begin(), matrix.end(), '\t'), 12);
        EXPECT_NE(matrix.find("0\t0\t0\t1\n"), std::string::npos);
    }
}

TEST(BoundedCoordinateSystemTransformer, TinyEntriesDoNotCountAsNonZero) {
    // 1e-15 is below the significance limit, so row 0 still has one axis.
    const auto m = matrix_from_rows({{1, 1e-15, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    EXPECT_NO_THROW(bounded_coordinate_system_transformer transformer(m));
}

TEST(ForegroundBoundingBox, CoversTheDifferingVoxelWidenedByOne) {
    // Positions run from 0 to 9 on each axis, which makes voxel numbers and coordinates the same.
    const auto cs = regular_system({0, 1, 9}, {0, 1, 9}, {0, 1, 9});
    const auto image = float_image(cs, [](double x, double y, double z) {
        return (x == 4 && y == 5 && z == 6) ? 1.0f : 0.0f;
    });
    EXPECT_EQ(limits_of(*foreground_bounding_box<float>(imported(image), 0.0f)),
              (std::vector<double>{3, 5, 4, 6, 5, 7}));
    // The background is true here, so the single false voxel at (0, 9, 6) is the content. Widening
    // stops at the edges of the image: x gives 0 to 1 and y gives 8 to 9.
    const auto mask =
        mask_image(cs, [](double x, double y, double z) { return !(x == 0 && y == 9 && z == 6); });
    EXPECT_EQ(limits_of(*content_box<bool>(imported(mask), true)),
              (std::vector<double>{0, 1, 8, 9, 5, 7}));
    // NaN differs from the background value, so all voxels count and the box spans the whole
    // image.
    const auto empty = float_image(cs, [](double, double, double) { return NAN; });
    EXPECT_EQ(limits_of(*foreground_bounding_box<float>(imported(empty), 0.0f)),
              (std::vector<double>{0, 9, 0, 9, 0, 9}));
    // With nothing but background the result is still a box with volume: the first interval of
    // each axis.
    const auto background = float_image(cs, [](double, double, double) { return 0.0f; });
    EXPECT_EQ(limits_of(*foreground_bounding_box<float>(imported(background), 0.0f)),
              (std::vector<double>{0, 1, 0, 1, 0, 1}));
}

TEST(ContourBoundingBox, FollowsThePendingTransformationOfTheContourNode) {
    // The outline spans x 1 to 3 and y 1 to 4, and the inverse of the +5 shift moves x to -4 to
    // -2. In z the box stays flat at 2; it is not widened towards the neighbouring slices at 0 and
    // 4.
    const auto stack = contours({{2.0, {{1, 1}, {3, 1}, {3, 4}, {1, 1}}}}, make_range({0, 2, 4}));
    const auto node =
        imported(stack, matrix_from_rows({{1, 0, 0, 5}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}));
    EXPECT_EQ(limits_of(*contour_bounding_box(node)), (std::vector<double>{-4, -2, 1, 4, 2, 2}));
    EXPECT_EQ(limits_of(*outline_box(node)), (std::vector<double>{-4, -2, 1, 4, 2, 2}));
}

}  // namespace
}  // namespace resample3d
