#pragma once

#include <memory>
#include <string>

#include "plancalc/frame/HUToDensityTable.h"
#include "plancalc/frame/MessageError.h"

// Reads a CT calibration instance file: the HU-to-density table that a site keeps for one
// scanner, in the form of the density part of a settings script.
class CTCalibrationReader {
public:
    // Writes its Error record to the client log when constructed from a text; copies write
    // nothing.
    class Error : public MessageError {
    public:
        explicit Error(const std::string& message);
        Error(const Error&) = default;
    };

    // None (with a Warning record) when the path is absent or not a regular file.
    static std::unique_ptr<HUToDensityTable> readCalibrationInstance(const std::string& fileName);
};
