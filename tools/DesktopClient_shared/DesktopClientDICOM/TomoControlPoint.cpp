/*
 * Creates control points with unset values and copies values between them while the target keeps
 * its own index.
 */
#include "DesktopClientDICOM/TomoControlPoint.h"

TomoControlPoint::TomoControlPoint(std::int32_t controlPointIndex)
    : gantryAngle(UNSET),
      jaw1(UNSET),
      jaw2(UNSET),
      sinogram{},
      cumulativeMetersetWeight(UNSET),
      isocenterPosition{UNSET, UNSET, UNSET},
      controlPointIndex_(controlPointIndex) {}

void TomoControlPoint::copyValues(const TomoControlPoint& other) {
    // Saved first because the whole-object assignment below overwrites it.
    const std::int32_t index = controlPointIndex_;
    *this = other;
    controlPointIndex_ = index;
}
