/*
 * Checks that MCCalibrationMethod stores whatever number it is given and names only the modes it
 * knows. Neither the constructor nor the archive validates the value, so callers detect an unknown
 * mode by its empty name.
 */
#include <gtest/gtest.h>

#include <string>

#include "dosewire/MCCalibrationMethod.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::MCCalibrationMethod;
using F = Tavri::TestValueFactory;

TEST(MCCalibrationMethod, NamesKnownModesAndNothingElse) {
    const struct {
        int value;
        const char* name;
    } cases[] = {
        {0, "DOSE_TO_MEDIUM"}, {1, "DOSE_TO_WATER"}, {2, "COPY_DENSITY"}, {5, ""}, {-1, ""}};
    for (const auto& c : cases) {
        // The cast brings in numbers without an enumerator; 5 and -1 are kept as they are.
        const MCCalibrationMethod m(static_cast<MCCalibrationMethod::Method>(c.value));
        EXPECT_EQ(static_cast<int>(m.method()), c.value);
        EXPECT_EQ(F::str(m.methodAsString()), c.name) << c.value;
    }
}

TEST(MCCalibrationMethod, DefaultsToDoseToWater) {
    EXPECT_EQ(MCCalibrationMethod().method(), MCCalibrationMethod::DOSE_TO_WATER);
    EXPECT_TRUE(MCCalibrationMethod() == MCCalibrationMethod(MCCalibrationMethod::DOSE_TO_WATER));
    EXPECT_TRUE(MCCalibrationMethod() != MCCalibrationMethod(MCCalibrationMethod::COPY_DENSITY));
}

// The final 01 01 is a one-byte number with the value 1, DOSE_TO_WATER. Replacing it by 01 09 must
// read back as 9 without an exception.
TEST(MCCalibrationMethod, ArchiveTakesAnyValue) {
    EXPECT_EQ(round_trip::bodyHex(round_trip::write(MCCalibrationMethod())), "00 00 01 01");
    MCCalibrationMethod back;
    round_trip::read(round_trip::fromBodyHex("00 00 01 09"), back);
    EXPECT_EQ(static_cast<int>(back.method()), 9);
    EXPECT_TRUE(back.methodAsString().empty());
}

}  // namespace
