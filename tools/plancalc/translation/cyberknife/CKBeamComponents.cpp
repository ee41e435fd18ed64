/*
 * Stores the values of one beam by plain copy or move, except the three angles, which pass through
 * normalizedAngle on their way into the members, so every getter of an angle returns a normalized
 * one.
 */
#include "plancalc/translation/cyberknife/CKBeamComponents.h"

#include <cmath>
#include <utility>

namespace {

// Beyond this the turns are taken off at once (exactly, by fmod), so that no angle can keep
// the loops below running.
const double MANY_TURNS = 360.0 * 1024;

}  // namespace

double CKBeamComponents::normalizedAngle(double degrees) {
    // fmod keeps the sign of the angle: 368650 becomes 10 at once, while -368850 becomes -210 and
    // the second loop lifts it to 150. An infinite angle becomes NaN here, and NaN fails both loop
    // conditions and is returned.
    if (std::fabs(degrees) > MANY_TURNS)
        degrees = std::fmod(degrees, 360.0);
    while (degrees > 180.0)
        degrees -= 360.0;
    while (degrees < -180.0)
        degrees += 360.0;
    return degrees;
}

CKBeamComponents::CKBeamComponents(std::int32_t beamID, std::int32_t collimatorType,
                                   double collimatorSize, std::vector<double> leftLeafPositions,
                                   std::vector<double> rightLeafPositions, double gantryAngle,
                                   double couchAngle, double collimatorAngle,
                                   const Point& isocenter, double monitorUnits,
                                   double referenceDose)
    : beamID_(beamID),
      collimatorType_(collimatorType),
      collimatorSize_(collimatorSize),
      leftLeafPositions_(std::move(leftLeafPositions)),
      rightLeafPositions_(std::move(rightLeafPositions)),
      gantryAngle_(normalizedAngle(gantryAngle)),
      couchAngle_(normalizedAngle(couchAngle)),
      collimatorAngle_(normalizedAngle(collimatorAngle)),
      isocenter_(isocenter),
      monitorUnits_(monitorUnits),
      referenceDose_(referenceDose) {}
