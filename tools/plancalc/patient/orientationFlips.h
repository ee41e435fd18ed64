#pragma once

#include <array>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/range.h"
#include "dosewire/CubicArray.h"

// The two orientations of the patient model's grids. The image orientation code (0 rows
// along +x and columns along +y, 1 both reversed, 2 rows reversed, 3 columns reversed) decides
// the in-plane flip of the CT grid; the patient-position code (0 HFS, 1 HFP, 2 FFS, 3 FFP) the
// axis reversals of the density grid sent to the server and of the doses it returns.

// Turns every slice so that columns run towards +x and rows towards +y; other codes change
// nothing.
void flipImageInPlace(Grid3D<float>& grid, int orientation);

// The grid as the server's cube: HFP reverses x and y, FFS x and z, FFP y and z; other codes
// copy.
boost::shared_ptr<Tavri::CubicArray<float>> gridToCubicArray(const Grid3D<float>& grid,
                                                             int patientPosition);

// The same mirroring on a cube; each undoes itself, so a returned dose goes back into the
// image axis order of the calculation grid.
boost::shared_ptr<Tavri::CubicArray<float>> flipCubicArray(const Tavri::CubicArray<float>& cube,
                                                           int patientPosition);

// The centre of voxel (0, 0, 0): the first tick of each axis.
boost::shared_ptr<std::array<double, 3>> calculationGridFirstVoxel(const resample3d::range& x,
                                                                   const resample3d::range& y,
                                                                   const resample3d::range& z);

// The low corner of the grid's outer boundary, half a voxel beyond the outermost centres, in
// the frame whose reversed axes are negated. Codes other than 0 to 3 throw
// std::invalid_argument.
boost::shared_ptr<std::array<double, 3>> calculationGridCorner(const resample3d::range& x,
                                                               const resample3d::range& y,
                                                               const resample3d::range& z,
                                                               int patientPosition);
