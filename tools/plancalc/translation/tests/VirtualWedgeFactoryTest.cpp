/*
 * Tests how VirtualWedgeFactory replaces a pair of wedged control points by a sweep of one Y jaw
 * with rising meterset. The pair comes from point; create picks the Siemens or the enhanced
 * dynamic family, while many tests call the static functions directly. Positions and metersets are
 * compared with values recomputed here, and the sign of the wedge angle decides which jaw moves.
 * Refusals go through codeOf.
 */
#include "plancalc/translation/VirtualWedgeFactory.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plancalc/translation/tests/TranslationFixtures.h"

namespace {

using Tavri::ControlPoint;
using Tavri::VirtualWedgeFactory;
using Error = VirtualWedgeFactory::Error;

// 40 pairs of 10 mm cover -200 to 200 mm. The Y limit of 200 is what jaw positions are held to in
// the bounds test further down.
const Tavri::CollimatorLimits LIMITS = fixtures::limits(40, "MLC", 100, 200, 200);

// Two calls that differ in mu alone form a valid pair; the other parameters let a test break that.
// leaf0 moves just the first left leaf away from the common -20.
ControlPoint point(double mu, double upperY = 100, double lowerY = -100, bool wedge = true,
                   double gantry = 0, double leaf0 = -20) {
    std::vector<double> left(40, -20);
    const std::vector<double> right(40, 20);
    left[0] = leaf0;
    return ControlPoint(LIMITS, Tavri::Array<double>(left.begin(), left.end()),
                        Tavri::Array<double>(right.begin(), right.end()), -50, 50, upperY, lowerY,
                        gantry, 0, 0, mu, wedge);
}

std::vector<double> lowerJaws(const std::vector<ControlPoint>& points) {
    std::vector<double> jaws;
    for (const ControlPoint& p : points)
        jaws.push_back(p.lowerYJawPosition());
    return jaws;
}

std::vector<double> upperJaws(const std::vector<ControlPoint>& points) {
    std::vector<double> jaws;
    for (const ControlPoint& p : points)
        jaws.push_back(p.upperYJawPosition());
    return jaws;
}

// Without an Error the failure is recorded first, so the value returned afterwards cannot make a
// test pass, even one that expects INVALID_INTERNAL_CONSTANTS.
Error::ErrorType codeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.type();
    }
    ADD_FAILURE() << "no VirtualWedgeFactory::Error";
    return Error::INVALID_INTERNAL_CONSTANTS;
}

TEST(VirtualWedgeFactoryTest, SiemensWedgeSweepsTheLowerJawForPositiveAngles) {
    const ControlPoint p = point(10);
    const ControlPoint q = point(110);
    const double mu = 0.005;
    const auto points = VirtualWedgeFactory::createSiemensVirtualWedge(p, q, 6, 30, mu);
    // One starting point, 40 sweep positions and one closing point.
    ASSERT_EQ(points.size(), 42u);

    // The tangent of 30 degrees is about 0.5774; times 0.005 it gives an exponent of 0.002887 per
    // mm. Over the 100 mm to the upper jaw, the pair's 100 units grow to a total of about 133.47.
    const double base = std::exp(std::tan(30 * 0.017453292) * mu);
    const double total = 100 * std::pow(base, 100);
    const std::vector<double> jaws = lowerJaws(points);
    EXPECT_EQ(jaws[0], 90);
    EXPECT_EQ(jaws[1], 90);
    // The lower jaw starts 10 mm short of the upper one and covers 190 mm in 39 steps of about
    // 4.87. Point 1 is still at 90 but holds about 3.80 units more than point 0, 133.47 - 129.67,
    // so the first dose goes through the narrow gap.
    double y = 90;
    for (int i = 1; i <= 40; ++i) {
        // The last position is pinned to -100, free of the rounding that repeated additions leave
        // in y.
        const double expected = i == 40 ? -100 : y;
        EXPECT_NEAR(jaws[i], expected, 1e-9) << i;
        EXPECT_NEAR(points[i].cumulativeMU(),
                    10 + std::max(total - 100 * std::pow(base, expected), 0.1), 1e-9)
            << i;
        y += -190.0 / 39;
    }
    // The jaw rests at -100 for the last two points while the meterset rises from about 68.5 to
    // 143.5, the part delivered through the fully open field.
    EXPECT_EQ(jaws[41], -100);
    EXPECT_DOUBLE_EQ(points.front().cumulativeMU(), 10);
    EXPECT_DOUBLE_EQ(points.back().cumulativeMU(), 10 + total);
    for (const ControlPoint& c : points) {
        EXPECT_FALSE(c.wedge());
        EXPECT_EQ(c.upperYJawPosition(), 100);
    }
}

