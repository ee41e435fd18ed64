/*
 * Checks which coordinates IsoCenter accepts and when two of them count as equal. The constructor
 * is the gate: each coordinate must lie from -2000 to 2000, limits included, and any violation
 * gives the same error type. Equality allows for small rounding differences.
 */
#include <gtest/gtest.h>

#include <limits>

#include "dosewire/IsoCenter.h"

namespace {

using Tavri::IsoCenter;

const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(IsoCenter, CoordinatesWithinClosedLimitsAreAccepted) {
    const IsoCenter c(2000, -2000, 0);
    EXPECT_EQ(c.xLocation(), 2000);
    EXPECT_EQ(c.yLocation(), -2000);
    EXPECT_EQ(c.zLocation(), 0);
}

// Each row spoils one axis only, so a missing check on that axis cannot hide behind another.
TEST(IsoCenter, CoordinateOutsideLimitsOrNaNIsRefused) {
    const struct {
        double x, y, z;
    } cases[] = {{2000.001, 0, 0}, {0, -2000.001, 0}, {0, 0, 1e9},
                 {nan, 0, 0},      {0, nan, 0},       {0, 0, nan}};
    for (const auto& c : cases) {
        try {
            IsoCenter iso(c.x, c.y, c.z);
            FAIL() << "accepted " << c.x << " " << c.y << " " << c.z;
        } catch (const IsoCenter::Error& e) {
            EXPECT_EQ(e.type(), IsoCenter::Error::INVALID_VALUE);
            EXPECT_STREQ(e.what(), "Value provided to constructor was not valid");
        }
    }
}

// The tolerance grows with the coordinate: at 1000 a difference of 5e-5 is equal and 1e-3 is not.
// Near 0 a relative tolerance would shrink to nothing, so a fixed one applies, with 5e-9 equal and
// 2e-8 not.
TEST(IsoCenter, EqualityIsTolerant) {
    const struct {
        double a, b;
        bool equal;
    } cases[] = {
        {1000, 1000 + 5e-5, true}, {1000, 1000 + 1e-3, false},  {0, 5e-9, true}, {0, 2e-8, false},
        {5e-9, 0, true},           {-1000, -1000 - 5e-5, true}, {1, -1, false}};
    for (const auto& c : cases) {
        const IsoCenter a(c.a, 0, 0);
        const IsoCenter b(c.b, 0, 0);
        EXPECT_EQ(a == b, c.equal) << c.a << " vs " << c.b;
        EXPECT_EQ(a != b, !c.equal);
        // Repeats the comparison along z, so a test of x alone cannot pass.
        const IsoCenter az(0, 0, c.a);
        const IsoCenter bz(0, 0, c.b);
        EXPECT_EQ(az == bz, c.equal);
    }
}

TEST(IsoCenter, ErrorTexts) {
    EXPECT_STREQ(IsoCenter::Error(IsoCenter::Error::UNSUPPORTED_VERSION).what(),
                 "Specified version is not supported by IsoCenter::serialize()");
    EXPECT_STREQ(IsoCenter::Error(static_cast<IsoCenter::Error::ErrorType>(9)).what(),
                 "Unknown error in IsoCenter");
}

}  // namespace
