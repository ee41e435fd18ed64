/*
 * Checks the eight header bytes, the checksum that protects them and the refusal of damaged or
 * oversized values. Each change through a setter or clear() has to leave a matching checksum,
 * because the getters verify it first and throw on a mismatch. The tests compare raw bytes as well
 * as values read back, which fixes the wire format.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "dosewire/private/Header.h"

namespace {

using Tavri::Header;

// Widened to int so the bytes compare with the tables below and print as numbers when a test
// fails.
std::vector<int> bytesOf(const Header& h) {
    return std::vector<int>(h.bytes(), h.bytes() + Header::SIZE);
}

struct HeaderCase {
    // GoogleTest finds this friend through its argument type and uses it to print a failing case.
    friend void PrintTo(const HeaderCase& c, std::ostream* os) {
        *os << c.length << "/" << c.version;
    }
    std::uint32_t length;
    bool compressed;
    unsigned version;
    std::vector<int> bytes;
};

class HeaderBytes : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderBytes, MatchesTheWireLayout) {
    const HeaderCase& c = GetParam();
    Header h;
    // Zero and false values skip their setter, so the first row tests an untouched header. Its
    // checksum of 0 is valid because this CRC starts at 0 and zero bytes leave it there.
    if (c.version != 0)
        h.setVersion(c.version);
    if (c.compressed)
        h.enableCompression();
    if (c.length != 0)
        h.setLength(c.length);
    EXPECT_EQ(bytesOf(h), c.bytes);
    EXPECT_EQ(h.getLength(), c.length);
    EXPECT_EQ(h.getVersion(), c.version);
    EXPECT_EQ(h.isCompressionEnabled(), c.compressed);
}

// Bytes 0 to 3 hold the length, low byte first, byte 4 the compression flag, byte 5 the version
// and bytes 6 and 7 the CRC of the first six. In the second row the zeros keep the CRC at 0, then
// the version byte 01 turns it into 0xC0C1, stored as C1 C0.
INSTANTIATE_TEST_SUITE_P(
    WorkedHeaders, HeaderBytes,
    ::testing::Values(
        HeaderCase{0, false, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        HeaderCase{0, false, 1, {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xC1, 0xC0}},
        HeaderCase{1, false, 1, {0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xC0, 0x11}},
        HeaderCase{256, false, 1, {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0xFC, 0x00}},
        HeaderCase{0x12345678, false, 1, {0x78, 0x56, 0x34, 0x12, 0x00, 0x01, 0x2D, 0x81}},
        HeaderCase{1000, true, 1, {0xE8, 0x03, 0x00, 0x00, 0x01, 0x01, 0x93, 0x78}},
        HeaderCase{4294967295u, false, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0xC1, 0xFF}}));

// Tests the checksum on its own with the customary check string, so an error in the algorithm is
// told apart from one in the layout.
TEST(Header, Crc16ArcHasItsCheckValue) {
    const char* check = "123456789";
    EXPECT_EQ(Header::crc16Arc(reinterpret_cast<const unsigned char*>(check), 9), 0xBB3D);
}

TEST(Header, RejectsEverySingleBitFlip) {
    Header good;
    good.setVersion(1);
    good.setLength(256);
    for (unsigned bit = 0; bit < 8 * Header::SIZE; ++bit) {
        Header h = good;
        // Writes past the setters, so the checksum is not renewed. Bit 13, for example, is mask
        // 0x20 in byte 1. The loop also covers the checksum's own bits.
        static_cast<unsigned char*>(h.getVoidPointer())[bit / 8] ^=
            static_cast<unsigned char>(1u << (bit % 8));
        SCOPED_TRACE(bit);
        try {
            h.getLength();
            ADD_FAILURE() << "length accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Cannot retrieve length from a corrupted header.");
        }
        // Each getter has its own try block because each must verify the checksum by itself.
        try {
            h.getVersion();
            ADD_FAILURE() << "version accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Cannot retrieve version from a corrupted header.");
        }
        try {
            h.isCompressionEnabled();
            ADD_FAILURE() << "flag accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Cannot retrieve compression flag from a corrupted header.");
        }
    }
}

TEST(Header, RefusesVersionsAboveOneByteAndKeepsItsBytes) {
    Header h;
    h.setVersion(255);
    EXPECT_EQ(h.getVersion(), 255u);
    const std::vector<int> before = bytesOf(h);
    try {
        // 256 would become 0 in a single byte, so it must be refused before anything is written.
        h.setVersion(256);
        ADD_FAILURE() << "version 256 accepted";
    } catch (const std::invalid_argument& e) {
        // rfind with position 0 tests for a prefix, leaving the maximum named after it open.
        EXPECT_EQ(std::string(e.what()).rfind("Supplied version (256) is higher than the currently "
                                              "supported maximum of ",
                                              0),
                  0u);
    }
    EXPECT_EQ(bytesOf(h), before);
}

TEST(Header, ClearMakesAValidEmptyHeader) {
    Header h;
    h.setVersion(1);
    h.enableCompression();
    h.setLength(77);
    // Clearing must renew the checksum too, or the getters below would throw.
    h.clear();
    EXPECT_EQ(h.getLength(), 0u);
    EXPECT_EQ(h.getVersion(), 0u);
    EXPECT_FALSE(h.isCompressionEnabled());
}

}  // namespace
