/*
 * Checks the initial state of a control point and that copying values between points transfers
 * everything but the index.
 */
#include "DesktopClientDICOM/TomoControlPoint.h"

#include <gtest/gtest.h>

namespace {

TEST(TomoControlPointTest, StartsUnsetWithAClosedSinogram) {
    const TomoControlPoint point(9);
    EXPECT_EQ(point.getControlPointIndex(), 9);
    // The unset marker is the lowest finite double, so 0 remains usable as a real angle, jaw
    // position or weight. It is stored and never computed, which makes exact comparison valid.
    for (double value :
         {point.gantryAngle, point.jaw1, point.jaw2, point.cumulativeMetersetWeight,
          point.isocenterPosition[0], point.isocenterPosition[1], point.isocenterPosition[2]})
        EXPECT_EQ(value, -1.7976931348623157e308);
    EXPECT_EQ(point.sinogram.size(), 64u);
    for (double fraction : point.sinogram)
        EXPECT_EQ(fraction, 0.0);
}

TEST(TomoControlPointTest, CopyValuesKeepsTheIndexAndCopiesTheWholeSinogram) {
    TomoControlPoint source(1);
    source.gantryAngle = 7.06;
    source.jaw1 = -10;
    source.jaw2 = 10;
    // Gives each leaf a different value, so a partial or shifted copy is detected.
    for (std::size_t i = 0; i < source.sinogram.size(); ++i)
        source.sinogram[i] = static_cast<double>(i) / 64.0;
    source.cumulativeMetersetWeight = 0.25;
    source.isocenterPosition = {1, 2, 3};

    TomoControlPoint target(2);
    target.copyValues(source);
    EXPECT_EQ(target.getControlPointIndex(), 2);
    EXPECT_EQ(target.gantryAngle, 7.06);
    EXPECT_EQ(target.jaw1, -10);
    EXPECT_EQ(target.jaw2, 10);
    EXPECT_EQ(target.sinogram, source.sinogram);
    EXPECT_EQ(target.cumulativeMetersetWeight, 0.25);
    EXPECT_EQ(target.isocenterPosition, source.isocenterPosition);
}

}  // namespace
