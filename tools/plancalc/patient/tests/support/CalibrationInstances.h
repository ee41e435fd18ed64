#pragma once

#include <string>

// A CT calibration instance document with the given mapping lines.
inline std::string calibrationInstance(const std::string& rows, const std::string& type = "Mass") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Calibration>\n\t<DensityType>" + type +
           "</DensityType>\n\t<HUToDensityMap>\n" + rows + "\t</HUToDensityMap>\n</Calibration>\n";
}
