/*
 * Pins down the bytes that portable_binary_oarchive writes and portable_binary_iarchive reads, by
 * comparing hex dumps with fixed text and by feeding hand-made bytes to the reader. Sound values
 * are checked in both directions, while damaged, oversized or contradictory input must end in a
 * particular exception. Many tests go through the archive_bytes helpers and deal in the body after
 * the header; those about header, flags or remaining bytes build their own streams and archives.
 * The rule behind many of the expected strings is that an integer is a signed length byte followed
 * by that many magnitude bytes.
 */
#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"
#include "dosewire/tests/ArchiveBytes.h"

namespace {

using archive_bytes::fromHex;
using archive_bytes::header;
using archive_bytes::toHex;
using boost::archive::archive_exception;

// One int member is enough here: the class id tests need a class that is saved and loaded through
// a pointer, and they never look at its value.
struct Node {
    int value = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned int) {
        ar& value;
    }
};

// Reduces a read to one code that a table can hold: the code of the archive_exception that ended
// it, or no_exception when readFn returns, which is how the accepted streams are expressed.
archive_exception::exception_code codeOf(const std::string& bytes, void (*readFn)(std::istream&)) {
    std::stringstream ss(bytes);
    try {
        readFn(ss);
    } catch (const portable_binary_iarchive_exception&) {
        // Let through, so that a case expecting a Boost code fails instead of matching on the code
        // this exception carries. The handler has to stand before the one for the base class,
        // which would otherwise catch it.
        throw;
    } catch (const archive_exception& e) {
        return e.code;
    }
    return archive_exception::no_exception;
}

TEST(PortableBinaryArchive, HeaderIsTwentySevenBytes) {
    const std::string bytes = archive_bytes::write();
    EXPECT_EQ(bytes.size(), 27u);
    EXPECT_EQ(bytes, header());
    // 0x16 is 22, the length of the signature text. Length prefix, text, library version 11 as 01
    // 0b and one flag byte make 2 + 22 + 2 + 1 = 27.
    EXPECT_EQ(toHex(bytes.substr(0, 2)), "01 16");
    EXPECT_EQ(toHex(bytes.substr(24)), "01 0b 00");
}

struct IntegerCase {
    std::int64_t value;
    const char* hex;
};

class IntegerEncoding : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerEncoding, WritesSignedLengthAndLittleEndianMagnitude) {
    EXPECT_EQ(archive_bytes::bodyHex(GetParam().value), GetParam().hex);
}

TEST_P(IntegerEncoding, ReadsBackTheSameValue) {
    // Starts at a value that no case uses, so a read that leaves it untouched fails.
    std::int64_t value = 42;
    archive_bytes::read(fromHex(GetParam().hex), value);
    EXPECT_EQ(value, GetParam().value);
}

// The sign sits in the length byte and the rest is the absolute value, lowest byte first: -256 has
// length -2, which is fe, then 00 01. Zero needs no value bytes. The minimum has the magnitude
// 2^63, one more than the maximum, so its top byte is 80 and the magnitude alone would not fit an
// int64_t.
INSTANTIATE_TEST_SUITE_P(Golden, IntegerEncoding,
                         ::testing::Values(IntegerCase{0, "00"}, IntegerCase{1, "01 01"},
                                           IntegerCase{11, "01 0b"}, IntegerCase{22, "01 16"},
                                           IntegerCase{255, "01 ff"}, IntegerCase{256, "02 00 01"},
                                           IntegerCase{65535, "02 ff ff"}, IntegerCase{-1, "ff 01"},
                                           IntegerCase{-256, "fe 00 01"},
                                           IntegerCase{std::numeric_limits<std::int64_t>::max(),
                                                       "08 ff ff ff ff ff ff ff 7f"},
                                           IntegerCase{std::numeric_limits<std::int64_t>::min(),
                                                       "f8 00 00 00 00 00 00 00 80"}));

TEST(PortableBinaryArchive, PrimitivesOtherThanIntegersAreRaw) {
    const float f = 1.5f;
    const double d = -2.25;
    const char c = 'x';
    const bool yes = true;
    // Four bytes for 1.5f (3fc00000, lowest byte first), eight for -2.25 (c002000000000000), 78
    // for 'x', and 01 01 for the bool, which takes the integer form with a length byte.
    EXPECT_EQ(archive_bytes::bodyHex(f, d, c, yes), "00 00 c0 3f 00 00 00 00 00 00 02 c0 78 01 01");
}

