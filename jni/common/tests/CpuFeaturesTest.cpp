/*
 * Checks the CPU capability queries against described processors, then once against the real
 * machine. Each feature case builds a DescribedCpu, runs the three queries on it and compares the
 * answers and also the counters the fake keeps, so a premature or needless XCR0 read fails just as
 * a wrong answer does. A second table drives get_cpuid_count directly around the highest leaf of
 * the standard and extended ranges.
 */
#include "jni/common/CpuFeatures.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "jni/common/tests/support/DescribedCpu.h"

namespace {

using cpufeatures::get_cpuid_count;
using cpufeatures::hasAVX;
using cpufeatures::hasAVX2;
using cpufeatures::hasSSE41;

struct FeatureCase {
    std::string name;
    DescribedCpu (*cpu)();
    int sse41, avx, avx2;
    // True when at least one of the three queries has to read XCR0; false where CPUID alone
    // settles them.
    bool readsXcr0;
};

void PrintTo(const FeatureCase& c, std::ostream* os) {
    *os << c.name;
}

class FeatureTests : public ::testing::TestWithParam<FeatureCase> {};

TEST_P(FeatureTests, AnswersAsTheProcessorAndOperatingSystemAllow) {
    const FeatureCase& c = GetParam();
    // One object serves all three queries, so its counters add up over them.
    const DescribedCpu cpu = c.cpu();
    EXPECT_EQ(hasSSE41(cpu), c.sse41);
    EXPECT_EQ(hasAVX(cpu), c.avx);
    EXPECT_EQ(hasAVX2(cpu), c.avx2);
    EXPECT_EQ(cpu.faultingXgetbvCalls, 0) << "XGETBV executed without OSXSAVE";
    EXPECT_EQ(cpu.xgetbvCalls > 0, c.readsXcr0);
}

TEST_P(FeatureTests, AsksTheProcessorAnewOnEveryCall) {
    const DescribedCpu cpu = GetParam().cpu();
    hasAVX2(cpu);
    const int first = cpu.cpuidCalls;
    hasAVX2(cpu);
    // Twice the count means the second call repeated its CPUID queries; an answer cached from the
    // first would leave it lower.
    EXPECT_EQ(cpu.cpuidCalls, 2 * first);
}

INSTANTIATE_TEST_SUITE_P(
    Processors, FeatureTests,
    ::testing::Values(FeatureCase{"Full", cpus::full, 1, 1, 1, true},
                      FeatureCase{"NoSse41", cpus::noSse41, 0, 0, 0, false},
                      FeatureCase{"Sse41Only", cpus::sse41Only, 1, 0, 0, false},
                      FeatureCase{"AvxWithoutAvx2", cpus::avxWithoutAvx2, 1, 1, 0, true},
                      FeatureCase{"YmmStateNotEnabled", cpus::ymmNotSaved, 1, 0, 0, true},
                      FeatureCase{"XmmStateNotEnabled", cpus::xmmNotSaved, 1, 0, 0, true},
                      FeatureCase{"OsxsaveClear", cpus::osxsaveClear, 1, 0, 0, false},
                      FeatureCase{"HighestLeafBelowSeven", cpus::highestLeafSix, 1, 1, 0, true},
                      FeatureCase{"HighestLeafZero", cpus::highestLeafZero, 0, 0, 0, false}),
    [](const ::testing::TestParamInfo<FeatureCase>& info) { return info.param.name; });

struct LeafCase {
    std::string name;
    std::uint32_t highest, leaf;
    int offered;
};

void PrintTo(const LeafCase& c, std::ostream* os) {
    *os << c.name;
}

class CpuidLeafTests : public ::testing::TestWithParam<LeafCase> {};

TEST_P(CpuidLeafTests, RefusesLeavesBeyondTheHighestOfTheirRange) {
    const LeafCase& c = GetParam();
    DescribedCpu cpu;
    // The mask keeps only the top bit, which gives the base leaf reporting the range's maximum: 7
    // maps to 0, 0x80000001 to 0x80000000.
    cpu.leaf(c.leaf & 0x80000000u, 0, {c.highest, 0, 0, 0});
    cpu.leaf(c.leaf, 3, {11, 12, 13, 14});
    // 99 matches no register of the described answer, so a refused leaf can be shown to leave all
    // four outputs untouched.
    std::uint32_t a = 99, b = 99, cx = 99, d = 99;
    EXPECT_EQ(get_cpuid_count(c.leaf, 3, &a, &b, &cx, &d, cpu), c.offered);
    if (c.offered) {
        EXPECT_EQ(a, 11u);
        EXPECT_EQ(b, 12u);
        EXPECT_EQ(cx, 13u);
        EXPECT_EQ(d, 14u);
    } else {
        EXPECT_EQ(a, 99u);
        EXPECT_EQ(b, 99u);
        EXPECT_EQ(cx, 99u);
        EXPECT_EQ(d, 99u);
    }
}

// A reported maximum of 0 counts as an absent range, so even leaf 0 is refused then.
INSTANTIATE_TEST_SUITE_P(
    Leaves, CpuidLeafTests,
    ::testing::Values(LeafCase{"StandardLeafOffered", 13, 7, 1},
                      LeafCase{"StandardLeafIsHighest", 7, 7, 1},
                      LeafCase{"StandardLeafBeyondHighest", 6, 7, 0},
                      LeafCase{"HighestStandardLeafZero", 0, 0, 0},
                      LeafCase{"ExtendedLeafOffered", 0x80000008u, 0x80000001u, 1},
                      LeafCase{"ExtendedLeafBeyondHighest", 0x80000000u, 0x80000001u, 0},
                      LeafCase{"ExtendedRangeAbsent", 0, 0x80000001u, 0}),
    [](const ::testing::TestParamInfo<LeafCase>& info) { return info.param.name; });

TEST(HardwareCpuTests, AgreesWithItselfOnThisMachine) {
    // Whatever this machine offers, AVX2 implies AVX and both need the OS-saved YMM state.
    if (hasAVX2()) {
        EXPECT_EQ(hasAVX(), 1);
    }
    if (hasAVX()) {
        EXPECT_EQ(cpufeatures::_xgetbv(0) & 0x6, 0x6u);
    }
}

}  // namespace
