/*
 * Holds a voxel volume with its voxel size and decides which volumes are acceptable. The
 * two-argument constructor stores its input as it is, the longer one runs checkGrid on it, and an
 * archive read applies the upper dimension limits alone. A grid from an archive or from the short
 * constructor may thus hold values or dimensions that checkGrid would refuse. Element access
 * through valueAt tests its indices on each call.
 */
#include "dosewire/FloatGrid.h"

#include <cmath>

#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"

namespace Tavri {

FloatGrid::Error::~Error() = default;

const char* FloatGrid::Error::what() const noexcept {
    switch (type_) {
        case INVALID_HEIGHT:
            return "Specified number of voxels in height-direction was invalid in FloatGrid "
                   "constructor";
        case INVALID_WIDTH:
            return "Specified number of voxels in width-direction was invalid in FloatGrid "
                   "constructor";
        case INVALID_DEPTH:
            return "Specified number of voxels in depth-direction was invalid in FloatGrid "
                   "constructor";
        case VALUE_OUT_OF_RANGE:
            return "Specified (dose- or mass density-) value outside allowable range in "
                   "FloatGrid constructor";
        case EXTENT_TOO_LARGE:
            return "Grid volume dimensions (width, height and/or depth) exceed allowables in "
                   "FloatGrid constructor";
        case INVALID_INDEX:
            return "Invalid index specified in call to FloatGrid::valueAt()";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by FloatGrid::serialize()";
    }
    return "Unknown error in FloatGrid";
}

FloatGrid::FloatGrid() = default;

FloatGrid::FloatGrid(const CubicArray<float>& grid, const GridSize& gridSize)
    : grid_(grid), gridSize_(gridSize) {}

FloatGrid::FloatGrid(const CubicArray<float>& grid, const GridSize& gridSize,
                     std::pair<float, float> valueRange, double maxX, double maxY, double maxZ)
    : grid_(grid), gridSize_(gridSize) {
    // The members are already built, so the check reads the stored grid; a throw here means that
    // no FloatGrid comes into being.
    checkGrid(valueRange, maxX, maxY, maxZ);
}

// The first failing test decides the error: a grid 4 high and 4 wide reports INVALID_HEIGHT.
void FloatGrid::checkGrid(std::pair<float, float> valueRange, double maxX, double maxY,
                          double maxZ) const {
    if (height() < MIN_ROWS || height() > MAX_ROWS) {
        throw Error(Error::INVALID_HEIGHT);
    }
    if (width() < MIN_COLS || width() > MAX_COLS) {
        throw Error(Error::INVALID_WIDTH);
    }
    if (depth() < MIN_PLANES || depth() > MAX_PLANES) {
        throw Error(Error::INVALID_DEPTH);
    }

    // Single precision throughout, as the limits are stated for float values.
    const float epsilon = 1e-6f;
    const float lo = valueRange.first;
    const float hi = valueRange.second;
    // The sum is rounded to float and the bound itself is excluded below. With hi at 1, upper is
    // about 1.000001 and a value of exactly 1 passes; from 32 upward the margin is less than half
    // a float step, so upper equals hi.
    const float upper = hi + epsilon;
    const float lower = lo - epsilon;
    // A lower limit of zero gets no margin: 0 passes, while -5e-7 is refused although it lies
    // above lower.
    const bool lowerIsZero = lo == 0.0f;
    // A NaN limit would make its comparison in the loop false for each value and leave that side
    // unbounded, so it is refused first.
    if (std::isnan(lo) || std::isnan(hi)) {
        throw Error(Error::VALUE_OUT_OF_RANGE);
    }
    for (const float* p = grid_.begin(); p != grid_.end(); ++p) {
        const float v = *p;
        const bool belowRange = lowerIsZero ? v < 0.0f : v <= lower;
        // NaN compares false everywhere: refused explicitly.
        if (belowRange || v >= upper || std::isnan(v)) {
            throw Error(Error::VALUE_OUT_OF_RANGE);
        }
    }

    // Extent is voxel count times voxel size, and equality passes: 500 columns of 2.0 fit a maxX
    // of 1000. A NaN maximum compares false and is refused.
    const bool fits = static_cast<double>(width()) * gridSize_.xDim() <= maxX &&
                      static_cast<double>(height()) * gridSize_.yDim() <= maxY &&
                      static_cast<double>(depth()) * gridSize_.zDim() <= maxZ;
    if (!fits) {
        throw Error(Error::EXTENT_TOO_LARGE);
    }
}

float FloatGrid::valueAt(std::size_t i, std::size_t j, std::size_t k) const {
    // The indices are unsigned, so one bound each is enough: a negative argument wraps to a huge
    // value and is refused.
    if (i >= width() || j >= height() || k >= depth()) {
        throw Error(Error::INVALID_INDEX);
    }
    return grid_(i, j, k);
}

template <class Archive>
void FloatGrid::serialize(Archive& ar, const unsigned int) {
    ar& gridSize_;
    ar& grid_;
    // The maxima are tested once both members are filled, so the volume has already been read when
    // this throws. Dimensions below the minima pass.
    if constexpr (Archive::is_loading::value) {
        if (width() > MAX_COLS || height() > MAX_ROWS || depth() > MAX_PLANES) {
            throw portable_binary_iarchive_exception(
                portable_binary_iarchive_exception::limits_exceeded);
        }
    }
}

// The template body is visible in this source file alone, so an archive type without a line here
// would fail to link.
template void FloatGrid::serialize(portable_binary_oarchive&, const unsigned int);
template void FloatGrid::serialize(portable_binary_iarchive&, const unsigned int);

}  // namespace Tavri
