#include "DesktopClientResampler/private/occupied_part.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/tests/support/node_fixtures.h"

namespace resample3d {
namespace {

struct part_case {
    const char* name;
    std::array<std::int64_t, 3> occupied;  // the one voxel above 0, in calculation grid indices
    std::array<std::uint32_t, 3> offset;   // expected of the part
    std::array<int, 3> occupied_in_part;   // where that voxel lies in the part
};

void PrintTo(const part_case& c, std::ostream* os) {
    *os << c.name;
}

detail::occupied_piece one_voxel_piece(const std::array<std::int64_t, 3>& at, float value) {
    detail::occupied_piece piece;
    for (unsigned d = 0; d < 3; ++d) {
        piece.bounds.lo[d] = piece.bounds.hi[d] = at[d];
    }
    piece.values = boost::make_shared<Grid3D<float>>(1, 1, 1);
    piece.values->values[0] = value;
    return piece;
}

class OccupiedPart : public ::testing::TestWithParam<part_case> {};

// A region occupying one voxel keeps a part of two voxels along each axis: one beyond the
// voxels its slabs found where the grid goes on, else one before; that voxel is 0, read from
// nowhere (the sanitizer build sees a read past a piece).
TEST_P(OccupiedPart, ReachesBeyondTheSampledVoxelsWithZerosOnly) {
    const part_case c = GetParam();
    const auto grid = testing::regular_system({0, 1, 9}, {0, 1, 9}, {0, 1, 9});  // 10 ticks each
    const patient_model::occupancy o =
        detail::occupied_part({one_voxel_piece(c.occupied, 0.625f)}, *grid);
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
    ::testing::Values(part_case{"inside_the_grid", {3, 4, 6}, {3, 4, 6}, {0, 0, 0}},
                      // The grid's last tick: the part reaches back instead.
                      part_case{"last_slice_of_the_grid", {3, 4, 9}, {3, 4, 8}, {0, 0, 1}},
                      part_case{"last_row_of_the_grid", {3, 9, 6}, {3, 8, 6}, {0, 1, 0}},
                      part_case{"last_column_of_the_grid", {9, 4, 6}, {8, 4, 6}, {1, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The pieces of several slabs land where they lie, the voxels between them 0.
TEST(OccupiedPart, PiecesOfSeveralSlabsLandWhereTheyLie) {
    const auto grid = testing::regular_system({0, 1, 9}, {0, 1, 9}, {0, 1, 9});
    const patient_model::occupancy o = detail::occupied_part(
        {one_voxel_piece({2, 3, 4}, 0.25f), one_voxel_piece({5, 3, 7}, 0.75f)}, *grid);
    ASSERT_TRUE(o.values);
    EXPECT_EQ(o.offset, (std::array<std::uint32_t, 3>{2, 3, 4}));
    const auto stack = o.values->result();
    const Grid3D<float>& part = *stack->grid();
    ASSERT_EQ(part.nx, 4);
    ASSERT_EQ(part.ny, 2);
    ASSERT_EQ(part.nz, 4);
    std::size_t set = 0;
    for (std::size_t v = 0; v < part.size(); ++v) {
        set += part.values[v] != 0 ? 1 : 0;
    }
    EXPECT_EQ(set, 2u);
    EXPECT_EQ(part.slices[0][0][0], 0.25f);
    EXPECT_EQ(part.slices[3][0][3], 0.75f);
}

// No voxel above 0: nothing is kept.
TEST(OccupiedPart, NoPiecesKeepNoValues) {
    const auto grid = testing::regular_system({0, 1, 9}, {0, 1, 9}, {0, 1, 9});
    EXPECT_FALSE(detail::occupied_part({}, *grid).values);
}

struct piece_case {
    const char* name;
    std::array<int, 3> occupied;  // the voxel above 0 in the slab's output
    float minimum;
    bool kept;
};

void PrintTo(const piece_case& c, std::ostream* os) {
    *os << c.name;
}

class TrimmedPiece : public ::testing::TestWithParam<piece_case> {};

// A slab keeps the box of its voxels above the minimum, read from within its output: one in its
// last slice, row or column too (the sanitizer build sees a read past the output).
TEST_P(TrimmedPiece, KeepsTheBoxOfItsVoxelsAboveZero) {
    const piece_case c = GetParam();
    Grid3D<float> slab(4, 3, 2);  // calculation voxels (2..5, 3..5, 6..7)
    slab.slices[0][0][0] = 0.125f;
    slab.slices[c.occupied[2]][c.occupied[1]][c.occupied[0]] = 0.5f;
    const detail::occupied_piece piece = detail::trimmed_piece(slab, {2, 3, 6}, c.minimum);
    if (!c.kept) {
        EXPECT_FALSE(piece.values);
        return;
    }
    ASSERT_TRUE(piece.values);
    const std::int64_t lo[3] = {2, 3, 6};
    const std::int64_t hi[3] = {2 + c.occupied[0], 3 + c.occupied[1], 6 + c.occupied[2]};
    const bool with_corner = c.minimum <= 0.125f;
    for (unsigned d = 0; d < 3; ++d) {
        EXPECT_EQ(piece.bounds.lo[d], with_corner ? lo[d] : hi[d]) << "axis " << d;
        EXPECT_EQ(piece.bounds.hi[d], hi[d]) << "axis " << d;
    }
    const Grid3D<float>& kept = *piece.values;
    EXPECT_EQ(kept.slices[kept.nz - 1][kept.ny - 1][kept.nx - 1], 0.5f);
    if (with_corner) {
        EXPECT_EQ(kept.slices[0][0][0], 0.125f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimmedPiece,
                         ::testing::Values(piece_case{"last_voxel", {3, 2, 1}, 0.0f, true},
                                           piece_case{"last_slice", {1, 1, 1}, 0.0f, true},
                                           piece_case{"above_the_minimum", {3, 2, 1}, 0.3f, true},
                                           piece_case{"below_the_minimum", {3, 2, 1}, 0.6f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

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
