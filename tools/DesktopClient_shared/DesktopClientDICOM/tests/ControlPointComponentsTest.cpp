/*
 * Checks the value type that holds one control point: its marker for missing numbers, its state
 * after construction and its two ways of copying. A new point carries the marker in its numeric
 * values until a reader fills them. copyValues() leaves the target's index alone, whereas the copy
 * constructor takes the index too.
 */
#include "DesktopClientDICOM/ControlPointComponents.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

const double UNSET = ControlPointComponents::UNSET;

TEST(ControlPointComponentsTest, UnsetIsTheLowestFiniteDouble) {
    EXPECT_EQ(UNSET, -1.7976931348623157e308);
    EXPECT_EQ(UNSET, -std::numeric_limits<double>::max());
    EXPECT_FALSE(ControlPointComponents::isSet(UNSET));
    // Zero is a real angle or position, so it must not pass for a missing value.
    EXPECT_TRUE(ControlPointComponents::isSet(0.0));
}

TEST(ControlPointComponentsTest, StartsWithEveryValueUnsetAndBanksOfTheLeafPairCount) {
    const ControlPointComponents point(7, 3);
    EXPECT_EQ(point.controlPointIndex, 7);
    // A bool has no room for the marker, so the wedge starts as out.
    EXPECT_FALSE(point.wedgeIn);
    for (double value :
         {point.nominalBeamEnergy, point.beamLimitingDeviceAngle, point.patientSupportAngle,
          point.gantryAngle, point.jawX1, point.jawX2, point.jawY1, point.jawY2,
          point.cumulativeMetersetWeight, point.isocenterPosition[0], point.isocenterPosition[1],
          point.isocenterPosition[2]})
        EXPECT_EQ(value, UNSET);
    EXPECT_EQ(point.leftLeafPositions, std::vector<double>(3, UNSET));
    EXPECT_EQ(point.rightLeafPositions, std::vector<double>(3, UNSET));
    EXPECT_TRUE(ControlPointComponents(0, 0).leftLeafPositions.empty());
}

TEST(ControlPointComponentsTest, CopyValuesKeepsTheIndexAndTakesEverythingElse) {
    ControlPointComponents source(4, 2);
    source.nominalBeamEnergy = 6;
    source.wedgeIn = true;
    source.beamLimitingDeviceAngle = 10;
    source.patientSupportAngle = 20;
    source.gantryAngle = 30;
    source.jawX1 = -1;
    source.jawX2 = 1;
    source.jawY1 = -2;
    source.jawY2 = 2;
    source.leftLeafPositions = {-5, -6};
    source.rightLeafPositions = {5, 6};
    source.cumulativeMetersetWeight = 0.5;
    source.isocenterPosition = {1, 2, 3};

    // The target starts with 60 leaf pairs and the source has 2, so the banks must be replaced
    // whole, size included. The opposite jaws get different signs, which exposes a mix-up of the
    // two.
    ControlPointComponents target(5, 60);
    target.copyValues(source);
    EXPECT_EQ(target.controlPointIndex, 5);
    EXPECT_EQ(target.nominalBeamEnergy, 6);
    EXPECT_TRUE(target.wedgeIn);
    EXPECT_EQ(target.beamLimitingDeviceAngle, 10);
    EXPECT_EQ(target.patientSupportAngle, 20);
    EXPECT_EQ(target.gantryAngle, 30);
    EXPECT_EQ(target.jawX1, -1);
    EXPECT_EQ(target.jawX2, 1);
    EXPECT_EQ(target.jawY1, -2);
    EXPECT_EQ(target.jawY2, 2);
    EXPECT_EQ(target.leftLeafPositions, (std::vector<double>{-5, -6}));
    EXPECT_EQ(target.rightLeafPositions, (std::vector<double>{5, 6}));
    EXPECT_EQ(target.cumulativeMetersetWeight, 0.5);
    EXPECT_EQ(target.isocenterPosition, (std::array<double, 3>{1, 2, 3}));

    // Copy construction keeps the source's index 4, unlike copyValues() above.
    ControlPointComponents copy(source);
    EXPECT_EQ(copy.controlPointIndex, 4);
}

}  // namespace
