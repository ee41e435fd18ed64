#include "dosewire/Angle.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"

namespace Tavri {

const double Angle::conversionToRadians_ = 0.017453292519943295;

namespace {

// A double as a default-formatted output stream writes it ("72000", "-180", "0.5").
std::string text(double v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// Beyond this magnitude the whole turns are removed with fmod first, so that huge values do
// not loop for ever; below it the result is that of the plain turn-by-turn loop.
constexpr double kDirectLoopLimit = 1e6;

}  // namespace

Angle::Angle(double value, double min, double max) : degrees_(value) {
    // Written so that a NaN bound or value fails the test.
    if (!(min < max)) {
        throw std::invalid_argument("The given range [" + text(min) + "," + text(max) +
                                    "] is not valid.");
    }
    if (!(value >= min && value <= max)) {
        throw std::invalid_argument("The given angle " + text(value) +
                                    " did not fit in the interval [" + text(min) + "," + text(max) +
                                    "]");
    }
}

double Angle::fitAngleToRange180(double angle) {
    if (std::isinf(angle)) {
        return std::nan("");
    }
    if (std::fabs(angle) > kDirectLoopLimit) {
        angle = std::fmod(angle, 360.0);
    }
    while (angle > 180.0) {
        angle -= 360.0;
    }
    while (angle < -180.0) {
        angle += 360.0;
    }
    return angle;
}

template <class Archive>
void serialize(Archive& ar, Angle& angle, const unsigned int version) {
    if (version != 0) {
        throw std::runtime_error(
            "Error while serializing an object of class Angle, unknown version " +
            std::to_string(version));
    }
    ar& angle.degrees_;
}

template void serialize(portable_binary_oarchive&, Angle&, const unsigned int);
template void serialize(portable_binary_iarchive&, Angle&, const unsigned int);

}  // namespace Tavri
