/*
 * Checks how images and grids are mirrored for orientation and position codes, on data small
 * enough to follow by eye. The image cases turn rows of text into a one-slice grid, flip it in
 * place and turn it back into text for comparison. The cube cases look at where one corner voxel
 * lands and then undo the flip. The last test checks the corner of the calculation grid once its
 * axes are mirrored.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/range_with_regular_spacing.h"
#include "plancalc/patient/orientationFlips.h"

namespace {

// One slice given as rows of characters, one voxel per character.
Grid3D<float> sliceOf(const std::vector<std::string>& rows) {
    // The width comes from the first row, so there must be at least one row and all rows need the
    // same length.
    Grid3D<float> g(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 1);
    for (int y = 0; y < g.ny; ++y) {
        for (int x = 0; x < g.nx; ++x) {
            g.slices[0][y][x] = rows[y][x];
        }
    }
    return g;
}

std::vector<std::string> rowsOf(const Grid3D<float>& g) {
    std::vector<std::string> rows;
    for (int y = 0; y < g.ny; ++y) {
        std::string row;
        for (int x = 0; x < g.nx; ++x) {
            // Character codes are small whole numbers that a float holds exactly, so the cast
            // gives back the very character that sliceOf stored.
            row += static_cast<char>(g.slices[0][y][x]);
        }
        rows.push_back(row);
    }
    return rows;
}

struct FlipCase {
    const char* name;
    int orientation;
    std::vector<std::string> before;
    std::vector<std::string> after;
};

class FlipImageTest : public ::testing::TestWithParam<FlipCase> {};

TEST_P(FlipImageTest, PutsColumnsTowardsXAndRowsTowardsY) {
    Grid3D<float> g = sliceOf(GetParam().before);
    flipImageInPlace(g, GetParam().orientation);
    EXPECT_EQ(rowsOf(g), GetParam().after);
}

// The case name becomes part of the test name, so it must be unique here and free of blanks and
// punctuation. In TurnedSquare the middle row "def" has no partner row and must still come out as
// "fed".
INSTANTIATE_TEST_SUITE_P(
    Codes, FlipImageTest,
    ::testing::Values(FlipCase{"Upright", 0, {"abc", "def"}, {"abc", "def"}},
                      FlipCase{"TurnedOddWidth", 1, {"abc", "def"}, {"fed", "cba"}},
                      FlipCase{"TurnedSquare", 1, {"abc", "def", "ghi"}, {"ihg", "fed", "cba"}},
                      FlipCase{"RowsReversed", 2, {"abc", "def"}, {"cba", "fed"}},
                      FlipCase{"ColumnsReversed", 3, {"abc", "def", "ghi"}, {"ghi", "def", "abc"}},
                      FlipCase{"UnknownCodeUnchanged", 7, {"ab", "cd"}, {"ab", "cd"}}),
    [](const ::testing::TestParamInfo<FlipCase>& info) { return std::string(info.param.name); });

struct CubeCase {
    int position;
    // Positions 1, 2 and 3 each mirror two axes: with x = 0 to 1, y = 0 to 2 and z = 0 to 3,
    // position 2 mirrors x and z and sends the voxel to (1, 0, 3).
    std::array<std::size_t, 3> target;  // where voxel (0, 0, 0) of a 2 x 3 x 4 grid lands
};

class CubeTest : public ::testing::TestWithParam<CubeCase> {};

TEST_P(CubeTest, MirrorsThePositionsAxesAndFlipsBack) {
    Grid3D<float> g(2, 3, 4);
    for (std::size_t i = 0; i < g.size(); ++i) {
        // Each voxel holds its own index, so one that lands in the wrong place shows up in the
        // comparison below.
        g.values[i] = static_cast<float>(i);
    }
    const auto cube = gridToCubicArray(g, GetParam().position);
    const auto& t = GetParam().target;
    EXPECT_EQ((*cube)(t[0], t[1], t[2]), 0.0f);
    // Mirroring the same axes twice restores the order, so the same position code serves as its
    // own inverse.
    const auto back = flipCubicArray(*cube, GetParam().position);
    for (std::size_t i = 0; i < g.size(); ++i) {
        ASSERT_EQ((*back)[i], g.values[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, CubeTest,
                         ::testing::Values(CubeCase{0, {0, 0, 0}}, CubeCase{1, {1, 2, 0}},
                                           CubeCase{2, {1, 0, 3}}, CubeCase{3, {0, 2, 3}}));

TEST(Cube, FeetFirstSupineOnTwoCubed) {
    Grid3D<float> g(2, 2, 2);
    g.values[0] = 5.0f;
    const auto cube = gridToCubicArray(g, 2);
    EXPECT_EQ((*cube)(1, 0, 1), 5.0f);
    EXPECT_EQ((*flipCubicArray(*cube, 2))(0, 0, 0), 5.0f);
}

TEST(GridCorner, HalfAVoxelBeyondTheOutermostCentresInTheFlippedFrame) {
    // The third argument counts the steps, not the end: z runs from 0 to 40 * 2.5 = 100, x from
    // -100 to 100 and y from -50 to 50.
    const resample3d::range_with_regular_spacing x(-100, 2, 100), y(-50, 2, 50), z(0, 2.5, 40);
    const auto hfp = calculationGridCorner(x, y, z, 1);
    EXPECT_DOUBLE_EQ((*hfp)[0], -101);
    EXPECT_DOUBLE_EQ((*hfp)[1], -51);
    EXPECT_DOUBLE_EQ((*hfp)[2], -1.25);
    const auto hfs = calculationGridCorner(x, y, z, 0);
    EXPECT_EQ(*hfs, (std::array<double, 3>{-101, -51, -1.25}));
    // Mirrored, z runs from -100 to 0, and half a voxel beyond gives -100 - 1.25 = -101.25. The x
    // and y ranges are symmetric about 0, so mirroring leaves their corners at -101 and -51.
    const auto ffs = calculationGridCorner(x, y, z, 2);
    EXPECT_EQ(*ffs, (std::array<double, 3>{-101, -51, -101.25}));
    const auto ffp = calculationGridCorner(x, y, z, 3);
    EXPECT_EQ(*ffp, (std::array<double, 3>{-101, -51, -101.25}));
    EXPECT_EQ(*calculationGridFirstVoxel(x, y, z), (std::array<double, 3>{-100, -50, 0}));
    EXPECT_THROW(calculationGridCorner(x, y, z, 4), std::invalid_argument);
}

}  // namespace
