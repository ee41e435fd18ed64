/*
 * Checks that aligned_malloc returns blocks that start on the requested boundary and can be
 * written over their full size, and that it answers impossible requests with null. Each block is
 * handed back through aligned_free, its matching release call.
 */
#include "jni/volblur/AlignedMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

TEST(AlignedMemoryTests, ReturnsAlignedBlocksThatHoldTheWholeSize) {
    for (std::uint64_t alignment : {1u, 2u, 4u, 8u, 16u, 32u, 64u, 4096u, 32768u}) {
        for (std::uint64_t size : {1u, 3u, 16u, 31u, 1000u}) {
            void* p = aligned_malloc(size, alignment);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
            std::memset(p, 0xA5, static_cast<std::size_t>(size));  // ASan: every byte is ours
            aligned_free(p);
        }
    }
}

TEST(AlignedMemoryTests, RefusesImpossibleRequests) {
    EXPECT_EQ(aligned_malloc(0, 16), nullptr);
    EXPECT_EQ(aligned_malloc(16, 0), nullptr);
    EXPECT_EQ(aligned_malloc(16, 48), nullptr);     // not a power of two
    EXPECT_EQ(aligned_malloc(16, 65536), nullptr);  // distance would not fit 16 bits
    // Adding room for the alignment to this size would wrap past 64 bits and look like a small
    // request, so it has to be refused.
    EXPECT_EQ(aligned_malloc(std::numeric_limits<std::uint64_t>::max() - 8, 32), nullptr);
    aligned_free(nullptr);
}

}  // namespace