TEST(VirtualWedgeFactoryTest, SiemensWedgeSweepsTheUpperJawForNegativeAngles) {
    const auto points =
        VirtualWedgeFactory::createSiemensVirtualWedge(point(0), point(100), 6, -30, 0.005);
    ASSERT_EQ(points.size(), 42u);
    // The mirror image: the upper jaw starts 10 mm above the lower one and opens to 100. The base
    // is below 1 and the exponent is -100, so the total is again about 133.47.
    const std::vector<double> jaws = upperJaws(points);
    EXPECT_EQ(jaws[0], -90);
    EXPECT_EQ(jaws[1], -90);
    EXPECT_NEAR(jaws[2], -90 + 190.0 / 39, 1e-9);
    EXPECT_EQ(jaws[40], 100);
    EXPECT_EQ(jaws[41], 100);
    for (const ControlPoint& c : points)
        EXPECT_EQ(c.lowerYJawPosition(), -100);
    const double base = std::exp(std::tan(-30 * 0.017453292) * 0.005);
    EXPECT_DOUBLE_EQ(points.back().cumulativeMU(), 100 * std::pow(base, -100));
}

TEST(VirtualWedgeFactoryTest, SiemensIncrementsAreAtLeastATenthOfAMonitorUnit) {
    // A weak attenuation makes the first increments tiny.
    const auto points =
        VirtualWedgeFactory::createSiemensVirtualWedge(point(5), point(6), 6, 10, 0.0001);
    ASSERT_EQ(points.size(), 42u);
    // The computed increments here are below 0.001, so 0.1 takes their place. Points 1 and 2 both
    // stand at 5.1 because the minimum applies to the distance from the start, not from the
    // previous point.
    EXPECT_DOUBLE_EQ(points[1].cumulativeMU(), 5.1);
    EXPECT_DOUBLE_EQ(points[2].cumulativeMU(), 5.1);
}

TEST(VirtualWedgeFactoryTest, RefusesAttenuationFactorsOutsideTheRange) {
    const struct {
        double mu;
        bool accepted;
    } cases[] = {{0, true}, {0.1, true}, {0.1000001, false}, {-1e-9, false}, {NAN, false}};
    // Both bounds are inclusive. NaN compares false with either, so a check for "below 0 or above
    // 0.1" would let it through.
    for (const auto& c : cases) {
        auto make = [&] {
            VirtualWedgeFactory::createSiemensVirtualWedge(point(0), point(100), 6, 30, c.mu);
        };
        if (c.accepted) {
            EXPECT_NO_THROW(make()) << c.mu;
        } else {
            EXPECT_EQ(codeOf(make), Error::INVALID_ATTENUATION_FACTOR) << c.mu;
        }
    }
}

TEST(VirtualWedgeFactoryTest, RefusesWedgeAnglesBeyondSixtyDegreesForBothFamilies) {
    const struct {
        double angle;
        bool accepted;
    } cases[] = {{60, true}, {-60, true}, {60.001, false}, {-61, false}, {NAN, false}};
    for (const auto family : {VirtualWedgeFactory::SIEMENS_VIRTUAL_WEDGE,
                              VirtualWedgeFactory::ENHANCED_DYNAMIC_WEDGE}) {
        const VirtualWedgeFactory factory(family);
        for (const auto& c : cases) {
            // An attenuation factor beyond its range shows that the angle is checked first.
            auto make = [&] { factory.create(point(0), point(100), 6, c.angle, 0.005); };
            if (c.accepted) {
                EXPECT_NO_THROW(make()) << c.angle;
            } else {
                EXPECT_EQ(codeOf(make), Error::INVALID_WEDGE_ANGLE) << c.angle;
            }
        }
    }
    // Angle 61 and factor 0.5 are both out of range; the expected code shows that the angle is
    // checked first.
    EXPECT_EQ(codeOf([] {
                  VirtualWedgeFactory(VirtualWedgeFactory::SIEMENS_VIRTUAL_WEDGE)
                      .create(point(0), point(100), 6, 61, 0.5);
              }),
              Error::INVALID_WEDGE_ANGLE);
}

