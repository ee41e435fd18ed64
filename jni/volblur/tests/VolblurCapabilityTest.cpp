/*
 * Checks how a requested smoothing level is turned into a granted one, and how that choice
 * installs the kernel functions. Described processors stand in for the real one, so refusals can
 * be tested on any machine. The selection test works on the process-wide function pointers, and
 * its steps depend on their order.
 */
#include "jni/volblur/VolblurCapability.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "jni/common/CpuFeatures.h"
#include "jni/common/tests/support/DescribedCpu.h"

namespace {

struct LevelCase {
    std::string name;
    DescribedCpu (*cpu)();
    int avx;  // level granted to any request other than 0
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.name;
}

class VolblurLevelTests : public ::testing::TestWithParam<LevelCase> {};

TEST_P(VolblurLevelTests, GrantsAvxForAnyNonZeroRequestWhereUsable) {
    const LevelCase& c = GetParam();
    const DescribedCpu cpu = c.cpu();
    EXPECT_EQ(validateCapability(0, cpu), 0);
    for (int request : {1, 5, -1, -7}) {
        EXPECT_EQ(validateCapability(request, cpu), c.avx) << "request " << request;
    }
    // XGETBV faults unless the system has enabled OSXSAVE, so detection has to test that bit
    // before it executes the instruction.
    EXPECT_EQ(cpu.faultingXgetbvCalls, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Processors, VolblurLevelTests,
    ::testing::Values(LevelCase{"Full", cpus::full, 1}, LevelCase{"NoSse41", cpus::noSse41, 0},
                      LevelCase{"AvxWithoutAvx2", cpus::avxWithoutAvx2, 1},
                      LevelCase{"YmmStateNotEnabled", cpus::ymmNotSaved, 0},
                      LevelCase{"OsxsaveClear", cpus::osxsaveClear, 0},
                      LevelCase{"HighestLeafBelowSeven", cpus::highestLeafSix, 1},
                      LevelCase{"HighestLeafZero", cpus::highestLeafZero, 0}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return info.param.name; });

// The first three checks look at the state left by loading, so they must come before any
// setCapability call.
TEST(VolblurSelectionTests, LoadSelectsAvxWhereUsableAndSetCapabilityInstallsMatchingPairs) {
    const int best = validateCapability(1);
    EXPECT_EQ(currentSmoothingLevel(), best);
    EXPECT_EQ(mapKernel.load(), getMapFunction(best));
    EXPECT_EQ(convol.load(), getConvolFunction(best));
    EXPECT_EQ(getMapFunction(1), &mapKernelAVX);
    EXPECT_EQ(getConvolFunction(1), &avxConvol);
    EXPECT_EQ(getMapFunction(0), &mapKernelSSE);
    // The lookup treats 3 as SSE, while validateCapability may turn 3 into 1; a raw request
    // therefore has to be validated before the lookup.
    EXPECT_EQ(getConvolFunction(3), &sseConvol);
    EXPECT_EQ(setCapability(0), 0);
    EXPECT_EQ(convol.load(), &sseConvol);
    EXPECT_EQ(mapKernel.load(), &mapKernelSSE);
    const DescribedCpu noYmm = cpus::ymmNotSaved();
    EXPECT_EQ(setCapability(5, noYmm), 0);
    // Asking again on the real processor undoes the SSE choice, so the best level is left
    // installed for later tests.
    EXPECT_EQ(setCapability(5), best);
    EXPECT_EQ(currentSmoothingLevel(), best);
    EXPECT_EQ(convol.load(), getConvolFunction(best));
}

}  // namespace
