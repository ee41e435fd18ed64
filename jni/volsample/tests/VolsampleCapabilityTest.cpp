/*
 * Checks how a requested SIMD level is reduced to what a processor supports, and which pair of
 * interp routines each level selects. The table test passes described processors to
 * validateCapability, so its results do not depend on the machine it runs on; the last test also
 * makes calls without a described processor. That test changes the shared pointers interpInternalF
 * and interpInternalS, and ends by requesting -1 so that the best level is in place again for
 * later tests.
 */
#include "jni/volsample/VolsampleCapability.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "jni/common/CpuFeatures.h"
#include "jni/common/tests/support/DescribedCpu.h"

namespace {

// granted is paired with REQUESTS by index, so both arrays must keep the same order: for Full,
// index 5 pairs request 3 with level 2.
struct LevelCase {
    std::string name;
    DescribedCpu (*cpu)();
    // Level granted for the requests -7, -1, 0, 1, 2, 3.
    int granted[6];
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.name;
}

const int REQUESTS[6] = {-7, -1, 0, 1, 2, 3};

class VolsampleLevelTests : public ::testing::TestWithParam<LevelCase> {};

TEST_P(VolsampleLevelTests, GrantsNoMoreThanTheRequestAndTheProcessorAllow) {
    const LevelCase& c = GetParam();
    const DescribedCpu cpu = c.cpu();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(validateCapability(REQUESTS[i], cpu), c.granted[i]) << "request " << REQUESTS[i];
    }
    // XGETBV faults while the OSXSAVE bit is clear, so detection has to test that bit before it
    // reads the enabled register state.
    EXPECT_EQ(cpu.faultingXgetbvCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Processors, VolsampleLevelTests,
    ::testing::Values(LevelCase{"Full", cpus::full, {2, 2, 0, 1, 2, 2}},
                      LevelCase{"NoSse41", cpus::noSse41, {0, 0, 0, 0, 0, 0}},
                      LevelCase{"AvxWithoutAvx2", cpus::avxWithoutAvx2, {1, 1, 0, 1, 1, 1}},
                      LevelCase{"YmmStateNotEnabled", cpus::ymmNotSaved, {1, 1, 0, 1, 1, 1}},
                      LevelCase{"OsxsaveClear", cpus::osxsaveClear, {1, 1, 0, 1, 1, 1}},
                      LevelCase{"HighestLeafBelowSeven", cpus::highestLeafSix, {1, 1, 0, 1, 1, 1}},
                      LevelCase{"HighestLeafZero", cpus::highestLeafZero, {0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return info.param.name; });

TEST(VolsampleSelectionTests, RoutinesFollowTheLevel) {
    EXPECT_EQ(getInterpFunctionF(2), &interpAVX2<float>);
    EXPECT_EQ(getInterpFunctionF(1), &interpSSE4<float>);
    EXPECT_EQ(getInterpFunctionF(0), &interp<float>);
    EXPECT_EQ(getInterpFunctionF(-1), &interp<float>);
    EXPECT_EQ(getInterpFunctionS(2), &interpAVX2<short>);
    EXPECT_EQ(getInterpFunctionS(1), &interpSSE4<short>);
    // Selection does not clamp as validateCapability does: level 7 gets the plain routine, not the
    // AVX2 one.
    EXPECT_EQ(getInterpFunctionS(7), &interp<short>);
}

TEST(VolsampleSelectionTests, LoadSelectsTheBestLevelAndSetCapabilityInstallsTheGrantedOne) {
    const int best = validateCapability(-1);
    EXPECT_EQ(interpInternalF.load(), getInterpFunctionF(best));
    EXPECT_EQ(interpInternalS.load(), getInterpFunctionS(best));
    for (int request : {0, 1, 2, -3}) {
        const int granted = setCapability(request);
        EXPECT_EQ(granted, validateCapability(request));
        EXPECT_EQ(interpInternalF.load(), getInterpFunctionF(granted));
        EXPECT_EQ(interpInternalS.load(), getInterpFunctionS(granted));
    }
    // Capabilities below the request: a described processor without SSE4.1 gets the scalar pair.
    const DescribedCpu weak = cpus::noSse41();
    EXPECT_EQ(setCapability(2, weak), 0);
    EXPECT_EQ(interpInternalF.load(), &interp<float>);
    EXPECT_EQ(setCapability(-1), best);
}

}  // namespace