TEST(PortableBinaryArchive, StringsAndCharacterVectors) {
    EXPECT_EQ(archive_bytes::bodyHex(std::string()), "00");
    // The length is itself an archived integer, so 2 becomes 01 02 in front of the characters.
    EXPECT_EQ(archive_bytes::bodyHex(std::string("ab")), "01 02 61 62");
    // Count and item version; vectors of characters carry no class information.
    EXPECT_EQ(archive_bytes::bodyHex(std::vector<char>()), "00 00");
    // Count 1 as 01 01, item version 0 as 00, then the eight raw bytes of 1.0.
    EXPECT_EQ(archive_bytes::bodyHex(std::vector<double>{1.0}), "01 01 00 00 00 00 00 00 00 f0 3f");
}

TEST(PortableBinaryArchive, NullPointerIsClassIdMinusOne) {
    Node* none = nullptr;
    EXPECT_EQ(archive_bytes::bodyHex(none), "ff 01");
    // Not null and never dereferenced: the test passes only if the read itself sets the pointer to
    // null.
    Node* back = reinterpret_cast<Node*>(1);
    archive_bytes::read(fromHex("ff 01"), back);
    EXPECT_EQ(back, nullptr);
}

TEST(PortableBinaryArchive, ClassIdBelowMinusOneIsRefused) {
    Node* back = nullptr;
    try {
        // ff 02 decodes to -2. Unlike -1, which stands for null, it names no class, so no object
        // can be built from it.
        archive_bytes::read(fromHex("ff 02"), back);
        FAIL() << "no exception";
    } catch (const archive_exception& e) {
        EXPECT_EQ(e.code, archive_exception::unregistered_class);
    }
    delete back;
}

// A body holding one integer, and the size of the variable it is read into; the name becomes part
// of the test's name.
struct LimitCase {
    const char* name;
    const char* body;
    int width;  // bytes of the target type
    bool fits;
};

class IntegerLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(IntegerLimits, LengthAboveTargetSizeCannotBeRepresented) {
    const std::string body = fromHex(GetParam().body);
    // The target type has to be known at compile time, so the width selects one of three reads. As
    // a lambda the same read serves the passing and the throwing branch.
    auto readIt = [&] {
        switch (GetParam().width) {
            case 2: {
                std::int16_t v;
                archive_bytes::read(body, v);
                break;
            }
            case 4: {
                std::int32_t v;
                archive_bytes::read(body, v);
                break;
            }
            default: {
                std::int64_t v;
                archive_bytes::read(body, v);
            }
        }
    };
    if (GetParam().fits) {
        EXPECT_NO_THROW(readIt());
    } else {
        try {
            readIt();
            FAIL() << "no exception";
        } catch (const portable_binary_iarchive_exception& e) {
            EXPECT_STREQ(e.what(), "integer cannot be represented");
            EXPECT_EQ(e.code, archive_exception::other_exception);
        }
    }
}

