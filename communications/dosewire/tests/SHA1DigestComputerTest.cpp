/*
 * Checks SHA1DigestComputer against known digests and fixes how its two result forms differ: the
 * text is the usual hex digest, while the raw bytes hold each 32-bit word reversed. compare()
 * works on the raw form, so callers must pass bytes in that order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosewire/SHA1DigestComputer.h"

namespace {

using Tavri::SHA1DigestComputer;

// PrintTo is what GoogleTest calls to describe a parameter; eight characters keep the long input
// out of the test listing.
struct DigestCase {
    friend void PrintTo(const DigestCase& c, std::ostream* os) {
        *os << "\"" << c.input.substr(0, 8) << "\"";
    }
    std::string input;
    std::string hex;
};

class SHA1Digest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(SHA1Digest, GivesTheStandardHexText) {
    SHA1DigestComputer sha;
    sha.compute(GetParam().input.data(), GetParam().input.size());
    EXPECT_EQ(sha.getResultAsString(), GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(
    KnownVectors, SHA1Digest,
    ::testing::Values(DigestCase{"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                      DigestCase{"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
                      DigestCase{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                                 "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
                      DigestCase{std::string("a\0b", 3),
                                 "4a3dec2d1f8245280855c42db0ee4239f917fdb8"}));

std::vector<char> bytes(std::initializer_list<int> values) {
    std::vector<char> out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

TEST(SHA1DigestComputer, StoresEachStateWordLeastSignificantByteFirst) {
    SHA1DigestComputer sha;
    // The first word of this digest is a9993e36 and is stored as 36 3e 99 a9. The same bytes in
    // the usual order must not compare equal.
    sha.compute("abc", 3);
    const std::vector<char> expected =
        bytes({0x36, 0x3E, 0x99, 0xA9, 0x6A, 0x81, 0x06, 0x47, 0x71, 0x25,
               0x3E, 0xBA, 0x6C, 0xC2, 0x50, 0x78, 0x9D, 0xD8, 0xD0, 0x9C});
    EXPECT_EQ(sha.getResult(), expected);
    EXPECT_TRUE(sha.compare(expected));
    const std::vector<char> standard =
        bytes({0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
               0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D});
    EXPECT_FALSE(sha.compare(standard));
}

TEST(SHA1DigestComputer, FreshComputerHoldsZeroBytesAndEmptyText) {
    // Before any compute() the raw form already has its 20 bytes, all zero, whereas the text is
    // empty; an empty vector therefore does not match.
    const SHA1DigestComputer sha;
    EXPECT_EQ(sha.getResult(), std::vector<char>(20, 0));
    EXPECT_TRUE(sha.getResultAsString().empty());
    EXPECT_TRUE(sha.compare(std::vector<char>(20, 0)));
    EXPECT_FALSE(sha.compare(std::vector<char>()));
}

}  // namespace
