#pragma once

#include <string>

// Density override of one region of interest; a negative density (the
// marker -1e-6) erases the region.
struct RoiDensitySetting {
    bool Priority = false;
    float Density = 0.0f;
    std::string ROI;
};
