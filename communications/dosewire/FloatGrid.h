#pragma once

#include <cstddef>
#include <exception>
#include <utility>

#include <boost/serialization/tracking.hpp>
#include "dosewire/CubicArray.h"

#include "dosewire/DosewireExport.h"
#include "dosewire/GridSize.h"

namespace Tavri {

// A float volume (i along x, j along y, k along z) with its voxel size.
class DOSEWIRE_API FloatGrid {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int {
            INVALID_HEIGHT = 0,
            INVALID_WIDTH = 1,
            INVALID_DEPTH = 2,
            VALUE_OUT_OF_RANGE = 3,
            EXTENT_TOO_LARGE = 4,
            INVALID_INDEX = 5,
            UNSUPPORTED_VERSION = 6  // kept for its number; never raised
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

    static constexpr std::size_t MIN_ROWS = 5;  // height
    static constexpr std::size_t MAX_ROWS = 1200;
    static constexpr std::size_t MIN_COLS = 5;  // width
    static constexpr std::size_t MAX_COLS = 1200;
    static constexpr std::size_t MIN_PLANES = 3;  // depth
    static constexpr std::size_t MAX_PLANES = 2400;

    // Copies both, without validation.
    FloatGrid(const CubicArray<float>& grid, const GridSize& gridSize);
    // Copies both, then checks dimensions, values against (lower, upper) and the physical
    // extent against maxX, maxY, maxZ (mm), in that order.
    FloatGrid(const CubicArray<float>& grid, const GridSize& gridSize,
              std::pair<float, float> valueRange, double maxX, double maxY, double maxZ);

    const CubicArray<float>& grid() const { return grid_; }
    const GridSize& gridSize() const { return gridSize_; }
    std::size_t width() const { return grid_.width(); }
    std::size_t height() const { return grid_.height(); }
    std::size_t depth() const { return grid_.depth(); }

    // Error 5 when any index is outside the volume.
    float valueAt(std::size_t i, std::size_t j, std::size_t k) const;

    // The voxel size, then the volume (class version 0). Values and extents are not tested
    // on reading; dimensions above the class maxima are refused as an archive error.
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

protected:
    FloatGrid();

private:
    void checkGrid(std::pair<float, float> valueRange, double maxX, double maxY, double maxZ) const;

    CubicArray<float> grid_;
    GridSize gridSize_;
};

}  // namespace Tavri

// Never held through a pointer: pinned untracked, whatever serializers the program links.
BOOST_CLASS_TRACKING(Tavri::FloatGrid, boost::serialization::track_never)
