#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/dicom/RtPlanSpec.h"

namespace dosvara_test {

// One small, valid RT Plan per device arrangement that the reader has to handle.
class RtPlanArrangements {
public:
    static RtPlanSpec conformalMotorizedWedge();
    static RtPlanSpec enhancedDynamicWedge();
    static RtPlanSpec siemensVirtualWedge();
    static RtPlanSpec imrtStepAndShoot();
    static RtPlanSpec imrtSlidingWindow();
    // Through 180 degrees; every control point states the direction.
    static RtPlanSpec vmat(bool clockwise);
    static RtPlanSpec dualStackMlc();
    static RtPlanSpec halcyon();
    static RtPlanSpec compensatorPair();
    // A treatment beam and a setup beam, which the reader leaves out.
    static RtPlanSpec withSetupBeam();
    static RtPlanSpec onlySetupBeams();
    static RtPlanSpec tomoHelical();
    static RtPlanSpec tomoFixedAngle();

    // Every linac arrangement that reads into a plan, by name.
    static std::vector<std::pair<std::string, RtPlanSpec>> linacPlans();
    // Both TomoTherapy arrangements, by name.
    static std::vector<std::pair<std::string, RtPlanSpec>> tomoPlans();

    // Leaf edges of a 60-pair MLC: 10 mm outside, 5 mm in the central 200 mm.
    static std::vector<double> varianBoundaries();
};

}  // namespace dosvara_test
