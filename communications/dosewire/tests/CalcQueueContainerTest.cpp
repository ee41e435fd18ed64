/*
 * Checks that a queue snapshot keeps its entries in the given order, copies them independently and
 * survives an archive round trip. Entries are built from a session number and a request name,
 * which are then used to recognise them after copying or reading.
 */
#include <gtest/gtest.h>

#include "dosewire/CalcQueueContainer.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::Array;
using Tavri::CalcQueueContainer;
using Tavri::CalcQueueData;
using Tavri::ClientID;
using Tavri::UserCredentials;
using F = Tavri::TestValueFactory;

// The session number goes into both the client and the request ID, so entries with different
// sessions differ in both.
CalcQueueData entry(unsigned int session, const char* request) {
    return CalcQueueData(
        ClientID(F::text("10.0.0.1"), session, UserCredentials(F::text("u")), F::text("client")),
        F::requestID(request, "P", "PL", "B", "D", session));
}

TEST(CalcQueueContainer, KeepsEntriesInServerOrderAsDeepCopies) {
    Array<CalcQueueData> entries(1, entry(1, "first"));
    entries = Array<CalcQueueData>();
    const CalcQueueData list[] = {entry(1, "first"), entry(2, "second")};
    const CalcQueueContainer queue(Array<CalcQueueData>(list, list + 2));
    CalcQueueContainer copy(queue);
    // The range from list + 1 to list + 2 holds one entry, "second". Assigning it must replace
    // both entries of the copy, while the queue it was copied from still counts two.
    copy = CalcQueueContainer(Array<CalcQueueData>(list + 1, list + 2));
    ASSERT_EQ(queue.count(), 2u);
    EXPECT_EQ(F::str(queue.queueData(0).calcRequestID()), "first");
    EXPECT_EQ(queue.queueData(1).sessionID(), 2u);
    EXPECT_EQ(F::str(queue.queueData(1).clientName()), "client");
    ASSERT_EQ(copy.count(), 1u);
    EXPECT_EQ(F::str(copy.queueData(0).calcRequestID()), "second");
    EXPECT_EQ(CalcQueueContainer(Array<CalcQueueData>()).count(), 0u);
}

TEST(CalcQueueContainer, EmptyQueueWritesAnEmptyArray) {
    // The braces matter: with parentheses this line would declare a function instead of an object.
    const CalcQueueContainer empty{Array<CalcQueueData>()};
    // tracked, version 0, object 0; the array (00 00) holding a vector of entries (00 00)
    // with count 0 and item version 0
    EXPECT_EQ(round_trip::bodyHex(round_trip::write(empty)), "01 01 00 00 00 00 00 00 00 00");
}

TEST(CalcQueueContainer, ArchiveRoundTripThroughSharedPointer) {
    const CalcQueueData list[] = {entry(1, "first"), entry(2, "second")};
    const boost::shared_ptr<CalcQueueContainer> queue(
        new CalcQueueContainer(Array<CalcQueueData>(list, list + 2)));
    // Two entries are written so that the order is tested too; index 1 must come back as "second"
    // with session 2.
    const auto back = round_trip::readPointer<CalcQueueContainer>(round_trip::writePointer(queue));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->count(), 2u);
    EXPECT_EQ(F::str(back->queueData(1).calcRequestID()), "second");
    EXPECT_EQ(back->queueData(1).sessionID(), 2u);
    EXPECT_TRUE(back->queueData(0).owner() == list[0].owner());
    EXPECT_EQ(F::str(back->queueData(0).IPAddress()), "10.0.0.1");
}

}  // namespace
