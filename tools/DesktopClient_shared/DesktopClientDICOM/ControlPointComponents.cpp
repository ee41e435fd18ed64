/*
 * Starts a control point with every value marked as not given, and lets one point take over
 * another's values while keeping its own place in the sequence.
 */
#include "DesktopClientDICOM/ControlPointComponents.h"

ControlPointComponents::ControlPointComponents(std::int32_t index, std::size_t leafPairs)
    : nominalBeamEnergy(UNSET),
      wedgeIn(false),
      beamLimitingDeviceAngle(UNSET),
      patientSupportAngle(UNSET),
      gantryAngle(UNSET),
      jawX1(UNSET),
      jawX2(UNSET),
      jawY1(UNSET),
      jawY2(UNSET),
      leftLeafPositions(leafPairs, UNSET),
      rightLeafPositions(leafPairs, UNSET),
      cumulativeMetersetWeight(UNSET),
      isocenterPosition{UNSET, UNSET, UNSET},
      controlPointIndex(index) {}

void ControlPointComponents::copyValues(const ControlPointComponents& other) {
    // Saved first because the whole-object assignment overwrites the index as well.
    const std::int32_t index = controlPointIndex;
    *this = other;
    controlPointIndex = index;
}
