#pragma once

#include <array>
#include <string>
#include <vector>

#include "DesktopClientResampler/Grid3D.h"
#include "dosewire/CubicArray.h"
#include "dosewire/GridSize.h"
#include "plancalc/results/SpecificationPointResult.h"
#include "plancalc/translation/BeamSpecificationPoint.h"

// The calculation grid as the patient-model factory holds it.
struct SpecificationPointGrid {
    Tavri::GridSize voxelSize;         // mm
    std::array<int, 3> dimensions;     // nx, ny, nz
    const Grid3D<float>* densityGrid;  // image axis order
    int patientPosition;               // 0 HFS, 1 HFP, 2 FFS, 3 FFP
};

// The mean of the 27 cells that contain the points `step` mm apart around (gx, gy, gz),
// Gaussian-weighted by their offset; cells outside the grid are left out; 0 when none is
// inside.
float gaussianWeightedDose(const Tavri::CubicArray<float>& dose, float step, float dx, float dy,
                           float dz, float gx, float gy, float gz);

// Writes the results of the beams of `beamModelID` from one returned dose grid (in the
// server's axis order): each beam's share of the dose at its point, the dose and density
// gradients and the density. The density is read from the image-order voxel the dose voxel
// stands for. A grid of other dimensions than the calculation grid's throws
// std::runtime_error "Received invalid DoseGrid" before any voxel is read; `results` must hold
// one entry per point.
void evaluateSpecificationPoints(const Tavri::CubicArray<float>& dose,
                                 const std::string& beamModelID, const SpecificationPointGrid& grid,
                                 const std::vector<BeamSpecificationPoint>& points,
                                 std::vector<SpecificationPointResult>& results);
