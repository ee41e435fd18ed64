#pragma once

#include <array>
#include <string>

// The dose specification point of one beam, in the calculation-grid frame (measured from the
// grid's outer corner) and in the plan's patient coordinates, with the beam's dose and the
// weight its dose gets when the points are evaluated.
struct BeamSpecificationPoint {
    std::string beamModelID;
    std::array<double, 3> gridPosition;  // mm
    std::array<double, 3> planPosition;  // mm
    double beamDose;
    // The beam's dose when the plan's beam doses sum to more than 0, else its meterset.
    double weight;
};
