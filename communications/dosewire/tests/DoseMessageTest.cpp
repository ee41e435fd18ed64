/*
 * Checks how a message becomes bytes and comes back. A plain body is 40 lower-case hex digits of
 * SHA-1 followed by the archive the digest was taken over; a compressed body starts with the bzip2
 * mark instead. Many tests encode a message, edit the archive at a known place, put a matching
 * digest in front and decode the result. The new digest matters: without it decoding would stop at
 * the checksum and not reach the check under test. The last test covers the factory that numbers
 * messages.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <string>

#include "dosewire/CalcQueueContainer.h"
#include "dosewire/CalcQueueData.h"
#include "dosewire/DoseMessage.h"
#include "dosewire/DoseMessageFactory.h"
#include "dosewire/DoseMessageZipper.h"
#include "dosewire/DosvaraVersion.h"
#include "dosewire/ErrorContainer.h"
#include "dosewire/RequestID.h"
#include "dosewire/SHA1DigestComputer.h"
#include "dosewire/tests/ArchiveBytes.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using archive_bytes::fromHex;
using archive_bytes::toHex;
using Tavri::DoseMessage;
using Tavri::DoseMessageZipper;
using F = Tavri::TestValueFactory;

// Encodes without compression so that the archive bytes can be searched and edited directly, then
// drops the digest. The edited bytes have to go through withDigest() before they can be decoded.
std::string archiveOf(const DoseMessage& m) {
    return DoseMessageZipper(false).encode(m).substr(DoseMessageZipper::DIGEST_LENGTH);
}

// Digests exactly the bytes passed in and puts the hex text in front, the same form that encode()
// produces without compression. Call it after the last edit, since changing even one archive byte
// later makes the digest stale.
std::string withDigest(const std::string& archive) {
    Tavri::SHA1DigestComputer sha;
    sha.compute(archive.data(), archive.size());
    return sha.getResultAsString() + archive;
}

// Builds the archive form of a text: how many bytes the length takes, the length itself, then the
// characters. "abc" becomes 01 03 'a' 'b' 'c'. Pass non-empty text only, because a zero length is
// stored as the single byte 00.
std::string lengthPrefixed(const std::string& s) {
    // Lengths below 256 take one value byte.
    return fromHex("01") + std::string(1, static_cast<char>(s.size())) + s;
}

// What the archive holds for a payload pointer that is not set. It is five bytes long, and the
// offsets in the class version test depend on that.
const std::string NULL_SLOT = fromHex("00 01 01 ff 01");

// Spells out the whole archive byte by byte, so a change in member order or number encoding shows
// up here even if reading and writing still agree with each other.
TEST(DoseMessage, HeartbeatArchiveHasTheProtocolLayout) {
    const DoseMessage heartbeat(DoseMessage::HeartbeatMsg, 0);
    std::string expected =
        archive_bytes::header() + fromHex("00 01 01") + NULL_SLOT + fromHex("00");
    // A heartbeat carries no payload, so these twelve slots are empty, as is the one after the
    // message preamble.
    for (int i = 0; i < 12; ++i)
        expected += NULL_SLOT;
    // Date and library text are taken from the message, since they can differ between runs and
    // builds. The library text has 10 + 2 + 43 + 2 + 18 = 75 characters, so its prefix is 01 4b.
    expected += fromHex("01 13") + lengthPrefixed(heartbeat.date()) +
                lengthPrefixed(heartbeat.composingLibVersion()) + fromHex("00");
    // Compared as hex because the raw archive holds unprintable bytes that would make a failure
    // hard to read.
    EXPECT_EQ(toHex(archiveOf(heartbeat)), toHex(expected));
    EXPECT_EQ(heartbeat.date().size(), 24u);
    EXPECT_EQ(heartbeat.composingLibVersion(), Tavri::DosvaraVersionRaw() + ", " +
                                                   Tavri::buildTypeAndUDI() + ", " +
                                                   Tavri::libraryVersionString());
}

TEST(DoseMessage, RoundTripKeepsEveryMemberIncludingTheWritersDate) {
    const DoseMessage sent(DoseMessage::ClientNameMsg, 5, "Dosvara Desktop Client");
    std::string archive = archiveOf(sent);
    // Give the sent message a date no receiver could make itself.
    const std::string fakeDate = "Mon Dec 28 14:05:09 2020";
    // Both dates have 24 characters, so the replacement leaves the stored length and all later
    // offsets valid.
    const std::size_t at = archive.find(sent.date());
    ASSERT_NE(at, std::string::npos);
    archive.replace(at, fakeDate.size(), fakeDate);
    // The temporary body lives until the end of this statement, which covers the decode() call.
    // The size is the archive plus the 40 digest characters.
    const auto got =
        DoseMessageZipper(false).decode(withDigest(archive).data(), archive.size() + 40);
    EXPECT_EQ(got->id(), DoseMessage::ClientNameMsg);
    EXPECT_EQ(got->serial(), 5u);
    EXPECT_EQ(got->text(), "Dosvara Desktop Client");
    EXPECT_EQ(got->date(), fakeDate);
    EXPECT_EQ(got->composingLibVersion(), sent.composingLibVersion());
    EXPECT_FALSE(got->beamInfo());
    EXPECT_FALSE(got->requestID());
}

// An archive of class version 0 must still load, with beamInfo left unset. The bytes are edited by
// position: 27 header bytes, 3 of message preamble, then the 5 of the beamInfo slot, so the rest
// of the message starts at 27 + 8 = 35.
TEST(DoseMessage, ClassVersionZeroLoadsWithoutBeamInfo) {
    const DoseMessage sent(DoseMessage::CalcStartedMsg, 7);
    std::string archive = archiveOf(sent);
    // Message preamble 00 01 01 -> 00 00 (version 0), and no beamInfo item.
    ASSERT_EQ(archive.substr(27, 8), fromHex("00 01 01") + NULL_SLOT);
    archive = archive.substr(0, 27) + fromHex("00 00") + archive.substr(35);
    const std::string body = withDigest(archive);
    const auto got = DoseMessageZipper(false).decode(body.data(), body.size());
    EXPECT_EQ(got->id(), DoseMessage::CalcStartedMsg);
    EXPECT_EQ(got->serial(), 7u);
    EXPECT_FALSE(got->beamInfo());
}

TEST(DoseMessage, NewerClassVersionIsRefusedAsDataContentFailure) {
    std::string archive = archiveOf(DoseMessage(DoseMessage::CalcStartedMsg, 1));
    // The preamble starts at 27 with 00 01 01: index 28 says the version takes one byte, and index
    // 29 is the version itself.
    archive[29] = 2;  // class version 1 -> 2
    const std::string body = withDigest(archive);
    try {
        DoseMessageZipper(false).decode(body.data(), body.size());
        // Reached only if decode() returns without throwing, which would otherwise let the test
        // pass silently.
        ADD_FAILURE() << "decoded";
    } catch (const DoseMessageZipper::Error& e) {
        EXPECT_EQ(e.type(), DoseMessageZipper::Error::RECEIVE_CONTENT);
        EXPECT_STREQ(e.what(),
                     "Data transfer error on receiving: data content failure with specification: "
                     "Incompatible interface library version in call to DoseMessage::serialize()");
    }
}

// Copying a message copies the pointer and not the object behind it, so both messages see the same
// RequestID. A change made through one is visible through the other.
TEST(DoseMessage, CopiesSharePayloads) {
    const auto id =
        boost::make_shared<Tavri::RequestID>(F::requestID("R1", "P", "PL", "B", "D", 3));
    const DoseMessage m(DoseMessage::DeleteCaseMsg, 1, id);
    const DoseMessage copy(m);
    EXPECT_EQ(copy.requestID().get(), id.get());
    EXPECT_FALSE(copy.userCredentials());
}

// One way of damaging a body and the error it must cause. The table fills the members by position,
// so their order here must match the rows. PrintTo is found by the test library and prints the
// name in place of raw bytes.
struct ZipperFailure {
    friend void PrintTo(const ZipperFailure& c, std::ostream* os) { *os << c.name; }
    std::string name;
    bool senderCompresses;
    bool receiverCompresses;
    // Applied to the finished body, so for a compressing sender it works on compressed bytes.
    std::string (*spoil)(const std::string& body);
    int type;
    std::string text;
};

std::string keep(const std::string& b) {
    return b;
}
std::string empty(const std::string&) {
    return std::string();
}
// One character short of a digest, the longest body that cannot even hold one.
std::string first39(const std::string& b) {
    return b.substr(0, 39);
}
// The front half keeps the bzip2 mark, so decompression starts and then runs out of input, giving
// a different detail text from a body that was never compressed.
std::string truncateHalf(const std::string& b) {
    return b.substr(0, b.size() / 2);
}
// Changes the digest only. A case-insensitive comparison would accept this body, so the row pins
// that the comparison is exact.
std::string upperDigest(const std::string& b) {
    std::string out = b;
    for (std::size_t i = 0; i < 40; ++i)
        out[i] = static_cast<char>(std::toupper(out[i]));
    return out;
}
// Flips one bit three bytes before the end, keeping the length and the old digest. Only the
// checksum can notice this.
std::string flipArchiveByte(const std::string& b) {
    std::string out = b;
    out[out.size() - 3] ^= 0x20;
    return out;
}
// Removes the old digest and the last 10 archive bytes, then adds a digest for what is left. A
// 200-byte body gives 150 archive bytes. The checksum passes and the failure has to come from
// reading the archive.
std::string cutArchiveKeepDigest(const std::string& b) {
    return withDigest(b.substr(40, b.size() - 40 - 10));
}

class ZipperFailures : public ::testing::TestWithParam<ZipperFailure> {};

// Sender and receiver get separate zippers, so a row can let their compression settings disagree.
TEST_P(ZipperFailures, AreReportedWithTheirTypeAndText) {
    const ZipperFailure& c = GetParam();
    const DoseMessage m(DoseMessage::ClientNameMsg, 3, "a client name long enough to matter");
    const std::string body = c.spoil(DoseMessageZipper(c.senderCompresses).encode(m));
    try {
        DoseMessageZipper(c.receiverCompresses).decode(body.data(), body.size());
        ADD_FAILURE() << "decoded";
    } catch (const DoseMessageZipper::Error& e) {
        EXPECT_EQ(e.type(), c.type);
        EXPECT_EQ(std::string(e.what()), c.text);
    }
}

using Z = DoseMessageZipper::Error;

// The rows follow the order of the checks: decompression if the receiver expects it, then the
// digest, then the archive. A plain receiver given compressed data therefore reports a checksum
// failure. The lambda turns each row's name into the test name, so names must be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ZipperFailures,
    ::testing::Values(
        ZipperFailure{"UncompressedToCompressingReceiver", false, true, keep,
                      Z::RECEIVE_COMPRESSION,
                      "Data transfer error on receiving: compression failure with "
                      "specification: The compressed data stream did not start with 'B' 'Z' 'H'"},
        ZipperFailure{"CompressedToPlainReceiver", true, false, keep, Z::RECEIVE_CHECKSUM,
                      "Data transfer error on receiving: data checksum failure"},
        ZipperFailure{"TruncatedCompressed", true, true, truncateHalf, Z::RECEIVE_COMPRESSION,
                      "Data transfer error on receiving: compression failure with "
                      "specification: BZip library encountered an unexpected EOF"},
        ZipperFailure{"Empty", false, false, empty, Z::RECEIVE_CHECKSUM,
                      "Data transfer error on receiving: data checksum failure"},
        ZipperFailure{"ShorterThanDigest", false, false, first39, Z::RECEIVE_CHECKSUM,
                      "Data transfer error on receiving: data checksum failure"},
        ZipperFailure{"UpperCaseDigest", false, false, upperDigest, Z::RECEIVE_CHECKSUM,
                      "Data transfer error on receiving: data checksum failure"},
        ZipperFailure{"ChangedArchive", false, false, flipArchiveByte, Z::RECEIVE_CHECKSUM,
                      "Data transfer error on receiving: data checksum failure"},
        ZipperFailure{"ArchiveCutShortWithMatchingDigest", false, false, cutArchiveKeepDigest,
                      Z::RECEIVE_ARCHIVE,
                      "Data transfer error on receiving: archiving library failure with "
                      "specification: input stream error"}),
    [](const ::testing::TestParamInfo<ZipperFailure>& i) { return i.param.name; });

TEST(DoseMessageZipper, PlainBodyIsDigestThenArchive) {
    const DoseMessage m(DoseMessage::MachineRequestMsg, 2);
    const std::string body = DoseMessageZipper(false).encode(m);
    const std::string archive = archiveOf(m).substr(0, 27);
    // The first character that is not a lower-case hex digit sits at index 40, so the digest ends
    // exactly there and no separator follows it.
    EXPECT_EQ(body.find_first_not_of("0123456789abcdef"), 40u);
    EXPECT_EQ(body.substr(40, 27), archive);
    EXPECT_EQ(withDigest(body.substr(40)), body);
}

TEST(DoseMessageZipper, CompressionIsDeterministicAndRoundTrips) {
    const DoseMessage m(DoseMessage::ClientNameMsg, 9, "name");
    const DoseMessageZipper zipper(true);
    const std::string a = zipper.encode(m);
    // Encoding the same message twice gives the same bytes, because the date belongs to the
    // message and is not taken again on encoding.
    EXPECT_EQ(a, zipper.encode(m));
    EXPECT_EQ(a.substr(0, 3), "BZh");
    const auto back = zipper.decode(a.data(), a.size());
    EXPECT_EQ(back->text(), "name");
    // The stream functions must use the same format as the buffer functions, so bytes from
    // encode() are read by deserialize(), and serialize() is compared with them.
    std::stringstream stream(a);
    EXPECT_EQ(zipper.deserialize(stream)->serial(), 9u);
    EXPECT_EQ(zipper.serialize(m)->str(), a);
}

TEST(DoseMessageZipper, ErrorTextsComposeTheirDetail) {
    EXPECT_STREQ(
        DoseMessageZipper::Error(DoseMessageZipper::Error::RECEIVE_COMPRESSION, "x").what(),
        "Data transfer error on receiving: compression failure with specification: x");
    EXPECT_STREQ(DoseMessageZipper::Error(DoseMessageZipper::Error::RECEIVE_UNKNOWN, "x").what(),
                 "Unknown error in data transfer on receiving");
    // 12 matches no known type, so the general text is used and the detail is dropped, as it also
    // is for RECEIVE_UNKNOWN.
    EXPECT_STREQ(DoseMessageZipper::Error(12, "x").what(),
                 "Unknown error in DoseMessageZipper class");
    // The original is destroyed before the copy's text is read, so the copy must hold its own text
    // and not point into the original.
    std::unique_ptr<DoseMessageZipper::Error> first(
        new DoseMessageZipper::Error(DoseMessageZipper::Error::SEND_ARCHIVE, "detail"));
    const DoseMessageZipper::Error copy(*first);
    first.reset();
    EXPECT_STREQ(copy.what(),
                 "Data transfer error on sending: archiving library failure with specification: "
                 "detail");
}

// The edited archive is still well formed, with an empty date where "D" was. Reading therefore
// gets as far as the RequestID's own check, and its exception must come out as the zipper's error
// type.
TEST(DoseMessageZipper, PayloadFailingItsCheckOnReadingIsAnUnknownReceivingError) {
    const auto id =
        boost::make_shared<Tavri::RequestID>(F::requestID("R1", "P", "PL", "B", "D", 3));
    std::string archive = archiveOf(DoseMessage(DoseMessage::RequestReceivedMsg, 1, id));
    // The date "D": count 1, item version 0, 'D' -> count 0, item version 0.
    const std::size_t at = archive.find(fromHex("01 01 00") + "D");
    ASSERT_NE(at, std::string::npos);
    archive.replace(at, 4, fromHex("00 00"));
    const std::string body = withDigest(archive);
    try {
        DoseMessageZipper(false).decode(body.data(), body.size());
        ADD_FAILURE() << "decoded";
    } catch (const DoseMessageZipper::Error& e) {
        EXPECT_EQ(e.type(), DoseMessageZipper::Error::RECEIVE_UNKNOWN);
        EXPECT_STREQ(e.what(), "Unknown error in data transfer on receiving");
    }
}

TEST(DoseMessageZipper, ALyingTextLengthFailsWithoutAllocatingIt) {
    std::string archive = archiveOf(DoseMessage(DoseMessage::ClientNameMsg, 1, "abc"));
    // The text "abc" (01 03 'a' 'b' 'c') claims 2^40 characters instead.
    const std::size_t at = archive.find(fromHex("01 03") + "abc");
    ASSERT_NE(at, std::string::npos);
    // 06 announces six length bytes, lowest first, so the 01 in the last place stands for 2^40.
    // The stream ends long before that, and the error is the same as for an archive cut short.
    archive.replace(at, 2, fromHex("06 00 00 00 00 00 01"));
    const std::string body = withDigest(archive);
    try {
        DoseMessageZipper(false).decode(body.data(), body.size());
        ADD_FAILURE() << "decoded";
    } catch (const DoseMessageZipper::Error& e) {
        EXPECT_EQ(e.type(), 1);
        EXPECT_STREQ(e.what(),
                     "Data transfer error on receiving: archiving library failure with "
                     "specification: input stream error");
    }
}

// One counter serves all the make functions, so the expected serials depend on the order of calls.
// The second makeConnectedMsg() takes 4 and the error message 5, which is why the queue message
// has 6.
TEST(DoseMessageFactory, NumbersMessagesFromOneWhicheverMakerBuildsThem) {
    Tavri::DoseMessageFactory factory;
    EXPECT_EQ(factory.makeMachineRequestMsg()->serial(), 1u);
    EXPECT_EQ(factory.makeClientNameMsg("x")->serial(), 2u);
    // The largest 32-bit unsigned value, to show that the number is written as unsigned and does
    // not turn into -1.
    const auto connected = factory.makeConnectedMsg(4294967295u);
    EXPECT_EQ(connected->serial(), 3u);
    EXPECT_EQ(connected->text(), "4294967295");
    EXPECT_EQ(factory.makeConnectedMsg(0)->text(), "0");
    // An empty text still gives a container with one message in it.
    const auto error = factory.makeErrorMsg("");
    ASSERT_TRUE(error->errorContainer());
    EXPECT_EQ(error->errorContainer()->messages().size(), 1u);
    EXPECT_EQ(error->id(), DoseMessage::ErrorMsg);
    // An empty list likewise gives a container, with count 0, and not a null pointer.
    const auto queue = factory.makeCalcQueueInfoMsg({});
    ASSERT_TRUE(queue->calcQueueContainer());
    EXPECT_EQ(queue->calcQueueContainer()->count(), 0u);
    EXPECT_EQ(queue->serial(), 6u);
}

}  // namespace
