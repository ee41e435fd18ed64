#pragma once

#include <exception>

#include <boost/serialization/tracking.hpp>
#include "dosewire/CubicArray.h"

#include "dosewire/DosewireExport.h"
#include "dosewire/FloatGrid.h"
#include "dosewire/GridSize.h"

namespace Tavri {

// Mass densities in g/cm3: 0 (vacuum) or from MIN_NON_VACUUM_DENSITY up to 20.
class DOSEWIRE_API DensityGrid : public FloatGrid {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int {
            INVALID_DENSITY = 0,
            UNSUPPORTED_VERSION = 1  // kept for its number; never raised
        };
        explicit Error(ErrorType type) : type_(type) {}
        Error(const Error&) = default;
        Error& operator=(const Error&) = default;
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    static constexpr float MIN_NON_VACUUM_DENSITY = 0.01f;
    static constexpr float MAX_DENSITY = 20.0f;
    static constexpr double MAX_EXTENT_X = 1200.0;
    static constexpr double MAX_EXTENT_Y = 1200.0;
    static constexpr double MAX_EXTENT_Z = 2400.0;

    DensityGrid();
    // FloatGrid's checks with values in (0, 20) and extents 1200, 1200, 2400 mm, then values
    // between 0 and MIN_NON_VACUUM_DENSITY are refused.
    DensityGrid(const CubicArray<float>& grid, const GridSize& gridSize);

    static float minimumNonVacuumDensity() { return MIN_NON_VACUUM_DENSITY; }

    // The FloatGrid part only (class version 0); not tested on reading.
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);
};

}  // namespace Tavri

// Never held through a pointer: pinned untracked, whatever serializers the program links.
BOOST_CLASS_TRACKING(Tavri::DensityGrid, boost::serialization::track_never)