TEST(VirtualWedgeFactoryTest, RefusesPairsThatDifferInAnythingButTheMeterset) {
    // The meterset differs in these rows too, as it may; one other property changes in each, and
    // even 1 mm on a single leaf is enough for a refusal.
    const struct {
        const char* name;
        ControlPoint q;
    } cases[] = {
        {"one leaf", point(100, 100, -100, true, 0, -19)},
        {"gantry", point(100, 100, -100, true, 1)},
        {"upper jaw", point(100, 99, -100)},
        {"lower jaw", point(100, 100, -99)},
        {"wedge flag", point(100, 100, -100, false)},
    };
    for (const auto family : {VirtualWedgeFactory::SIEMENS_VIRTUAL_WEDGE,
                              VirtualWedgeFactory::ENHANCED_DYNAMIC_WEDGE}) {
        const VirtualWedgeFactory factory(family);
        for (const auto& c : cases)
            EXPECT_EQ(codeOf([&] { factory.create(point(0), c.q, 6, 20, 0.005); }),
                      Error::INVALID_CONTROL_POINTS)
                << c.name;
    }
}

TEST(VirtualWedgeFactoryTest, ZeroAngleReturnsThePairUnchangedForBothFamilies) {
    for (const auto family : {VirtualWedgeFactory::SIEMENS_VIRTUAL_WEDGE,
                              VirtualWedgeFactory::ENHANCED_DYNAMIC_WEDGE}) {
        const auto points = VirtualWedgeFactory(family).create(point(0), point(100), 6, 0, 0.005);
        // No sweep is inserted, and the wedge flag stays set, whereas the points of a sweep have
        // it cleared.
        ASSERT_EQ(points.size(), 2u);
        EXPECT_EQ(points[0], point(0));
        EXPECT_EQ(points[1], point(100));
    }
}

TEST(VirtualWedgeFactoryTest, EnhancedDynamicWedgeStepsTheLowerJawInFiveMillimetres) {
    const double d = 100;
    const auto points =
        VirtualWedgeFactory::createEnhancedDynamicWedge(point(20), point(20 + d), 6, 20);
    // The start plus 40 positions from -100 to 95, ending 5 mm short of the upper jaw.
    ASSERT_EQ(points.size(), 41u);
    // Dividing by the value at the final position scales the sweep so that the last point lands on
    // 20 + 100.
    const double atEnd = VirtualWedgeFactory::segmentedTreatmentValue(95, 20, 6);
    EXPECT_EQ(points[0].lowerYJawPosition(), -100);
    EXPECT_EQ(points[0].cumulativeMU(), 20);
    // Point 1 repeats the start position and takes its share of the meterset before the jaw moves,
    // hence i - 1; point 39 is at -100 + 5 * 38 = 90.
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const double y = -100 + 5.0 * static_cast<double>(i - 1);
        EXPECT_EQ(points[i].lowerYJawPosition(), y) << i;
        EXPECT_DOUBLE_EQ(points[i].cumulativeMU(),
                         20 + VirtualWedgeFactory::segmentedTreatmentValue(y, 20, 6) * d / atEnd)
            << i;
    }
    EXPECT_EQ(points[39].lowerYJawPosition(), 90);
    EXPECT_EQ(points.back().lowerYJawPosition(), 95);
    EXPECT_EQ(points.back().cumulativeMU(), 20 + d);
    for (const ControlPoint& c : points) {
        EXPECT_FALSE(c.wedge());
        EXPECT_EQ(c.upperYJawPosition(), 100);
    }
}

TEST(VirtualWedgeFactoryTest, EnhancedDynamicWedgeStepsTheUpperJawDownForNegativeAngles) {
    const auto points =
        VirtualWedgeFactory::createEnhancedDynamicWedge(point(0), point(50), 10, -45);
    // The upper jaw stays at 100 for two points, then steps down to -95, 5 mm above the lower jaw.
    ASSERT_EQ(points.size(), 41u);
    EXPECT_EQ(points[0].upperYJawPosition(), 100);
    EXPECT_EQ(points[1].upperYJawPosition(), 100);
    EXPECT_EQ(points[2].upperYJawPosition(), 95);
    EXPECT_EQ(points.back().upperYJawPosition(), -95);
    EXPECT_EQ(points.back().cumulativeMU(), 50);
    for (const ControlPoint& c : points)
        EXPECT_EQ(c.lowerYJawPosition(), -100);
}

TEST(VirtualWedgeFactoryTest, SegmentedTreatmentValueIsOneAtZeroAngleAndMirrorsNegativeAngles) {
    EXPECT_EQ(VirtualWedgeFactory::segmentedTreatmentValue(-50, 0, 6), 1);
    EXPECT_DOUBLE_EQ(VirtualWedgeFactory::segmentedTreatmentValue(-37, -30, 6),
                     VirtualWedgeFactory::segmentedTreatmentValue(37, 30, 6));
    // Beyond the table the end rows hold.
    EXPECT_DOUBLE_EQ(VirtualWedgeFactory::segmentedTreatmentValue(-500, 60, 6),
                     VirtualWedgeFactory::segmentedTreatmentValue(-200, 60, 6));
    EXPECT_DOUBLE_EQ(VirtualWedgeFactory::segmentedTreatmentValue(150, 60, 6), 1);
}

