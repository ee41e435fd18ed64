/*
 * Sends a dose result through an archive by shared pointer and checks that request, calibration
 * method, uncertainty and dose grid come back equal, then checks the text of the unsupported
 * version error.
 */
#include <gtest/gtest.h>

#include "dosewire/DoseResult.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::CubicArray;
using Tavri::DoseGrid;
using Tavri::DoseResult;
using Tavri::GridSize;
using Tavri::MCCalibrationMethod;
using Tavri::UncertaintyContainer;
using F = Tavri::TestValueFactory;

TEST(DoseResult, ArchiveRoundTripThroughSharedPointer) {
    // Three different side lengths, and three different spacings below, so that swapped axes would
    // be noticed.
    CubicArray<float> values(6, 5, 3, 0.0f);
    for (std::size_t n = 0; n < values.size(); ++n) {
        // Multiples of one half are exact in float, so the values can be compared for equality.
        values[n] = 0.5f * static_cast<float>(n);
    }
    const boost::shared_ptr<DoseResult> result(new DoseResult(
        F::requestID("R", "P", "PL", "B", "D", 11),
        MCCalibrationMethod(MCCalibrationMethod::DOSE_TO_MEDIUM),
        UncertaintyContainer(UncertaintyContainer::FINE), DoseGrid(values, GridSize(2, 2.5, 3))));
    const auto back = round_trip::readPointer<DoseResult>(round_trip::writePointer(result));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->requestID() == result->requestID());
    EXPECT_EQ(back->calibrationMethod().method(), MCCalibrationMethod::DOSE_TO_MEDIUM);
    EXPECT_EQ(back->nominalMinUncertainty().get(), UncertaintyContainer::FINE);
    ASSERT_EQ(back->dose().width(), 6u);
    EXPECT_EQ(back->dose().height(), 5u);
    EXPECT_EQ(back->dose().depth(), 3u);
    EXPECT_TRUE(back->dose().gridSize() == GridSize(2, 2.5, 3));
    // The far corner is the last of 6 * 5 * 3 = 90 values, index 89, so it holds 44.5.
    EXPECT_EQ(back->dose().valueAt(5, 4, 2), 0.5f * 89);
    EXPECT_STREQ(DoseResult::Error(DoseResult::Error::UNSUPPORTED_VERSION).what(),
                 "Specified version is not supported by DoseResult::serialize()");
}

}  // namespace
