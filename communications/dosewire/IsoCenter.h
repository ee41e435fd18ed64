#pragma once

#include <exception>

#include <boost/serialization/tracking.hpp>

#include "dosewire/DosewireExport.h"

namespace Tavri {

// Isocentre of one beam; each coordinate lies in [-MAX_ISO_CENTER, MAX_ISO_CENTER] (mm).
// Equality is tolerant: see operator==.
class DOSEWIRE_API IsoCenter {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int { INVALID_VALUE = 0, UNSUPPORTED_VERSION = 1 };
        explicit Error(ErrorType type) : type_(type) {}
        Error(const Error&) = default;
        Error& operator=(const Error&) = default;
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    static constexpr double MAX_ISO_CENTER = 2000.0;

    IsoCenter();  // (0, 0, 0), not validated
    IsoCenter(double x, double y, double z);

    double xLocation() const { return x_; }
    double yLocation() const { return y_; }
    double zLocation() const { return z_; }

    // Each coordinate pair is close: absolute difference below 1e-8, or (neither being 0) a
    // relative difference to the larger magnitude of at most 1e-7. NaN is never close.
    bool operator==(const IsoCenter& other) const;
    bool operator!=(const IsoCenter& other) const { return !(*this == other); }

    // Three doubles (class version 0); other versions throw Error 1; the invariant is tested
    // after writing and after reading.
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    void checkInvariant() const;

    double x_;
    double y_;
    double z_;
};

}  // namespace Tavri

// Never held through a pointer: pinned untracked, whatever serializers the program links.
BOOST_CLASS_TRACKING(Tavri::IsoCenter, boost::serialization::track_never)
