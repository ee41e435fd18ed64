#pragma once

#include <memory>
#include <string>
#include <vector>

#include "plancalc/frame/SessionArguments.h"

// Settings as a default script that sets nothing yields them, with a
// two-row mass-density table.
inline std::unique_ptr<SessionArguments> defaultArguments() {
    const HUToDensityTable table({{-1000.f, 0.f}, {3000.f, 2.5f}}, false);
    return std::make_unique<SessionArguments>(
        "127.0.0.1", true, "", "", "", "", "", "", std::vector<std::string>(), "", "",
        std::vector<BeamModelVersionEntry>(), std::array<double, 3>{2, 2, 2},
        Tavri::UncertaintyContainer::EXTRA_FINE, Tavri::MCCalibrationMethod::DOSE_TO_MEDIUM, table,
        std::vector<RoiDensitySetting>(), DensityOverrideRange{7.9f, 8.1f, 8.0f},
        DensityOverrideRange{4.44f, 4.64f, 4.54f}, 1.0, "", "", 0.0, -1.0, false, true);
}
