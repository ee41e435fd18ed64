/*
 * Checks a three-dimensional array that keeps its elements in one contiguous block: index order,
 * empty volumes, copying, assignment, swapping and sizes too large to allocate. Besides element
 * values the tests compare block addresses, which show whether storage was kept or is shared. A
 * volume with a zero dimension holds no block, so begin() and end() are both null.
 */
#include <gtest/gtest.h>

#include <limits>
#include <new>

#include "dosewire/CubicArray.h"

namespace {

using Volume = Tavri::CubicArray<float>;

TEST(CubicArray, VoxelIndexRunsXFastestThenYThenZ) {
    Volume v(3, 4, 5, 1.5f);
    EXPECT_EQ(v.size(), 60u);
    for (std::size_t n = 0; n < v.size(); ++n) {
        v[n] = static_cast<float>(n);
    }
    EXPECT_EQ(&v.at(2, 3, 4), v.end() - 1);
    EXPECT_EQ(v(2, 3, 4), 59.0f);
    // For (1, 2, 3) in a 3 x 4 x 5 volume this is 1 + 3 * 14 = 43.
    EXPECT_EQ(v(1, 2, 3), static_cast<float>(1 + 3 * (2 + 4 * 3)));
    EXPECT_EQ(v.at(7), 7.0f);
}

TEST(CubicArray, AnyZeroDimensionGivesAnEmptyVolume) {
    const struct { std::size_t w, h, d; } cases[] = {{0, 4, 5}, {3, 0, 5}, {3, 4, 0}, {0, 0, 0}};
    for (const auto& c : cases) {
        const Volume v(c.w, c.h, c.d, 2.0f);
        EXPECT_EQ(v.size(), 0u);
        EXPECT_EQ(v.begin(), nullptr);
        EXPECT_EQ(v.end(), nullptr);
        const Volume copy(v);
        EXPECT_EQ(copy.begin(), nullptr);
    }
    const Volume byDefault;
    EXPECT_EQ(byDefault.size(), 0u);
    EXPECT_EQ(byDefault.begin(), nullptr);
}

TEST(CubicArray, CopyIsDeep) {
    const Volume a(5, 5, 3, 1.0f);
    Volume b(a);
    b(1, 1, 1) = 4.0f;
    EXPECT_EQ(a(1, 1, 1), 1.0f);
    EXPECT_NE(a.begin(), b.begin());
}

TEST(CubicArray, AssignmentReusesBlockOnlyForEqualDimensions) {
    const Volume source(5, 5, 3, 7.0f);
    Volume same(5, 5, 3, 0.0f);
    const float* sameBlock = same.begin();
    same = source;
    EXPECT_EQ(same.begin(), sameBlock);
    EXPECT_EQ(same(4, 4, 2), 7.0f);

    // 5 x 3 x 5 also holds 75 voxels, so matching counts are not enough: the dimensions must be
    // taken over as well.
    Volume other(5, 3, 5, 0.0f);
    other = source;
    EXPECT_EQ(other.width(), 5u);
    EXPECT_EQ(other.height(), 5u);
    EXPECT_EQ(other.depth(), 3u);
    EXPECT_NE(other.begin(), source.begin());
    EXPECT_EQ(other(4, 4, 2), 7.0f);
}

TEST(CubicArray, SelfAssignmentAndSelfSwapKeepContents) {
    Volume v(5, 5, 3, 3.0f);
    const float* block = v.begin();
    Volume& alias = v;
    v = alias;
    v.swap(v);
    EXPECT_EQ(v.begin(), block);
    EXPECT_EQ(v.size(), 75u);
    EXPECT_EQ(v[74], 3.0f);
}

TEST(CubicArray, OverflowingDimensionsFailWithBadAlloc) {
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    // Products (or their byte counts) beyond the address range.
    EXPECT_THROW(Volume(huge, 4, 1, 0.0f), std::bad_alloc);
    EXPECT_THROW(Volume(1, huge / 2, 3, 0.0f), std::bad_alloc);
    // With a 64-bit size_t the product 2^62 still fits; it is the four bytes per float that take
    // it to 2^64.
    EXPECT_THROW(Volume(std::size_t(1) << 31, std::size_t(1) << 31, 1, 0.0f), std::bad_alloc);
}

}  // namespace
