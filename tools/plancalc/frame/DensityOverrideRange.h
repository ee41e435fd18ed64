#pragma once

// Mass densities (g/cm³) from minimum to maximum, both included, are
// replaced by the assigned density.
struct DensityOverrideRange {
    float minimum = 0.0f;
    float maximum = 0.0f;
    float assignedDensity = 0.0f;
};
