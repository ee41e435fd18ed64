/*
 * Adds a density rule to the general float grid. The base class constructor applies the limits on
 * range and extent, after which the loop here rejects the gap between vacuum and the thinnest
 * material; archiving is handed to the base class.
 */
#include "dosewire/DensityGrid.h"

#include <boost/serialization/base_object.hpp>

#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"

namespace Tavri {

DensityGrid::Error::~Error() = default;

const char* DensityGrid::Error::what() const noexcept {
    switch (type_) {
        case INVALID_DENSITY:
            return "DensityGrid constructor called with invalid density value in grid -- only "
                   "values (1) above the min. non-vacuum density or (2) 0.0 allowed";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by DensityGrid::serialize()";
    }
    return "Unknown error in DensityGrid";
}

DensityGrid::DensityGrid() = default;

DensityGrid::DensityGrid(const CubicArray<float>& grid, const GridSize& gridSize)
    : FloatGrid(grid, gridSize, {0.0f, MAX_DENSITY}, MAX_EXTENT_X, MAX_EXTENT_Y, MAX_EXTENT_Z) {
    // 0.0 and 0.01f pass, while 0.005f is refused. The explicit this-> is needed because the
    // parameter of the same name hides the accessor.
    for (const float v : this->grid()) {
        if (v > 0.0f && v < MIN_NON_VACUUM_DENSITY) {
            throw Error(Error::INVALID_DENSITY);
        }
    }
}

template <class Archive>
void DensityGrid::serialize(Archive& ar, const unsigned int) {
    ar& boost::serialization::base_object<FloatGrid>(*this);
}

template void DensityGrid::serialize(portable_binary_oarchive&, const unsigned int);
template void DensityGrid::serialize(portable_binary_iarchive&, const unsigned int);

}  // namespace Tavri
