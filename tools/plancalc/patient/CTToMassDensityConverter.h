#pragma once

#include <utility>
#include <vector>

#include "DesktopClientResampler/Grid3D.h"
#include "plancalc/frame/DensityOverrideRange.h"
#include "plancalc/frame/MessageError.h"

// CT numbers to mass densities: piecewise-linear interpolation in the calibration table,
// clamped to its end densities, then the metal windows.
class CTToMassDensityConverter {
public:
    class Error : public MessageError {
    public:
        using MessageError::MessageError;
    };

    using Table = std::vector<std::pair<float, float>>;

    // Rewrites every voxel in place. The table must be ascending in HU with finite values; the
    // first override window that holds an interpolated density assigns its density.
    static void convert(Grid3D<float>& grid, const Table& table,
                        const std::vector<DensityOverrideRange>& overrides);

    // A value that is not a number takes the table's first density.
    static float interpolate(const Table& table, float value);
};
