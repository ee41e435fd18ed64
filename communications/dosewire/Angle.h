#pragma once

#include <boost/serialization/tracking.hpp>

#include "dosewire/DosewireExport.h"

namespace Tavri {

class Angle;

// Archive layout: the degrees as a double (class version 0). The interval is not written and
// reading replaces the degrees without a test; any other version throws std::runtime_error.
template <class Archive>
void serialize(Archive& ar, Angle& angle, const unsigned int version);

// One angle in degrees, stored as given and validated at construction against the closed
// interval [min, max] that the caller passes. Failures throw std::invalid_argument.
class DOSEWIRE_API Angle {
public:
    Angle(double value, double min, double max);

    const double& degrees() const { return degrees_; }
    double radians() const { return degrees_ * conversionToRadians_; }

    // The angle moved into [-180, 180] by whole turns; 180 and -180 stay as they are.
    static double fitAngleToRange180(double angle);

private:
    template <class Archive>
    friend void serialize(Archive& ar, Angle& angle, const unsigned int version);

    static const double conversionToRadians_;

    double degrees_;
};

}  // namespace Tavri

// Never held through a pointer: pinned untracked, whatever serializers the program links.
BOOST_CLASS_TRACKING(Tavri::Angle, boost::serialization::track_never)
