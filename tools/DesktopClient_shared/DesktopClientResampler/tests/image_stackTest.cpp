/*
 * Checks that an image_stack can only be built from a grid and a coordinate system that fit
 * together: neither may be missing, and the tick count of each axis must equal the grid's extent.
 * The helpers build axes from tick counts, so a case states its mismatch directly, and the same
 * checks run for float and bool grids.
 */
#include "DesktopClientResampler/image_stack.h"

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>
#include <vector>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/range_with_regular_spacing.h"
#include "DesktopClientResampler/tests/support/expect_error.h"

using namespace resample3d;
using resample3d_test::throws_exactly;

namespace {

// The spacing class takes the number of steps, hence ticks - 1: four ticks come from three steps.
// Passing 0 would wrap around.
boost::shared_ptr<range> axis(unsigned ticks) {
    return boost::make_shared<range_with_regular_spacing>(0.0, 1.0, ticks - 1);
}

boost::shared_ptr<bounded_coordinate_system> cs(unsigned x, unsigned y, unsigned z) {
    return boost::make_shared<bounded_coordinate_system>(axis(x), axis(y), axis(z));
}

struct ExtentCase {
    const char* name;
    unsigned x, y, z;  // tick counts against a 6 x 5 x 4 grid
    // Otherwise the axis letter expected in parentheses at the end of the message.
    const char* axis;  // nullptr: accepted
};

void PrintTo(const ExtentCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageStackExtents : public ::testing::TestWithParam<ExtentCase> {};

TEST_P(ImageStackExtents, RequireTickCountsOfEveryAxis) {
    const ExtentCase c = GetParam();
    // One grid of each voxel type serves both the accepting and the refusing branch.
    const auto f = boost::make_shared<Grid3D<float>>(6, 5, 4);
    const auto b = boost::make_shared<Grid3D<bool>>(6, 5, 4);
    if (c.axis == nullptr) {
        const image_stack<float> s(f, cs(c.x, c.y, c.z));
        EXPECT_EQ(s.grid().get(), f.get());  // shared, not copied
        EXPECT_EQ(s.coordinate_system()->z()->number_of_ticks(), 4u);
        EXPECT_NO_THROW(image_stack<bool>(b, cs(c.x, c.y, c.z)));
        return;
    }
    // Only the letter differs between the axes, so comparing the full text also proves which axis
    // was reported.
    const std::string text = std::string(
                                 "image_stack: The extents of the cube and the number of ticks on "
                                 "the axis should coincide (") +
                             c.axis + ")";
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [&] { image_stack<float>(f, cs(c.x, c.y, c.z)); }, text));
    EXPECT_TRUE(
        throws_exactly<std::runtime_error>([&] { image_stack<bool>(b, cs(c.x, c.y, c.z)); }, text));
}

// XBeforeZ is wrong in x (7 instead of 6) and in z (3 instead of 4) but must report x, which fixes
// the order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Extents, ImageStackExtents,
    ::testing::Values(ExtentCase{"Match", 6, 5, 4, nullptr}, ExtentCase{"X", 5, 5, 4, "x"},
                      ExtentCase{"XBeforeZ", 7, 5, 3, "x"}, ExtentCase{"Y", 6, 6, 4, "y"},
                      ExtentCase{"Z", 6, 5, 3, "z"}),
    [](const ::testing::TestParamInfo<ExtentCase>& info) { return info.param.name; });

TEST(ImageStack, CtSizedGridWithOneTickTooFewInZ) {
    const auto g = boost::make_shared<Grid3D<bool>>(512, 512, 100);
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [&] { image_stack<bool>(g, cs(512, 512, 99)); },
        "image_stack: The extents of the cube and the number of ticks on the axis should coincide "
        "(z)"));
    // With both x and z one tick short, x is again the axis reported.
    EXPECT_TRUE(throws_exactly<std::runtime_error>(
        [&] { image_stack<bool>(g, cs(511, 512, 99)); },
        "image_stack: The extents of the cube and the number of ticks on the axis should coincide "
        "(x)"));
}

TEST(ImageStack, RefusesMissingParts) {
    const auto g = boost::make_shared<Grid3D<float>>(2, 2, 2);
    EXPECT_THROW(image_stack<float>(nullptr, cs(2, 2, 2)), std::runtime_error);
    EXPECT_THROW(image_stack<float>(g, nullptr), std::runtime_error);
    // A coordinate system object that lacks just one axis, here y, is refused too, not only a null
    // pointer in place of the whole system.
    EXPECT_THROW(image_stack<float>(
                     g, boost::make_shared<bounded_coordinate_system>(axis(2), nullptr, axis(2))),
                 std::runtime_error);
}

}  // namespace
