/*
 * Builds the property record of a ROI, active from the start, and defines its memberwise copying.
 */
#include "DesktopClientResampler/RoiProperties.h"

// Voxel figures start at 0, but the volume starts at -1, which no real volume can equal.
RoiProperties::RoiProperties(const std::string& name, float density, float occupancy,
                             int firstSlice, int lastSlice)
    : name(name),
      density(density),
      active(true),
      voxelCount(0),
      firstVoxel(0),
      lastVoxel(0),
      occupancy(occupancy),
      firstSlice(firstSlice),
      lastSlice(lastSlice),
      volume(-1.0f),
      flags(0) {}

RoiProperties::RoiProperties(const RoiProperties& other) = default;
RoiProperties& RoiProperties::operator=(const RoiProperties& other) = default;
RoiProperties::~RoiProperties() = default;
