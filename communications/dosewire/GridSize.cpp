/*
 * Keeps a voxel size whose three dimensions lie within fixed limits. The three-argument
 * constructor is the gate for direct callers and archive reads alike. The default state of -1 lies
 * outside the limits and skips the check, so such an object is not valid until a load or an
 * assignment replaces it.
 */
#include "dosewire/GridSize.h"

#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"

namespace Tavri {

GridSize::Error::~Error() = default;

const char* GridSize::Error::what() const noexcept {
    switch (type_) {
        case INVALID_X_DIM:
            return "X-dimension outside allowable limits in GridSize constructor";
        case INVALID_Y_DIM:
            return "Y-dimension outside allowable limits in GridSize constructor";
        case INVALID_Z_DIM:
            return "Z-dimension outside allowable limits in GridSize constructor";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by GridSize::serialize()";
    }
    return "Unknown error in GridSize class";
}

GridSize::GridSize() : xDim_(-1.0), yDim_(-1.0), zDim_(-1.0) {}

GridSize::GridSize(double x, double y, double z) : xDim_(x), yDim_(y), zDim_(z) {
    checkInvariant();
}

namespace {
bool inRange(double v) {
    // Negated so that NaN fails.
    return v >= GridSize::MIN_DIM && v <= GridSize::MAX_DIM;
}
}  // namespace

void GridSize::checkInvariant() const {
    if (!inRange(xDim_)) {
        throw Error(Error::INVALID_X_DIM);
    }
    if (!inRange(yDim_)) {
        throw Error(Error::INVALID_Y_DIM);
    }
    if (!inRange(zDim_)) {
        throw Error(Error::INVALID_Z_DIM);
    }
}

template <class Archive>
void GridSize::serialize(Archive& ar, const unsigned int) {
    if constexpr (Archive::is_saving::value) {
        // Writing makes no check, so a default size goes out as three times -1.
        ar << xDim_ << yDim_ << zDim_;
    } else {
        // Locals take the input and the object is assigned only after construction has succeeded,
        // so a failed read or a refused value leaves it as it was.
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        ar >> x >> y >> z;
        *this = GridSize(x, y, z);
    }
}

template void GridSize::serialize(portable_binary_oarchive&, const unsigned int);
template void GridSize::serialize(portable_binary_iarchive&, const unsigned int);

}  // namespace Tavri
