#include "DesktopClientResampler/private/occupied_part.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "DesktopClientResampler/tests/support/node_fixtures.h"

namespace resample3d {
namespace {

struct part_case {
    const char* name;
    std::array<int, 3> block;             // voxels of the block along x, y, z
    std::array<std::uint32_t, 3> origin;  // of the block in the calculation grid
    std::array<int, 3> occupied;          // the one voxel above 0, in block indices
    std::array<std::uint32_t, 3> offset;  // expected of the part
    std::array<int, 3> occupied_in_part;  // where that voxel lies in the part
};

void PrintTo(const part_case& c, std::ostream* os) {
    *os << c.name;
}

class OccupiedPart : public ::testing::TestWithParam<part_case> {};

// A region occupying one voxel keeps a part of two voxels along each axis; where that voxel is
// the block's last along an axis and the grid goes on, the part reaches one voxel beyond the
// block, and that voxel is 0: nothing is read from beyond the block (the sanitizer build sees
// a read past it).
TEST_P(OccupiedPart, ReachesBeyondTheBlockWithZerosOnly) {
    const part_case c = GetParam();
    const auto grid = testing::regular_system({0, 1, 9}, {0, 1, 9}, {0, 1, 9});  // 10 ticks each
    Grid3D<float> block(c.block[0], c.block[1], c.block[2]);
    block.slices[c.occupied[2]][c.occupied[1]][c.occupied[0]] = 0.625f;
    detail::occupied_bounds bounds;
    for (unsigned d = 0; d < 3; ++d) {
        bounds.lo[d] = bounds.hi[d] = c.occupied[d] + std::int64_t{c.origin[d]};
    }
    const patient_model::occupancy o = detail::occupied_part(block, c.origin, bounds, *grid);
    ASSERT_TRUE(o.values);
    EXPECT_EQ(o.offset, c.offset);
    const auto stack = o.values->result();
    const Grid3D<float>& part = *stack->grid();
    ASSERT_EQ(part.nx, 2);
    ASSERT_EQ(part.ny, 2);
    ASSERT_EQ(part.nz, 2);
    for (int k = 0; k < 2; ++k) {
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i) {
                const bool occupied = i == c.occupied_in_part[0] && j == c.occupied_in_part[1] &&
                                      k == c.occupied_in_part[2];
                EXPECT_EQ(part.slices[k][j][i], occupied ? 0.625f : 0.0f)
                    << "part voxel " << i << ", " << j << ", " << k;
            }
        }
    }
    EXPECT_EQ(stack->coordinate_system()->z()->origin(), static_cast<double>(c.offset[2]));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OccupiedPart,
    ::testing::Values(
        part_case{"last_slice_of_the_block", {4, 3, 3}, {2, 3, 4}, {1, 1, 2}, {3, 4, 6}, {0, 0, 0}},
        part_case{"last_row_of_the_block", {4, 3, 3}, {2, 3, 4}, {1, 2, 1}, {3, 5, 5}, {0, 0, 0}},
        part_case{
            "last_column_of_the_block", {4, 3, 3}, {2, 3, 4}, {3, 1, 1}, {5, 4, 5}, {0, 0, 0}},
        part_case{"last_voxel_of_the_block", {4, 3, 3}, {2, 3, 4}, {3, 2, 2}, {5, 5, 6}, {0, 0, 0}},
        // The grid's last slice: the part reaches back into the block instead.
        part_case{"last_slice_of_the_grid", {4, 3, 3}, {2, 3, 7}, {1, 1, 2}, {3, 4, 8}, {0, 0, 1}},
        part_case{"inside_the_block", {4, 3, 3}, {2, 3, 4}, {1, 1, 1}, {3, 4, 5}, {0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// No voxel above 0: nothing is kept.
TEST(OccupiedPart, EmptyBoundsKeepNoValues) {
    const auto grid = testing::regular_system({0, 1, 9}, {0, 1, 9}, {0, 1, 9});
    Grid3D<float> block(3, 3, 3);
    const patient_model::occupancy o =
        detail::occupied_part(block, {1, 1, 1}, detail::occupied_bounds(), *grid);
    EXPECT_FALSE(o.values);
}

struct find_case {
    const char* name;
    float minimum;
    std::uint32_t first, end;  // calculation slices searched
    std::array<std::int64_t, 3> lo, hi;
};

void PrintTo(const find_case& c, std::ostream* os) {
    *os << c.name;
}

class FindOccupied : public ::testing::TestWithParam<find_case> {};

// The bounds of the voxels above 0 (at or above the minimum occupancy, those below it set to
// 0) among the slices searched; slices beyond the block are left out.
TEST_P(FindOccupied, BoundsTheVoxelsAboveZeroOfTheSlicesSearched) {
    const find_case c = GetParam();
    Grid3D<float> block(4, 4, 3);  // calculation voxels (2..5, 1..4, 6..8)
    block.slices[0][1][1] = 0.2f;  // (3, 2, 6)
    block.slices[1][3][0] = 0.9f;  // (2, 4, 7)
    block.slices[2][0][3] = 0.5f;  // (5, 1, 8)
    const detail::occupied_bounds b =
        detail::find_occupied(block, {2, 1, 6}, c.first, c.end, c.minimum);
    for (unsigned d = 0; d < 3; ++d) {
        EXPECT_EQ(b.lo[d], c.lo[d]) << "axis " << d;
        EXPECT_EQ(b.hi[d], c.hi[d]) << "axis " << d;
    }
    if (c.minimum > 0.2f && c.first <= 6 && c.end > 6) {
        EXPECT_EQ(block.slices[0][1][1], 0.0f);
    }
}

constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Cases, FindOccupied,
    ::testing::Values(find_case{"all_slices", 0.0f, 6, 9, {2, 1, 6}, {5, 4, 8}},
                      find_case{"one_slice", 0.0f, 7, 8, {2, 4, 7}, {2, 4, 7}},
                      find_case{"beyond_the_block", 0.0f, 8, 12, {5, 1, 8}, {5, 1, 8}},
                      find_case{"before_the_block", 0.0f, 0, 6, {none, none, none}, {-1, -1, -1}},
                      find_case{"minimum_occupancy", 0.4f, 6, 9, {2, 1, 7}, {5, 4, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace resample3d
