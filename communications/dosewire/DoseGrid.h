#pragma once

#include <boost/serialization/tracking.hpp>
#include "dosewire/CubicArray.h"

#include "dosewire/DosewireExport.h"
#include "dosewire/FloatGrid.h"
#include "dosewire/GridSize.h"

namespace Tavri {

// Doses returned by the server: from 0 up to, but not including, MAX_DOSE.
class DOSEWIRE_API DoseGrid : public FloatGrid {
public:
    static constexpr float MAX_DOSE = 100000.0f;
    static constexpr double MAX_EXTENT_X = 1200.0;
    static constexpr double MAX_EXTENT_Y = 1200.0;
    static constexpr double MAX_EXTENT_Z = 2400.0;

    DoseGrid();
    DoseGrid(const CubicArray<float>& grid, const GridSize& gridSize);

    // The FloatGrid part only (class version 0); not tested on reading.
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);
};

}  // namespace Tavri

// Never held through a pointer: pinned untracked, whatever serializers the program links.
BOOST_CLASS_TRACKING(Tavri::DoseGrid, boost::serialization::track_never)