TEST(VirtualWedgeFactoryTest, InterpolatesLinearlyAndHoldsTheEnds) {
    const std::vector<std::pair<double, double>> pairs = {{0, 1}, {10, 3}, {20, 4}};
    const struct {
        double x;
        double y;
    } cases[] = {{-5, 1}, {0, 1}, {5, 2}, {10, 3}, {15, 3.5}, {20, 4}, {99, 4}};
    // At 5, halfway between the pairs (0, 1) and (10, 3), the result is 2. Outside 0 to 20 the
    // nearest end value holds.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(VirtualWedgeFactory::interpolate(pairs, c.x), c.y) << c.x;
    // NaN passes through instead of settling on an end value.
    EXPECT_TRUE(std::isnan(VirtualWedgeFactory::interpolate(pairs, NAN)));
    // An empty table has no end value to hold, so it is refused.
    EXPECT_EQ(codeOf([] { VirtualWedgeFactory::interpolate({}, 1); }),
              Error::INVALID_INTERNAL_CONSTANTS);
}

TEST(VirtualWedgeFactoryTest, GeneratedPointsHoldTheirJawWithinTheBoundsAndNoNegativeMeterset) {
    const ControlPoint p = point(0, 150, -150, true);
    const struct {
        const char* name;
        ControlPoint made;
        double upper;
        double lower;
    } cases[] = {
        {"lower above bound", VirtualWedgeFactory::makeLowerJawPoint(p, 120, 90, 5), 150, 90},
        {"lower below limit", VirtualWedgeFactory::makeLowerJawPoint(p, -250, 90, 5), 150, -200},
        {"upper below bound", VirtualWedgeFactory::makeUpperJawPoint(p, -120, 95, 5), -95, -150},
        {"upper above limit", VirtualWedgeFactory::makeUpperJawPoint(p, 250, 95, 5), 200, -150},
    };
    // The third argument is a bound that the moving jaw may not cross: 120 against 90 gives 90.
    // For the upper jaw it is negated, so -120 against 95 gives -95. In the opening direction the
    // collimator's 200 applies, and the other jaw keeps its position from p.
    for (const auto& c : cases) {
        EXPECT_EQ(c.made.upperYJawPosition(), c.upper) << c.name;
        EXPECT_EQ(c.made.lowerYJawPosition(), c.lower) << c.name;
        EXPECT_FALSE(c.made.wedge()) << c.name;
    }
    EXPECT_EQ(VirtualWedgeFactory::makeLowerJawPoint(p, 0, 90, -3).cumulativeMU(), 0);
}

TEST(VirtualWedgeFactoryTest, RefusesAnEnhancedDynamicWedgeSweepLongerThanTheJawRange) {
    // The Y limit of 100000 puts a jaw at -90000 inside the collimator, so the refusal comes from
    // the length of the sweep, about 18000 steps of 5 mm.
    const Tavri::CollimatorLimits wide = fixtures::limits(40, "MLC", 100, 200, 100000);
    const std::vector<double> left(40, -100);
    const std::vector<double> right(40, 100);
    // The pair must differ in mu alone, since another difference raises the same
    // INVALID_CONTROL_POINTS and would hide the check meant here.
    auto at = [&](double mu) {
        return ControlPoint(wide, Tavri::Array<double>(left.begin(), left.end()),
                            Tavri::Array<double>(right.begin(), right.end()), -50, 50, 100, -90000,
                            0, 0, 0, mu, true);
    };
    EXPECT_EQ(
        codeOf([&] { VirtualWedgeFactory::createEnhancedDynamicWedge(at(0), at(10), 6, 20); }),
        Error::INVALID_CONTROL_POINTS);
}

TEST(VirtualWedgeFactoryTest, ErrorTextsPerCode) {
    const struct {
        int code;
        const char* text;
    } cases[] = {{0, "Invalid internal constants."},
                 {1, "Invalid virtual wedge angle."},
                 {2, "Invalid virtual wedge effective attenuation factor"},
                 {3, "Invalid control points."},
                 {4, "Unknown error in VirtualWedgeFactory"}};
    // Code 4 yields the fallback text.
    for (const auto& c : cases)
        EXPECT_STREQ(Error(static_cast<Error::ErrorType>(c.code)).what(), c.text);
}

}  // namespace
