/*
 * Stores three bounded coordinates and compares them with a tolerance. Construction and archive
 * transfer both end in checkInvariant; a read fills the members first, so a throw can leave the
 * object holding refused values. Tolerant equality is not transitive: a may equal b and b equal c
 * while a and c differ, which makes it unsuitable for hashing or grouping.
 */
#include "dosewire/IsoCenter.h"

#include <cmath>

#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"

namespace Tavri {

IsoCenter::Error::~Error() = default;

const char* IsoCenter::Error::what() const noexcept {
    switch (type_) {
        case INVALID_VALUE:
            return "Value provided to constructor was not valid";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by IsoCenter::serialize()";
    }
    return "Unknown error in IsoCenter";
}

IsoCenter::IsoCenter() : x_(0.0), y_(0.0), z_(0.0) {}

IsoCenter::IsoCenter(double x, double y, double z) : x_(x), y_(y), z_(z) {
    checkInvariant();
}

void IsoCenter::checkInvariant() const {
    for (double v : {x_, y_, z_}) {
        // The negated conjunction refuses NaN, which fails both comparisons; 2000 and -2000 pass.
        if (!(v >= -MAX_ISO_CENTER && v <= MAX_ISO_CENTER)) {
            throw Error(Error::INVALID_VALUE);
        }
    }
}

namespace {

bool close(double a, double b) {
    if (std::fabs(a - b) < 1e-8) {
        return true;
    }
    if (a == 0.0 || b == 0.0) {
        return false;
    }
    // Dividing by the larger magnitude makes the result independent of argument order. 1000 and
    // 1000.00005 differ by 5e-5, a ratio of about 5e-8, and count as close.
    const double m = std::fabs(b) > std::fabs(a) ? b : a;
    return std::fabs((a - b) / m) <= 1e-7;
}

}  // namespace

bool IsoCenter::operator==(const IsoCenter& other) const {
    return close(x_, other.x_) && close(y_, other.y_) && close(z_, other.z_);
}

template <class Archive>
void IsoCenter::serialize(Archive& ar, const unsigned int version) {
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    ar& x_;
    ar& y_;
    ar& z_;
    checkInvariant();
}

template void IsoCenter::serialize(portable_binary_oarchive&, const unsigned int);
template void IsoCenter::serialize(portable_binary_iarchive&, const unsigned int);

}  // namespace Tavri
