/*
 * Builds plan records in memory from defaults, so that a test names just the values it varies.
 * Control points go into a BeamSpec, the spec is turned into a BeamComponents, and a list of specs
 * becomes a shared PlanComponents that takes over the beams. The builders keep no state between
 * calls, so a test can change the records it gets without touching those of another.
 */
#pragma once

// Builders of the imported linac plan records for the tests of plan translation.

#include <array>
#include <boost/make_shared.hpp>
#include <memory>
#include <string>
#include <vector>

#include "DesktopClientDICOM/BeamComponents.h"
#include "DesktopClientDICOM/ControlPointComponents.h"
#include "DesktopClientDICOM/PlanComponents.h"
#include "plancalc/patient/IsoCenterTrafo.h"
#include "plancalc/translation/tests/TranslationFixtures.h"

namespace fixtures {

using Position = std::array<double, 3>;
constexpr double UNSET = ControlPointComponents::UNSET;

// One control point: leaves of both banks at -opening and +opening, jaws at +-jaw.
inline ControlPointComponents controlPoint(int index, std::size_t leafPairs, double weight,
                                           double opening = 20, double jaw = 50,
                                           double energy = 6) {
    ControlPointComponents cp(index, leafPairs);
    cp.nominalBeamEnergy = energy;
    cp.gantryAngle = 0;
    cp.beamLimitingDeviceAngle = 0;
    cp.patientSupportAngle = 0;
    cp.jawX1 = -jaw;
    cp.jawX2 = jaw;
    cp.jawY1 = -jaw;
    cp.jawY2 = jaw;
    // With the default opening of 20 a pair stands at -20 and 20, a gap of 40. The loop needs both
    // banks to hold leafPairs entries already, which the constructor call above has to provide.
    for (std::size_t i = 0; i < leafPairs; ++i) {
        cp.leftLeafPositions[i] = -opening;
        cp.rightLeafPositions[i] = opening;
    }
    cp.cumulativeMetersetWeight = weight;
    cp.isocenterPosition = {10, 20, 30};
    return cp;
}

// The parts of a beam that the tests vary; the rest is fixed.
struct BeamSpec {
    int number = 1;
    std::string beamModelID = "LINAC_6X";
    std::string fluenceModeID;
    double meterset = 100;
    // Matches the weight 1 that simpleBeam gives its last control point; a test with other end
    // weights has to set this too.
    double finalWeight = 1;
    int fractions = 1;
    int wedgeType = BeamComponents::NO_WEDGE;
    double wedgeAngle = 0;
    std::vector<double> boundaries;
    std::vector<ControlPointComponents> controlPoints;
    double beamDose = 0;
    Position specificationPoint{0, 0, 0};
    double leafOffset = 0;
    double doseCalibration = 1;
};

inline std::unique_ptr<BeamComponents> beam(const BeamSpec& s) {
    // The arguments are positional, and finalWeight comes before meterset, the reverse of their
    // order in BeamSpec. Both are doubles, so swapping them would still compile.
    auto b = std::make_unique<BeamComponents>(
        s.number, "Beam " + std::to_string(s.number), "DYNAMIC", "LINAC", s.fluenceModeID,
        s.finalWeight, s.meterset, s.fractions, s.wedgeType, s.wedgeAngle, s.boundaries,
        s.controlPoints, s.beamDose, s.specificationPoint);
    b->setBeamModelID(s.beamModelID);
    b->setLeafOffsetCorrection(s.leafOffset);
    b->setDoseCalibrationCorrection(s.doseCalibration);
    return b;
}

// A beam of two control points, 0 and the whole meterset, over n leaf pairs.
inline BeamSpec simpleBeam(std::size_t n, double energy = 6) {
    BeamSpec s;
    s.controlPoints = {controlPoint(0, n, 0, 20, 50, energy),
                       controlPoint(1, n, 1, 20, 50, energy)};
    return s;
}

inline boost::shared_ptr<PlanComponents> plan(const std::vector<BeamSpec>& beams,
                                              int dataSourceType = PlanComponents::Dicom,
                                              int fractions = 1) {
    // Beams enter the list in the order of the specs, and the list is moved into the plan; an
    // empty vector gives a plan without beams.
    PlanComponents::BeamList list;
    for (const BeamSpec& s : beams)
        list.push_back(beam(s));
    return boost::make_shared<PlanComponents>(dataSourceType, "Doe^Jane", "PID", "Label", "Name",
                                              "Operator", "1.2.3", "1.2.3.4", "1.2.3.5", "1.2.3.6",
                                              "HFS", fractions, 2.0, 100.0, "", std::move(list));
}

inline IsoCenterTrafo identity() {
    return IsoCenterTrafo({0, 0, 0}, 0);
}

}  // namespace fixtures