// The limit is on the length, whatever its sign: three bytes are too many for a 16-bit target both
// as 03 and as fd, which is -3. Two bytes fit, 02 01 02 being 0x0201 or 513.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerLimits,
    ::testing::Values(LimitCase{"ThreeFor16", "03 01 02 03", 2, false},
                      LimitCase{"TwoFor16", "02 01 02", 2, true},
                      LimitCase{"MinusThreeFor16", "fd 01 02 03", 2, false},
                      LimitCase{"FiveFor32", "05 01 02 03 04 05", 4, false},
                      LimitCase{"EightFor64", "08 01 02 03 04 05 06 07 08", 8, true},
                      LimitCase{"NineFor64", "09 01 02 03 04 05 06 07 08 09", 8, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortableBinaryArchive, ClassIdWithThreeLengthBytesCannotBeRepresented) {
    Node* back = nullptr;
    // The value is 1 and would fit a class id; the three length bytes alone get it refused.
    EXPECT_THROW(archive_bytes::read(fromHex("03 01 00 00"), back),
                 portable_binary_iarchive_exception);
}

// Here bytes is the whole stream, header included, because several cases damage the header itself.
struct StreamErrorCase {
    const char* name;
    std::string bytes;
    archive_exception::exception_code code;
};

class ReaderFailures : public ::testing::TestWithParam<StreamErrorCase> {};

TEST_P(ReaderFailures, ThrowBoostArchiveCode) {
    // Captures nothing, so it converts to the plain function pointer codeOf takes. The constructor
    // reads the header and >> the integer, so one reader reaches the failures of both.
    const auto readInt = [](std::istream& is) {
        portable_binary_iarchive ar(is);
        std::int64_t v;
        ar >> v;
    };
    EXPECT_EQ(codeOf(GetParam().bytes, readInt), GetParam().code);
}

const std::string signature = "serialization::archive";

// Length byte 80 is -128 and counts as a stream error, not as an integer too wide for its target.
// The differing signature also has 22 characters, so its text must be compared. The huge length
// has nothing after it yet gives invalid_signature, so it is judged before any text is read. In
// the version cases the last 00 is the integer zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderFailures,
    ::testing::Values(
        StreamErrorCase{"LengthByte0x80", header() + fromHex("80 01"),
                        archive_exception::input_stream_error},
        StreamErrorCase{"TooFewValueBytes", header() + fromHex("04 01 02"),
                        archive_exception::input_stream_error},
        StreamErrorCase{"NoLengthByte", header(), archive_exception::input_stream_error},
        StreamErrorCase{"EmptyStream", "", archive_exception::input_stream_error},
        StreamErrorCase{"NoFlagByte", header().substr(0, 26),
                        archive_exception::input_stream_error},
        StreamErrorCase{"SignatureTooShort",
                        fromHex("01 15") + signature.substr(0, 21) + fromHex("01 0b 00 00"),
                        archive_exception::invalid_signature},
        StreamErrorCase{"SignatureDiffers",
                        fromHex("01 16") + "serialization:archive!" + fromHex("01 0b 00 00"),
                        archive_exception::invalid_signature},
        StreamErrorCase{"HugeSignatureLength", fromHex("08 ff ff ff ff ff ff ff 7f"),
                        archive_exception::invalid_signature},
        StreamErrorCase{"LibraryVersion12", fromHex("01 16") + signature + fromHex("01 0c 00 00"),
                        archive_exception::unsupported_version},
        StreamErrorCase{"LibraryVersion11", header() + fromHex("00"),
                        archive_exception::no_exception},
        StreamErrorCase{"LibraryVersion10", fromHex("01 16") + signature + fromHex("01 0a 00 00"),
                        archive_exception::no_exception},
        StreamErrorCase{"LibraryVersion0", fromHex("01 16") + signature + fromHex("00 00 00"),
                        archive_exception::no_exception}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortableBinaryArchive, OlderLibraryVersionsAreReadAsEleven) {
    // The header names version 10 (0a). The body is count 2, item version 0 and the two
    // characters.
    std::stringstream ss(fromHex("01 16") + signature + fromHex("01 0a 00") +
                         fromHex("01 02 00 61 62"));
    portable_binary_iarchive ar(ss);
    EXPECT_EQ(ar.get_library_version(), boost::archive::library_version_type(11));
    // Item versions are read as they are from library version 4 on.
    std::vector<char> text;
    ar >> text;
    EXPECT_EQ(std::string(text.begin(), text.end()), "ab");
}

TEST(PortableBinaryArchive, BigEndianFlagReordersIntegersButNotFloats) {
    std::stringstream out;
    {
        portable_binary_oarchive ar(out, portable_binary_archive::endian_big);
        const std::int32_t v = 256;
        const float f = 1.5f;
        ar << v << f;
    }
    // Flag byte 40 marks big-endian order: 256 becomes 02 01 00, while 1.5f keeps the bytes 00 00
    // c0 3f it has in a little-endian archive.
    const std::string expected =
        fromHex("01 16") + signature + fromHex("01 0b 40 02 01 00 00 00 c0 3f");
    EXPECT_EQ(toHex(out.str()), toHex(expected));

    std::stringstream in(expected);
    // Opened without flags, so the byte order has to come from the flag byte in the stream.
    portable_binary_iarchive ar(in);
    std::int32_t v = 0;
    float f = 0;
    ar >> v >> f;
    EXPECT_EQ(v, 256);
    EXPECT_EQ(f, 1.5f);
}

TEST(PortableBinaryArchive, NoHeaderAndLittleEndianFlagsKeepTheFlagByte) {
    // no_header drops the signature and the library version, yet the first byte is still the flag
    // byte: 00, 80 or 40. The reader below is told of the missing header but not of the order, and
    // must find 256 in all three.
    const struct {
        unsigned int flags;
        const char* hex;
    } cases[] = {
        {boost::archive::no_header, "00 02 00 01"},
        {boost::archive::no_header | portable_binary_archive::endian_little, "80 02 00 01"},
        {boost::archive::no_header | portable_binary_archive::endian_big, "40 02 01 00"}};
    for (const auto& c : cases) {
        std::stringstream out;
        {
            portable_binary_oarchive ar(out, c.flags);
            const std::uint16_t v = 256;
            ar << v;
        }
        EXPECT_EQ(toHex(out.str()), c.hex);
        std::stringstream in(out.str());
        portable_binary_iarchive ar(in, boost::archive::no_header);
        std::uint16_t v = 0;
        ar >> v;
        EXPECT_EQ(v, 256);
    }
}

TEST(PortableBinaryArchive, BothEndianBitsFailBeforeWriting) {
    std::stringstream out;
    try {
        // The constructor has to throw before it writes, or the caller's stream would be left with
        // the start of an unusable archive.
        portable_binary_oarchive ar(
            out, portable_binary_archive::endian_big | portable_binary_archive::endian_little);
        FAIL() << "no exception";
    } catch (const portable_binary_oarchive_exception& e) {
        EXPECT_STREQ(e.what(), "cannot be both big and little endian");
    }
    EXPECT_TRUE(out.str().empty());
}

TEST(PortableBinaryArchive, LyingSizesFailWithoutAllocating) {
    // The string claims 2^63 - 1 characters and holds one; the negative length is -5. The vector
    // has two bytes of class information, a count of 2^60, an item version and a single byte.
    const struct {
        const char* name;
        const char* body;
    } cases[] = {
        {"string", "08 ff ff ff ff ff ff ff 7f 61"},
        {"negative string length", "ff 05 61"},
        {"vector count", "00 00 08 00 00 00 00 00 00 00 10 00 61"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body = fromHex(c.body);
        // Only archive_exception is caught, so a bad_alloc or length_error from believing the size
        // would escape and fail the test.
        try {
            if (std::string(c.name) == "vector count") {
                std::vector<std::string> v;
                archive_bytes::read(body, v);
            } else {
                std::string s;
                archive_bytes::read(body, s);
            }
            FAIL() << "no exception";
        } catch (const archive_exception& e) {
            EXPECT_EQ(e.code, archive_exception::input_stream_error);
        }
    }
}

TEST(PortableBinaryArchive, RequireAvailableGuardsProductsAgainstOverflow) {
    std::stringstream ss(header() + std::string(16, '\0'));
    portable_binary_iarchive ar(ss);
    EXPECT_EQ(ar.remainingBytes(), 16u);
    EXPECT_NO_THROW(ar.requireAvailable(4, sizeof(float)));
    EXPECT_THROW(ar.requireAvailable(5, sizeof(float)), archive_exception);
    // (2^63 - 1) * 4 does not fit 64 bits, so a plain multiplication would wrap around.
    EXPECT_THROW(ar.requireAvailable(std::numeric_limits<std::uint64_t>::max() / 2, 4),
                 archive_exception);
    std::int64_t v = 1;
    // One 00 byte is a complete integer, so 16 drops to 15. That also shows that the checks above
    // consumed nothing.
    ar >> v;
    EXPECT_EQ(ar.remainingBytes(), 15u);
}

TEST(PortableBinaryArchive, FloatBlocksMatchSingleFloats) {
    const std::vector<float> values{1.0f, -2.5f, 3.25f};
    std::stringstream block;
    {
        portable_binary_oarchive ar(block);
        // No count goes into the stream, which is why the bytes can equal those of single floats.
        // The reader must know the number beforehand and size its storage before loadFloats.
        ar.saveFloats(values.data(), values.size());
    }
    std::stringstream single;
    {
        portable_binary_oarchive ar(single);
        for (float f : values) {
            ar << f;
        }
    }
    EXPECT_EQ(block.str(), single.str());
    std::vector<float> back(3);
    portable_binary_iarchive ar(single);
    ar.loadFloats(back.data(), back.size());
    EXPECT_EQ(back, values);
}

}  // namespace
