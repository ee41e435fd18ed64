#pragma once

#include <string>

// Statistics of one region of interest on the final mass-density grid.
struct RoiAnalysis {
    std::string name;
    float volume;       // cm³
    float meanDensity;  // weighted by the voxels' fractions inside the region
    float minDensity;
    float maxDensity;
};
