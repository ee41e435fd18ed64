/*
 * Holds one computed dose together with the request it answers and the settings it was computed
 * under. The factory copies such an object into a CalcFinishedMsg. From outside, the fields are
 * set by construction, assignment or an archive read, and are otherwise read-only.
 */
#pragma once

#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/DoseGrid.h"
#include "dosewire/DosewireExport.h"
#include "dosewire/MCCalibrationMethod.h"
#include "dosewire/RequestID.h"
#include "dosewire/UncertaintyContainer.h"

namespace Tavri {

// The dose the server computed for one request, with the dose mode and accuracy level used.
class DOSEWIRE_API DoseResult {
public:
    // Thrown by serialize() when the archive carries a class version other than 0.
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int { UNSUPPORTED_VERSION = 0 };
        explicit Error(ErrorType type);
        Error(const Error& other);
        Error& operator=(const Error& other);
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    DoseResult(const RequestID& requestID, const MCCalibrationMethod& calibrationMethod,
               const UncertaintyContainer& nominalMinUncertainty, const DoseGrid& dose);
    DoseResult(const DoseResult& other);
    DoseResult& operator=(const DoseResult& other);
    ~DoseResult();

    // The accessors return references into this object, which avoids copying the grid; they are
    // valid only as long as the result lives.
    const RequestID& requestID() const { return requestID_; }
    const MCCalibrationMethod& calibrationMethod() const { return calibrationMethod_; }
    const UncertaintyContainer& nominalMinUncertainty() const { return nominalMinUncertainty_; }
    const DoseGrid& dose() const { return dose_; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    // Lets Boost.Serialization use the private default constructor when it has to create a result
    // itself.
    friend class boost::serialization::access;

    // RequestID(), DOSE_TO_WATER, EXTRA_FAST, empty dose grid: the state an archive read
    // starts from.
    DoseResult();

    RequestID requestID_;
    MCCalibrationMethod calibrationMethod_;
    UncertaintyContainer nominalMinUncertainty_;
    DoseGrid dose_;
};

}  // namespace Tavri

// This number must agree with the check in DoseResult::serialize(): raising it to 1 alone would
// make every save and load throw. With track_always, Boost records object addresses even for
// results not saved through a pointer, so changing the setting changes the archive format.
BOOST_CLASS_VERSION(Tavri::DoseResult, 0)
BOOST_CLASS_TRACKING(Tavri::DoseResult, boost::serialization::track_always)
