/*
 * Turns CT numbers into densities in place. convert checks the table once, then interpolates each
 * voxel and applies the override windows; interpolate itself relies on a checked, non-empty table.
 */
#include "plancalc/patient/CTToMassDensityConverter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

void checkTable(const CTToMassDensityConverter::Table& table) {
    if (table.empty()) {
        throw CTToMassDensityConverter::Error("HU to mass density mappings must be provided.");
    }
    // Written as "not inside" so that a NaN fails too.
    for (std::size_t r = 0; r < table.size(); ++r) {
        // Strict ascent also refuses duplicates, which would make the divisor in interpolate zero.
        if (!std::isfinite(table[r].first) || (r > 0 && !(table[r].first > table[r - 1].first))) {
            throw CTToMassDensityConverter::Error(
                "CT calibration table contained invalid Hounsfield unit");
        }
        // Converted electron densities may exceed the reader's limit of 24: only the sign and
        // finiteness are checked here.
        if (!(table[r].second >= 0.0f && std::isfinite(table[r].second))) {
            throw CTToMassDensityConverter::Error(
                "CT calibration table contained invalid mass density value");
        }
    }
}

}  // namespace

float CTToMassDensityConverter::interpolate(const Table& table, float value) {
    // A NaN would fail both range tests below, and the search would return the first row, which
    // has no predecessor.
    if (std::isnan(value)) {
        return table.front().second;
    }
    if (value >= table.back().first) {
        return table.back().second;
    }
    if (value <= table.front().first) {
        return table.front().second;
    }
    // The lowest second value makes an exact match land on its own row. For 500 between (0, 1.0)
    // and (1000, 1.6) the result is 0.6 * 500 / 1000 + 1.0 = 1.3.
    const auto k = std::lower_bound(table.begin(), table.end(), std::make_pair(value, -FLT_MAX));
    const auto& hi = *k;
    const auto& lo = *(k - 1);
    return (hi.second - lo.second) * (value - lo.first) / (hi.first - lo.first) + lo.second;
}

void CTToMassDensityConverter::convert(Grid3D<float>& grid, const Table& table,
                                       const std::vector<DensityOverrideRange>& overrides) {
    checkTable(table);
    float* v = grid.values;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        float d = interpolate(table, v[i]);
        for (const DensityOverrideRange& range : overrides) {
            if (range.minimum <= d && d <= range.maximum) {
                d = range.assignedDensity;
                // Stopping here keeps an assigned density from being matched by a later window.
                break;
            }
        }
        v[i] = d;
    }
}
