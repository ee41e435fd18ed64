/*
 * Ties a request's identity to a state and a percentage. The request getters forward to RequestID
 * and the state getters to CalcStatusState; the percentage is kept and checked here. Reports have
 * no setters: a new one is built, assigned or loaded from an archive.
 */
#pragma once

#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/CalcStatusState.h"
#include "dosewire/DosewireExport.h"
#include "dosewire/RequestID.h"

namespace Tavri {

// Progress report of one calculation.
class DOSEWIRE_API CalcStatusData {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int { INVALID_PERCENT_COMPLETE = 0, UNSUPPORTED_VERSION = 1 };
        explicit Error(ErrorType type);
        Error(const Error& other);
        Error& operator=(const Error& other);
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    static constexpr double MIN_PERCENT_COMPLETE = 0;
    // Percent, not a fraction: half done is 50, and 0.5 means half of one percent. Both bounds are
    // allowed values.
    static constexpr double MAX_PERCENT_COMPLETE = 100;

    CalcStatusData(const RequestID& requestID, const CalcStatusState& state,
                   double percentComplete);
    CalcStatusData(const CalcStatusData& other);
    CalcStatusData& operator=(const CalcStatusData& other);
    ~CalcStatusData();

    const RequestID& requestID() const { return requestID_; }
    const Array<char>& calcRequestID() const { return requestID_.calcRequestID(); }
    const Array<char>& patientModelID() const { return requestID_.patientModelID(); }
    const Array<char>& planID() const { return requestID_.planID(); }
    const Array<char>& beamModelID() const { return requestID_.beamModelID(); }
    const Array<char>& date() const { return requestID_.date(); }
    unsigned int myID() const { return requestID_.myID(); }
    // Gives the raw value, which may lie outside the named states; currentState() turns it into
    // text and returns a new Array on each call.
    const CalcStatusState::State& state() const { return state_.state(); }
    Array<char> currentState() const { return state_.stateAsString(); }
    double percentComplete() const { return percentComplete_; }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend class boost::serialization::access;

    // The state an archive read starts from.
    CalcStatusData();

    void checkInvariant() const;

    RequestID requestID_;
    CalcStatusState state_;
    double percentComplete_;
};

}  // namespace Tavri

// With track_always Boost knows objects by address: saving the same object twice into one archive
// writes its content once, so a changed report needs a fresh archive or another object.
BOOST_CLASS_VERSION(Tavri::CalcStatusData, 0)
BOOST_CLASS_TRACKING(Tavri::CalcStatusData, boost::serialization::track_always)
