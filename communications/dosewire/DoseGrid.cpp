/*
 * Hands the dose range and the largest extents to the FloatGrid constructor, and leaves archiving
 * to that base as well.
 */
#include "dosewire/DoseGrid.h"

#include <boost/serialization/base_object.hpp>

#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"

namespace Tavri {

DoseGrid::DoseGrid() = default;

DoseGrid::DoseGrid(const CubicArray<float>& grid, const GridSize& gridSize)
    : FloatGrid(grid, gridSize, {0.0f, MAX_DOSE}, MAX_EXTENT_X, MAX_EXTENT_Y, MAX_EXTENT_Z) {}

template <class Archive>
void DoseGrid::serialize(Archive& ar, const unsigned int) {
    ar& boost::serialization::base_object<FloatGrid>(*this);
}

// The template's body is visible only in this file, so an archive type used elsewhere needs its
// instantiation here.
template void DoseGrid::serialize(portable_binary_oarchive&, const unsigned int);
template void DoseGrid::serialize(portable_binary_iarchive&, const unsigned int);

}  // namespace Tavri
