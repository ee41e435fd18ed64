#pragma once

// Values of the summed dose and the density at one beam's dose specification point.
struct SpecificationPointResult {
    double dose = 0.0;                  // Gy, the beam's share of its beam model's dose
    double relativeDoseGradient = 0.0;  // percent per mm
    double density = 0.0;               // g/cm³
    double densityGradient = 0.0;       // g/cm³ per mm
    double x = 0.0;                     // mm, DICOM patient coordinates
    double y = 0.0;
    double z = 0.0;
};
