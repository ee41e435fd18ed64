#pragma once

#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/DosewireExport.h"

namespace Tavri {

// Dose mode of a calculation.
class DOSEWIRE_API MCCalibrationMethod {
public:
    enum Method : int { DOSE_TO_MEDIUM = 0, DOSE_TO_WATER = 1, COPY_DENSITY = 2 };

    // Takes any value unchecked, as the server may know modes this client does not.
    MCCalibrationMethod(const Method& method = DOSE_TO_WATER);

    const Method& method() const { return method_; }
    // The mode's name; empty for a value without one.
    Array<char> methodAsString() const;

    bool operator==(const MCCalibrationMethod& other) const { return method_ == other.method_; }
    bool operator!=(const MCCalibrationMethod& other) const { return method_ != other.method_; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

protected:
    static const Array<char> DOSE_TO_MEDIUM_STR;
    static const Array<char> DOSE_TO_WATER_STR;
    static const Array<char> COPY_DENSITY_STR;

private:
    Method method_;
};

}  // namespace Tavri

BOOST_CLASS_VERSION(Tavri::MCCalibrationMethod, 0)
BOOST_CLASS_TRACKING(Tavri::MCCalibrationMethod, boost::serialization::track_never)
