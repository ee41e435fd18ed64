/*
 * Checks the calculation state and the status report that combines it with a request ID and a
 * percentage. The percentage must satisfy the same range rule on construction and after reading
 * from an archive. To test the second path, a valid archive is written and its last bytes are
 * overwritten with a value the constructor would refuse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dosewire/CalcStatusData.h"
#include "dosewire/CalcStatusState.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::CalcStatusData;
using Tavri::CalcStatusState;
using F = Tavri::TestValueFactory;

TEST(CalcStatusState, NamesKnownStatesAndCallsOthersUnknown) {
    const char* names[] = {"Waiting", "Processing", "Failed", "Finished", "Unknown"};
    // The number is also the index into the names, so state 2 must read "Failed" and the last
    // value, 4, must read "Unknown".
    for (int value = 0; value <= 4; ++value) {
        EXPECT_EQ(
            F::str(CalcStatusState(static_cast<CalcStatusState::State>(value)).stateAsString()),
            names[value]);
    }
    EXPECT_STREQ(CalcStatusState::Error(CalcStatusState::Error::UNSUPPORTED_VERSION).what(),
                 "Specified version is not supported by CalcStatusState::serialize()");
}

TEST(CalcStatusData, AcceptsPercentagesFromZeroToHundred) {
    const auto id = F::requestID("R", "P", "PL", "B", "D", 3);
    // Both limits belong to the range: 0 and 100 are accepted, while a step of 0.000001 past
    // either of them is refused, as are the infinities.
    const struct {
        double percent;
        bool valid;
    } cases[] = {{0.0, true},         {100.0, true},
                 {42.5, true},        {-0.000001, false},
                 {100.000001, false}, {-INFINITY, false},
                 {INFINITY, false},   {std::numeric_limits<double>::quiet_NaN(), true}};
    for (const auto& c : cases) {
        try {
            const CalcStatusData d(id, CalcStatusState(CalcStatusState::Processing), c.percent);
            EXPECT_TRUE(c.valid) << c.percent;
            EXPECT_EQ(F::str(d.currentState()), "Processing");
            // The 3 is the last argument given to requestID above.
            EXPECT_EQ(d.myID(), 3u);
        } catch (const CalcStatusData::Error& e) {
            EXPECT_FALSE(c.valid) << c.percent;
            EXPECT_STREQ(e.what(),
                         "Percent complete outside range (0.0 - 100.0) provided to "
                         "CalcStatusData constructor");
        }
    }
}

TEST(CalcStatusData, ArchiveRoundTripAndRangeCheckAfterReading) {
    const boost::shared_ptr<CalcStatusData> d(
        new CalcStatusData(F::requestID("R", "P", "PL", "B", "D", 3),
                           CalcStatusState(CalcStatusState::Finished), 100));
    const std::string bytes = round_trip::writePointer(d);
    const auto back = round_trip::readPointer<CalcStatusData>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->state(), CalcStatusState::Finished);
    EXPECT_EQ(back->percentComplete(), 100);
    EXPECT_TRUE(back->requestID() == d->requestID());

    // The percentage is the last member: 100.5 instead of 100. Read by value: a pointer
    // target whose read fails is not released by the serialization library.
    std::string tooMuch = round_trip::write(*d);
    const double value = 100.5;
    // Replaces the final eight bytes with the memory image of 100.5, leaving the length unchanged.
    // This relies on the percentage being written last and in the byte order of the machine
    // running the test; a member archived after it would receive these bytes instead.
    tooMuch.replace(tooMuch.size() - sizeof value, sizeof value,
                    reinterpret_cast<const char*>(&value), sizeof value);
    try {
        // The target starts out valid with 100 percent, so the error can only stem from the value
        // that was read.
        CalcStatusData target(*d);
        round_trip::read(tooMuch, target);
        FAIL() << "accepted";
    } catch (const CalcStatusData::Error& e) {
        EXPECT_EQ(e.type(), CalcStatusData::Error::INVALID_PERCENT_COMPLETE);
    }
}

}  // namespace
