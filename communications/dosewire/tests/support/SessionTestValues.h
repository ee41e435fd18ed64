/*
 * Builds a complete calculation request from the inside out: the limits go into the machine and
 * the control points, the control points form one beam, the beam forms the plan, and plan, patient
 * and machine are joined under the given id. The plan's leaf edges repeat the three numbers of the
 * limits, so a change to one belongs in the other too. Results depend on the arguments alone, and
 * no state is kept between calls.
 */
#pragma once

// Small valid requests for the session tests; they match the stand-in server's
// fixtureWithOneMachine().

#include <string>

#include "dosewire/BeamInfo.h"
#include "dosewire/CalcRequest.h"
#include "dosewire/ControlPoint.h"
#include "dosewire/ControlPointSequence.h"
#include "dosewire/CubicArray.h"
#include "dosewire/DensityGrid.h"
#include "dosewire/GridSize.h"
#include "dosewire/IsoCenter.h"
#include "dosewire/MCCalibrationMethod.h"
#include "dosewire/MachineSpecification.h"
#include "dosewire/PatientModel.h"
#include "dosewire/PlanData.h"
#include "dosewire/UncertaintyContainer.h"
#include "dosewire/UserCredentials.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace Tavri {

inline CollimatorLimits fixtureLimits() {
    using F = TestValueFactory;
    // Three edges bound two leaf pairs, hence two retractions.
    return F::collimatorLimits("MLC", F::values({-10.0, 0.0, 10.0}), F::values({20.0, 20.0}), 20.0,
                               20.0);
}

inline MachineSpecification fixtureMachine() {
    using F = TestValueFactory;
    const BeamInfo info(F::text("LINAC1_6X"), F::text("Linac 1"), F::text("6MV"),
                        F::text("2020-12-01"), UserCredentials(F::text("physics")));
    return MachineSpecification(info, fixtureLimits());
}

// A width x height x depth patient of 2 mm voxels with density 1 + 0.01 * (index % 1000).
inline CalcRequest calcRequest(const std::string& id, std::size_t width, std::size_t height,
                               std::size_t depth) {
    using F = TestValueFactory;
    CubicArray<float> densities(width, height, depth, 0.0f);
    for (std::size_t i = 0; i < densities.size(); ++i) {
        // The index runs over the whole grid, not per slice: voxel 999 gets 10.99 and voxel 1000
        // starts again at 1.0.
        densities[i] = 1.0f + 0.01f * static_cast<float>(i % 1000);
    }
    const PatientModel patient(F::text("Patient-1"),
                               DensityGrid(densities, GridSize(2.0, 2.0, 2.0)));
    const ControlPoint open(fixtureLimits());
    const ControlPoint both[] = {open, open};
    const ControlPointSequence beam(Array<ControlPoint>(both, both + 2), IsoCenter(0.0, 0.0, 0.0));
    // The addresses of beam and of the place just after it serve as a range of one element.
    const PlanData plan(F::text("Plan-1"), Array<ControlPointSequence>(&beam, &beam + 1),
                        F::values({-10.0, 0.0, 10.0}), 1.0);
    return CalcRequest(F::text(id), UncertaintyContainer(UncertaintyContainer::FAST),
                       MCCalibrationMethod(MCCalibrationMethod::DOSE_TO_MEDIUM), patient, plan,
                       fixtureMachine());
}

// Gives 75 voxels, fewer than the 1000 after which densities repeat, so each voxel has its own
// value, from 1.00 to 1.74.
inline CalcRequest smallCalcRequest(const std::string& id) {
    return calcRequest(id, 5, 5, 3);
}

}  // namespace Tavri
