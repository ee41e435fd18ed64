/*
 * Checks the memory layout, copying and size limits of the float grid and of the bit-packed bool
 * grid. Parameterized suites run the same checks over small shapes, and the expected positions are
 * worked out in the tests independently of the grids' own accessors. The size tests cover the
 * largest voxel count that is accepted, products that overflow 32 bits, and extents that are zero
 * or negative.
 */
#include "DesktopClientResampler/Grid3D.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <typeinfo>

namespace {

struct Extents {
    int nx, ny, nz;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to name the failing
// shape instead of dumping the struct's bytes.
void PrintTo(const Extents& c, std::ostream* os) {
    *os << c.nx << "x" << c.ny << "x" << c.nz;
}

class FloatGridShape : public ::testing::TestWithParam<Extents> {};

TEST_P(FloatGridShape, TablesAndFlatIndexNameTheSameVoxel) {
    const Extents e = GetParam();
    Grid3D<float> g(e.nx, e.ny, e.nz);
    ASSERT_EQ(g.count, e.nx * e.ny * e.nz);
    for (int z = 0; z < e.nz; ++z) {
        for (int y = 0; y < e.ny; ++y) {
            for (int x = 0; x < e.nx; ++x) {
                // x runs fastest, then y, then z. In a 3 x 2 x 4 grid, voxel (1, 1, 2) is 1 + 3 *
                // (1 + 2 * 2) = 16.
                const int flat = x + e.nx * (y + e.ny * z);
                // Compares addresses, not values, so a slice table pointing into other storage
                // fails even though a new grid holds the same zero everywhere.
                EXPECT_EQ(&g.slices[z][y][x], &g.values[flat]);
                EXPECT_EQ(g.slices[z][y][x], 0.0f);
            }
        }
    }
}

TEST_P(FloatGridShape, CopyIsIndependentOfItsSource) {
    const Extents e = GetParam();
    Grid3D<float> g(e.nx, e.ny, e.nz);
    for (int i = 0; i < g.count; ++i) {
        // Multiples of 0.5 this small are exact in float, so the comparisons below need no
        // tolerance.
        g.values[i] = static_cast<float>(i) * 0.5f;
    }
    Grid3D<float> copy(g);
    ASSERT_EQ(copy.count, g.count);
    EXPECT_NE(copy.values, g.values);
    EXPECT_EQ(std::memcmp(copy.values, g.values, sizeof(float) * g.count), 0);
    // The copied tables must point into the copy's own values; tables copied as plain pointers
    // would still lead to the source.
    EXPECT_EQ(&copy.slices[e.nz - 1][e.ny - 1][e.nx - 1], &copy.values[copy.count - 1]);
    // Overwrites the source after copying: the last voxel of the copy must keep its old value,
    // which is never -7.
    g.fill(-7.0f);
    EXPECT_EQ(copy.values[copy.count - 1], static_cast<float>(copy.count - 1) * 0.5f);

    // Starts from another size, so for the larger shapes the assignment has to replace both the
    // storage and the tables.
    Grid3D<float> assigned(1, 1, 1);
    assigned = copy;
    EXPECT_EQ(assigned.nz, e.nz);
    EXPECT_EQ(std::memcmp(assigned.values, copy.values, sizeof(float) * copy.count), 0);
    EXPECT_EQ(&assigned.slices[e.nz - 1][0][0], &assigned.values[(e.nz - 1) * e.nx * e.ny]);
}

INSTANTIATE_TEST_SUITE_P(Shapes, FloatGridShape,
                         ::testing::Values(Extents{1, 1, 1}, Extents{3, 2, 4}, Extents{33, 2, 1},
                                           Extents{1, 7, 3}));

TEST(FloatGrid, FillOfSingleVoxelGridReachesThroughSliceTable) {
    Grid3D<float> g(1, 1, 1);
    EXPECT_EQ(g.count, 1);
    g.fill(5.0f);
    EXPECT_EQ(g.slices[0][0][0], 5.0f);
}

// `refused` tells whether the product of the extents exceeds 2147483647, the largest int.
struct SizeCase {
    Extents e;
    bool refused;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.e.nx << "x" << c.e.ny << "x" << c.e.nz;
}

// Spells the extents as the exception texts do, for example "1000 x 1000 x 2148"; PrintTo leaves
// out the spaces.
std::string extents(const Extents& e) {
    return std::to_string(e.nx) + " x " + std::to_string(e.ny) + " x " + std::to_string(e.nz);
}

class FloatGridSizeLimit : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FloatGridSizeLimit, RefusesMoreThanMaxVoxelsNamingTheExtentsAndTheLimit) {
    const SizeCase c = GetParam();
    if (!c.refused) {
        // Would allocate gigabytes: check the constructors' size test alone.
        EXPECT_FALSE(Grid3D<float>::too_large(c.e.nx, c.e.ny, c.e.nz));
        return;
    }
    try {
        Grid3D<float> g(c.e.nx, c.e.ny, c.e.nz);
        FAIL() << "no exception";
    } catch (const std::bad_alloc&) {
        FAIL() << "allocation was attempted";
    } catch (const std::length_error& ex) {
        EXPECT_EQ(std::string(ex.what()), "Grid3D<float>::allocate A grid of " + extents(c.e) +
                                              " voxels exceeds the largest grid of 2147483647 "
                                              "voxels");
    }
    EXPECT_TRUE(Grid3D<float>::too_large(c.e.nx, c.e.ny, c.e.nz));
    // The bool grid has the same limit although it packs 32 voxels into a word; only the start of
    // its message differs.
    try {
        Grid3D<bool> g(c.e.nx, c.e.ny, c.e.nz);
        FAIL() << "no exception";
    } catch (const std::length_error& ex) {
        EXPECT_EQ(std::string(ex.what()), "Grid3D<bool> A grid of " + extents(c.e) +
                                              " voxels exceeds the largest grid of 2147483647 "
                                              "voxels");
    }
}

// 1000 * 1000 * 2147 = 2147000000 still fits, and one more slice does not. 65536 * 65536 is 2^32,
// which would wrap to 0 in 32 bits and look small, and 46341 is the smallest edge whose square
// exceeds the limit.
INSTANTIATE_TEST_SUITE_P(
    Limits, FloatGridSizeLimit,
    ::testing::Values(SizeCase{{1000, 1000, 2147}, false}, SizeCase{{1000, 1000, 2148}, true},
                      SizeCase{{65536, 65536, 1}, true}, SizeCase{{2147483647, 1, 1}, false},
                      SizeCase{{2147483647, 2, 1}, true}, SizeCase{{46341, 46341, 1}, true}));

class NonPositiveExtents : public ::testing::TestWithParam<Extents> {};

// Expects std::invalid_argument rather than the std::length_error of grids that are too large, so
// callers can tell the two apart.
TEST_P(NonPositiveExtents, AreRefusedByBothGrids) {
    const Extents e = GetParam();
    EXPECT_THROW(Grid3D<float>(e.nx, e.ny, e.nz), std::invalid_argument);
    EXPECT_THROW(Grid3D<bool>(e.nx, e.ny, e.nz), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Extents, NonPositiveExtents,
                         ::testing::Values(Extents{0, 1, 1}, Extents{1, 0, 1}, Extents{1, 1, 0},
                                           Extents{-1, 5, 5}, Extents{5, 5, -2147483647}));

// `word` and `bit` are where voxel (x, y, z) must lie within slice z: with flat = x + nx * y, they
// are flat / 32 and flat % 32.
struct BitCase {
    Extents e;
    int x, y, z;
    std::size_t word;
    unsigned bit;
};

void PrintTo(const BitCase& c, std::ostream* os) {
    *os << c.e.nx << "x" << c.e.ny << "x" << c.e.nz << " voxel " << c.x << "," << c.y << "," << c.z;
}

class MaskBitLayout : public ::testing::TestWithParam<BitCase> {};

TEST_P(MaskBitLayout, VoxelIsBitOfSliceWordLeastSignificantFirst) {
    const BitCase c = GetParam();
    Grid3D<bool> m(c.e.nx, c.e.ny, c.e.nz);
    // Rounds up to whole words: 33 * 2 = 66 bits need (66 + 31) / 32 = 3 words.
    const std::size_t words = (static_cast<std::size_t>(c.e.nx) * c.e.ny + 31) / 32;
    ASSERT_EQ(m.slices.size(), static_cast<std::size_t>(c.e.nz));
    ASSERT_EQ(m.words_per_slice(), words);
    m.set(c.x, c.y, c.z, true);
    // Looks at every word of every slice, so a bit set in the wrong place, or an additional one,
    // is found as well.
    for (int z = 0; z < c.e.nz; ++z) {
        ASSERT_EQ(m.slices[z].size(), words);
        for (std::size_t w = 0; w < words; ++w) {
            const Grid3D<bool>::word_type expected =
                (z == c.z && w == c.word) ? (Grid3D<bool>::word_type(1) << c.bit) : 0u;
            EXPECT_EQ(m.slices[z][w], expected) << "slice " << z << " word " << w;
        }
    }
    EXPECT_TRUE(m.get(c.x, c.y, c.z));
    EXPECT_EQ(m.count_set(), 1u);
    m.set(c.x, c.y, c.z, false);
    EXPECT_FALSE(m.get(c.x, c.y, c.z));
    EXPECT_EQ(m.count_set(), 0u);
}

// Rows are packed without padding between them: in a slice 33 wide, voxel (0, 1) is bit 33, so
// word 1, bit 1, and (32, 1) is bit 65, so word 2, bit 1.
INSTANTIATE_TEST_SUITE_P(
    Bits, MaskBitLayout,
    ::testing::Values(BitCase{{33, 2, 1}, 0, 1, 0, 1, 1}, BitCase{{33, 2, 1}, 32, 1, 0, 2, 1},
                      BitCase{{33, 2, 1}, 31, 0, 0, 0, 31}, BitCase{{32, 1, 3}, 31, 0, 2, 0, 31},
                      BitCase{{5, 5, 2}, 4, 4, 1, 0, 24}, BitCase{{1, 1, 1}, 0, 0, 0, 0, 0}));

TEST(Mask, FullSliceLeavesPaddingBitsZero) {
    // The second slice is the one filled, so the words checked are not simply the first in the
    // grid.
    Grid3D<bool> m(33, 2, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 33; ++x) {
            m.set(x, y, 1, true);
        }
    }
    EXPECT_EQ(m.slices[1][0], 0xFFFFFFFFu);
    EXPECT_EQ(m.slices[1][1], 0xFFFFFFFFu);
    EXPECT_EQ(m.slices[1][2], 0x3u);  // 66 bits: two in the last word, the rest padding
    EXPECT_EQ(m.count_set(), 66u);

    Grid3D<bool> copy(m);
    // Clearing a bit in the source must not reach the copy, which has to own its words.
    m.set(0, 0, 1, false);
    EXPECT_TRUE(copy.get(0, 0, 1));
}

}  // namespace
