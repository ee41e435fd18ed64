#pragma once

#include <string>

namespace Tavri {

// Photon source model as named by a beam-model file.
class AnnotatedPhotonSourceModel {
public:
    static constexpr double MIN_NOMINAL_ENERGY = 1.0;   // MV
    static constexpr double MAX_NOMINAL_ENERGY = 25.0;  // MV

    // The nominal energy a beam-model file's energy text starts with ("6X" gives 6).
    // Throws std::runtime_error when no number starts the text or it lies outside
    // [MIN_NOMINAL_ENERGY, MAX_NOMINAL_ENERGY].
    static double extractNominalEnergyFromID(std::string id);
};

}  // namespace Tavri
