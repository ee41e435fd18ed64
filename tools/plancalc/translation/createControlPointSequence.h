#pragma once

#include <vector>

#include "dosewire/CollimatorLimits.h"
#include "dosewire/ControlPointSequence.h"

class BeamComponents;
class IsoCenterTrafo;

// Turns one imported linac beam into control-point sequences against the machine's
// collimator: missing leaves and jaws filled in, the leaf offset correction applied, leaves
// and jaws held within the limits (corrected with a Warning record, or refused with
// PlanDataFactory::Error when validateMLCCompatibility is set), angles and meterset
// converted, runs of equal meterset thinned, wedges replaced by generated control points and
// one sequence appended per run of equal isocentre.
void createControlPointSequence(const Tavri::CollimatorLimits& limits,
                                const IsoCenterTrafo& isoCenterTrafo, const BeamComponents& beam,
                                double muScale, double siemensVirtualWedgeCorrection,
                                bool validateWedgeType, bool validateMLCCompatibility,
                                std::vector<Tavri::ControlPointSequence>& sequences);
