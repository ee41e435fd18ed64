/*
 * Checks that a RequestID cannot exist with an empty text, whether it is built from arguments or
 * read from an archive, and that its archive form stays fixed to the byte. Both routes report the
 * same numbered errors, so the tests compare e.type() with plain integers that follow the order of
 * the members. Values come from the factory F, and the round_trip helpers turn them into archive
 * bytes and back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosewire/RequestID.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::RequestID;
using F = Tavri::TestValueFactory;
using E = RequestID::Error;

TEST(RequestID, RefusesFirstEmptyTextInMemberOrder) {
    // The error number is the index of the first empty text: in R, P, "", "", D both 2 and 3 are
    // empty, and 2 is reported.
    const struct {
        const char* texts[5];
        int error;
    } cases[] = {
        {{"", "", "", "", ""}, 0},     {{"R", "", "PL", "B", "D"}, 1}, {{"R", "P", "", "", "D"}, 2},
        {{"R", "P", "PL", "", ""}, 3}, {{"R", "P", "PL", "B", ""}, 4},
    };
    for (const auto& c : cases) {
        try {
            F::requestID(c.texts[0], c.texts[1], c.texts[2], c.texts[3], c.texts[4], 1);
            FAIL() << "accepted";
        } catch (const E& e) {
            EXPECT_EQ(static_cast<int>(e.type()), c.error);
        }
    }
}

TEST(RequestID, ErrorTextsAreFixedPerNumber) {
    // The index is the error number, so the order matters: 0 to 4 are the five texts, 5 is the
    // class version and 6 the unknown error.
    const std::vector<std::string> texts = {
        "No CalcRequest ID provided to RequestID constructor",
        "No patient model ID provided to RequestID constructor",
        "No plan ID provided to RequestID constructor",
        "No beam model ID provided to RequestID constructor",
        "No date provided to RequestID constructor",
        "Specified version is not supported by RequestID::serialize()",
        "Unknown error in RequestID class"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(E(static_cast<E::ErrorType>(i)).what(), texts[i]);
    }
}

TEST(RequestID, EqualWhenAllSixMembersAre) {
    const RequestID a = F::requestID("R1", "P", "PL", "B", "D", 300);
    EXPECT_TRUE(a == RequestID(a));
    // Each differs from a in one member. R1x begins with R1, so a comparison that stops at the
    // shorter text would be caught.
    const RequestID others[] = {
        F::requestID("R2", "P", "PL", "B", "D", 300), F::requestID("R1", "Q", "PL", "B", "D", 300),
        F::requestID("R1", "P", "PX", "B", "D", 300), F::requestID("R1", "P", "PL", "C", "D", 300),
        F::requestID("R1", "P", "PL", "B", "E", 300), F::requestID("R1", "P", "PL", "B", "D", 301),
        F::requestID("R1x", "P", "PL", "B", "D", 300)};
    for (const RequestID& b : others) {
        EXPECT_TRUE(a != b);
    }
    EXPECT_EQ(F::str(a.calcRequestID()), "R1");
    EXPECT_EQ(a.myID(), 300u);
}

// After six leading bytes each text is a count, an item version of 00 and its characters: 01 02 00
// 52 31 is "R1". The closing 02 2c 01 is 300, or 0x012c, lowest byte first.
const char* const kRequestBody =
    "01 01 00 00 00 00 01 02 00 52 31 01 01 00 50 01 02 00 50 4c 01 01 00 42 01 01 00 44 02 2c 01";

TEST(RequestID, ArchiveBytesAreExactlyTheProtocols) {
    const RequestID id = F::requestID("R1", "P", "PL", "B", "D", 300);
    EXPECT_EQ(round_trip::bodyHex(round_trip::write(id)), kRequestBody);
    // Differs from id in all six members, so equality afterwards proves that each was read.
    RequestID back = F::requestID("x", "x", "x", "x", "x", 1);
    round_trip::read(round_trip::fromBodyHex(kRequestBody), back);
    EXPECT_TRUE(back == id);
}

TEST(RequestID, SharedPointerReadBuildsAValidObject) {
    const boost::shared_ptr<RequestID> id(
        new RequestID(F::requestID("R1", "P", "PL", "B", "D", 7)));
    // Here the read has to create the object itself, where the test above fills one that exists.
    const auto back = round_trip::readPointer<RequestID>(round_trip::writePointer(id));
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == *id);
}

TEST(RequestID, ReadRefusesEmptyTextsAndOtherVersions) {
    // The empty date has count 0, written 00 00 with its item version, and gives the constructor's
    // error 4. In the second body the third byte, 00 in kRequestBody, is replaced by 01 01, the
    // integer 1.
    const struct {
        const char* body;
        int error;
    } cases[] = {
        // date written as an empty array
        {"01 01 00 00 00 00 01 02 00 52 31 01 01 00 50 01 02 00 50 4c 01 01 00 42 00 00 02 2c 01",
         4},
        // class version 1
        {"01 01 01 01 00 00 00 01 02 00 52 31 01 01 00 50 01 02 00 50 4c 01 01 00 42 01 01 00 44 "
         "02 2c 01",
         5},
    };
    for (const auto& c : cases) {
        RequestID back = F::requestID("x", "x", "x", "x", "x", 1);
        try {
            round_trip::read(round_trip::fromBodyHex(c.body), back);
            FAIL() << "accepted";
        } catch (const E& e) {
            EXPECT_EQ(static_cast<int>(e.type()), c.error) << e.what();
        }
    }
}

}  // namespace
