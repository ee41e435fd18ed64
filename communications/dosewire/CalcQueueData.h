/*
 * Pairs a client's identity with its request and offers the details of both through one object.
 * The getters keep no copies: they forward to the two members, so nothing has to be brought into
 * step when a load replaces those. The public constructor builds an entry from finished parts,
 * while an archive load begins with the private default constructor and then runs serialize().
 */
#pragma once

#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/ClientID.h"
#include "dosewire/DosewireExport.h"
#include "dosewire/RequestID.h"

namespace Tavri {

// One entry of the server's calculation queue: the submitting client and its request.
class DOSEWIRE_API CalcQueueData {
public:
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

    CalcQueueData(const ClientID& clientID, const RequestID& requestID);
    CalcQueueData(const CalcQueueData& other);
    CalcQueueData& operator=(const CalcQueueData& other);
    ~CalcQueueData();

    // The reference leads into this entry's ClientID, so it must not be used after the entry is
    // gone.
    const Array<char>& clientName() const { return clientID_.clientName(); }
    const Array<char>& IPAddress() const { return clientID_.IPaddress(); }
    unsigned int sessionID() const { return clientID_.sessionID(); }
    const UserCredentials& owner() const { return clientID_.userCredentials(); }
    const RequestID& requestID() const { return requestID_; }
    const Array<char>& calcRequestID() const { return requestID_.calcRequestID(); }
    const Array<char>& patientModelID() const { return requestID_.patientModelID(); }
    const Array<char>& planID() const { return requestID_.planID(); }
    const Array<char>& beamModelID() const { return requestID_.beamModelID(); }
    const Array<char>& date() const { return requestID_.date(); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    // Lets Boost reach the private default constructor when it has to create an entry itself.
    friend class boost::serialization::access;

    // CalcQueueData(ClientID(), RequestID()): the state a queue entry is read into.
    CalcQueueData();

    ClientID clientID_;
    RequestID requestID_;
};

}  // namespace Tavri

// With tracking off, Boost writes a repeated entry in full each time and keeps no record of its
// address.
BOOST_CLASS_VERSION(Tavri::CalcQueueData, 0)
BOOST_CLASS_TRACKING(Tavri::CalcQueueData, boost::serialization::track_never)
