/*
 * Runs one table of number pairs through two comparison functors and expects the same verdict from
 * both. Each row brings its own relative and absolute tolerance, so a pair can sit just inside or
 * just outside either limit. The first functor is also called with its operands swapped, because a
 * verdict that depends on their order is an error.
 */
#include "DesktopClientResampler/tolerant_equal.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>

namespace {

struct Case {
    double relative, absolute, a, b;
    bool equal;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.a << " vs " << c.b << " (rel " << c.relative << ", abs " << c.absolute << ")";
}

class TolerantEqual : public ::testing::TestWithParam<Case> {};

TEST_P(TolerantEqual, MatchesAbsoluteOrRelativeRule) {
    const Case c = GetParam();
    const resample3d::tolerant_equal eq(c.relative, c.absolute);
    EXPECT_EQ(eq(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(eq(c.b, c.a), c.equal) << "not symmetric";
    const resample3d::close_enough same(c.relative, c.absolute);
    EXPECT_EQ(same(c.a, c.b), c.equal);
}

// Ordered comparisons with NaN are false, so the NaN rows hold only if closeness has to be proved
// rather than distance disproved.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Passing one of the two tests is enough: 1.0 and 1.0005 differ by 5e-4, above the absolute 1e-5
// but below the relative 0.001.
INSTANTIATE_TEST_SUITE_P(
    Cases, TolerantEqual,
    ::testing::Values(Case{1e-7, 1e-10, 0.0, 0.0, true},    // both zero
                      Case{1e-7, 1e-10, 0.0, 1e-11, true},  // absolute test
                      Case{1e-7, 1e-10, 0.0, 1e-9, false},  // zero is never relatively close
                      Case{1.0, 1e-10, 0.0, 5.0, true},  // ... unless relative tolerance reaches 1
                      Case{1e-7, 1e-10, 1000.0, 1000.00005, true},  // relative 5e-8
                      Case{1e-7, 1e-10, 1000.0, 1000.001, false},   // relative 1e-6
                      Case{0.001, 1e-5, 1.0, 1.0005, true}, Case{0.001, 1e-5, 1.0, 1.01, false},
                      Case{0.001, 0.01, 10.0, 10.004, true}, Case{0.001, 0.01, 10.0, 10.02, false},
                      Case{0.001, 0.01, 1500.0, 1501.4, true},  // relative 0.00093
                      Case{0.001, 0.01, -5.0, 5.0, false},
                      Case{0.001, 0.01, -1500.0, -1501.4, true}, Case{1e-7, 1e-10, nan, nan, false},
                      Case{1e-7, 1e-10, 1.0, nan, false}));

}  // namespace
