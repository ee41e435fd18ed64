#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/patient_model.h"
#include "dosewire/GridSize.h"
#include "plancalc/patient/RoiAnalysis.h"

// Volume and mean, smallest and largest density of every region of the voxel lists, in the
// order of their names. A voxel index outside the grid throws std::out_of_range.
boost::shared_ptr<std::vector<RoiAnalysis>> computeRoiAnalysis(
    const resample3d::roi_voxel_lists& voxelLists, const Grid3D<float>& densityGrid,
    const Tavri::GridSize& voxelSize);
