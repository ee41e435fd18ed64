/*
 * Reduces each region's list of voxel index and weight pairs to one row of statistics, in a single
 * pass per region. The index addresses the density grid's flat values, and the weight scales both
 * the density sum and the volume. Rows follow the map's order, and one bad index abandons the
 * whole result.
 */
#include "plancalc/patient/computeRoiAnalysis.h"

#include <stdexcept>

#include <boost/make_shared.hpp>

boost::shared_ptr<std::vector<RoiAnalysis>> computeRoiAnalysis(
    const resample3d::roi_voxel_lists& voxelLists, const Grid3D<float>& densityGrid,
    const Tavri::GridSize& voxelSize) {
    // Rounded to float before the scaling to cm³.
    const float voxelVolume =
        static_cast<float>(voxelSize.yDim() * voxelSize.xDim() * voxelSize.zDim()) * 0.001f;
    auto analysis = boost::make_shared<std::vector<RoiAnalysis>>();
    analysis->reserve(voxelLists.size());
    for (const auto& entry : voxelLists) {
        float sumWeight = 0.0f;
        float sum = 0.0f;
        // A null or empty list leaves these start values in the row: minimum 1.0e10 and maximum 0.
        float minimum = 1.0e10f;
        float maximum = 0.0f;
        if (entry.second) {
            for (const auto& voxel : *entry.second) {
                if (voxel.first >= densityGrid.size()) {
                    throw std::out_of_range("computeRoiAnalysis: voxel index " +
                                            std::to_string(voxel.first) + " of ROI '" +
                                            entry.first + "' lies outside the density grid");
                }
                const float d = densityGrid.values[voxel.first];
                if (d > maximum) {
                    maximum = d;
                }
                if (d < minimum) {
                    minimum = d;
                }
                sum += voxel.second * d;
                sumWeight += voxel.second;
            }
        }
        // Weights 1 and 0.5 on densities 1.0 and 2.0 give 2.0 / 1.5 = 1.33; a zero weight sum
        // skips the division.
        const float mean = sumWeight > 0.0f ? sum / sumWeight : sum;
        analysis->push_back({entry.first, sumWeight * voxelVolume, mean, minimum, maximum});
    }
    return analysis;
}
