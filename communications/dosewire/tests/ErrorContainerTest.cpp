/*
 * Checks that ErrorContainer and MessageContainer keep their text in memory and in the archive,
 * and that an archive holding no texts is refused. Each object is written to hex and compared byte
 * for byte, then the same bytes are read into an object with a different text, so a pass shows
 * that the read replaced it.
 */
#include <gtest/gtest.h>

#include "dosewire/ErrorContainer.h"
#include "dosewire/MessageContainer.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"

namespace {

using Tavri::ErrorContainer;
using Tavri::MessageContainer;

TEST(ErrorContainer, HoldsItsOneTextAndFixedErrorTexts) {
    const ErrorContainer e("disk full");
    ASSERT_EQ(e.messages().size(), 1u);
    EXPECT_EQ(e.messages()[0], "disk full");
    EXPECT_STREQ(ErrorContainer::Error(ErrorContainer::Error::NO_MESSAGES).what(),
                 "Unable to create ErrorContainer.  No messages provided.");
    // 7 matches no named type, so what() has to fall back to its general text.
    EXPECT_STREQ(ErrorContainer::Error(static_cast<ErrorContainer::Error::ErrorType>(7)).what(),
                 "Unknown error in ErrorContainer");
    EXPECT_EQ(MessageContainer("hello").message(), "hello");
}

TEST(ErrorContainer, ArchiveNeedsAtLeastOneText) {
    // tracked, version 0, object 0; vector of strings (00 00), one text "x"
    EXPECT_EQ(round_trip::bodyHex(round_trip::write(ErrorContainer("x"))),
              "01 01 00 00 00 00 01 01 00 01 01 78");
    ErrorContainer back("y");
    round_trip::read(round_trip::fromBodyHex("01 01 00 00 00 00 01 01 00 01 01 78"), back);
    EXPECT_EQ(back.messages()[0], "x");
    try {
        // The count is zero here, followed by item version 0, so the read has to throw and not
        // leave an empty container behind.
        round_trip::read(round_trip::fromBodyHex("01 01 00 00 00 00 00 00"), back);
        FAIL() << "accepted";
    } catch (const ErrorContainer::Error& e) {
        EXPECT_STREQ(e.what(), "Unable to create ErrorContainer.  No messages provided.");
    }
}

// After the class bytes come the length 2 and the characters 68 69, without the vector bytes and
// count an ErrorContainer needs.
TEST(MessageContainer, ArchiveWritesTheTextDirectly) {
    EXPECT_EQ(round_trip::bodyHex(round_trip::write(MessageContainer("hi"))),
              "01 01 00 00 01 02 68 69");
    MessageContainer back("");
    round_trip::read(round_trip::fromBodyHex("01 01 00 00 01 02 68 69"), back);
    EXPECT_EQ(back.message(), "hi");
}

}  // namespace
