/*
 * Declares an identifier that general code can copy, compare and read but not create from scratch.
 * The constructors that make a new one are private, open to the friend classes and to Boost's
 * serialization, while copying is public.
 */
#pragma once

#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/DosewireExport.h"

namespace Tavri {

// Named only as friends below, so declarations are enough and their headers stay out of this one.
class CalcQueueData;
class CalcStatusData;
class DoseResult;
class TestValueFactory;

// Identity of a calculation request as the server registered it. Only the server makes
// request identifiers; a client copies what it received.
class DOSEWIRE_API RequestID {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int {
            NO_CALC_REQUEST_ID = 0,
            NO_PATIENT_MODEL_ID = 1,
            NO_PLAN_ID = 2,
            NO_BEAM_MODEL_ID = 3,
            NO_DATE = 4,
            UNSUPPORTED_VERSION = 5
        };
        explicit Error(ErrorType type);
        Error(const Error& other);
        Error& operator=(const Error& other);
        ~Error() override;
        const char* what() const noexcept override;
        // Returns a reference into the exception object, so it must not be kept after the handler
        // ends.
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    RequestID(const RequestID& other);
    RequestID& operator=(const RequestID& other);
    ~RequestID();

    const Array<char>& calcRequestID() const { return calcRequestID_; }
    const Array<char>& patientModelID() const { return patientModelID_; }
    const Array<char>& planID() const { return planID_; }
    const Array<char>& beamModelID() const { return beamModelID_; }
    const Array<char>& date() const { return date_; }
    unsigned int myID() const { return myID_; }

    bool operator==(const RequestID& other) const;
    bool operator!=(const RequestID& other) const { return !(*this == other); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    // Boost needs this to call the private default constructor when it loads an object through a
    // pointer.
    friend class boost::serialization::access;
    friend class CalcQueueData;
    friend class CalcStatusData;
    friend class DoseResult;
    friend class TestValueFactory;  // stand-in server of the tests

    // Empty texts; the state an archive read starts from.
    RequestID();
    RequestID(const Array<char>& calcRequestID, const Array<char>& patientModelID,
              const Array<char>& planID, const Array<char>& beamModelID, const Array<char>& date,
              unsigned int myID);

    void checkInvariant() const;

    // None of the five texts is empty once the filling constructor or serialize has finished
    // without throwing.
    Array<char> calcRequestID_;
    Array<char> patientModelID_;
    Array<char> planID_;
    Array<char> beamModelID_;
    Array<char> date_;
    unsigned int myID_;
};

}  // namespace Tavri

// Boost writes this number to the archive and hands it to serialize, which accepts only 0. Raising
// it here without extending serialize would make saving throw.
BOOST_CLASS_VERSION(Tavri::RequestID, 0)
BOOST_CLASS_TRACKING(Tavri::RequestID, boost::serialization::track_always)
