/*
 * Declares a beam as a value type that is checked as a whole: the public constructor takes all
 * control points and the isocentre together, and there is no way to add or alter a single point
 * afterwards. Changing a beam means building a new array and a new sequence from it. Rule
 * violations surface as the nested Error, whose code names the rule.
 */
#pragma once

#include <cstddef>
#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/ControlPoint.h"
#include "dosewire/DosewireExport.h"
#include "dosewire/IsoCenter.h"

namespace Tavri {

// One beam: its control points in delivery order and its isocentre.
class DOSEWIRE_API ControlPointSequence {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int {
            INVALID_CONTROL_POINT_COUNT = 0,
            FIRST_MU_NOT_ZERO = 1,
            INVALID_CUMULATIVE_MU = 2,
            INCONSISTENT_COLLIMATOR_LIMITS = 3,
            INVALID_WEDGE_USE = 4,
            UNSUPPORTED_VERSION = 5
        };
        explicit Error(ErrorType type);
        Error(const Error& other);
        Error& operator=(const Error& other);
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    // Two points are the least that can enclose a segment, as meterset is delivered between
    // neighbouring points.
    static constexpr std::size_t MIN_CONTROL_POINTS = 2;

    // Throws Error if the points do not form a valid beam, so an object obtained this way
    // satisfies checkInvariant().
    ControlPointSequence(const Array<ControlPoint>& sequence, const IsoCenter& isoCenter);
    ControlPointSequence(const ControlPointSequence& other);
    ControlPointSequence& operator=(const ControlPointSequence& other);
    ~ControlPointSequence();

    const Array<ControlPoint>& sequence() const { return sequence_; }
    const IsoCenter& isoCenter() const { return isoCenter_; }
    Array<double> isoCenterVector() const;

    // Control points exactly, isocentres within the isocentre's tolerance.
    bool operator==(const ControlPointSequence& other) const;
    bool operator!=(const ControlPointSequence& other) const { return !(*this == other); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    // Gives Boost access to the private default constructor, whose empty sequence would not pass
    // checkInvariant() and is therefore kept from other callers.
    friend class boost::serialization::access;

    // The state an archive read starts from.
    ControlPointSequence();

    void checkInvariant() const;

    Array<ControlPoint> sequence_;
    IsoCenter isoCenter_;
};

}  // namespace Tavri

BOOST_CLASS_VERSION(Tavri::ControlPointSequence, 0)
BOOST_CLASS_TRACKING(Tavri::ControlPointSequence, boost::serialization::track_never)
