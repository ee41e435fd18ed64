#pragma once

#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/DosewireExport.h"
#include "dosewire/UserCredentials.h"

namespace Tavri {

class CalcQueueData;

// Identity of a connected client as the server keeps it.
class DOSEWIRE_API ClientID {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        enum ErrorType : int { NO_IP_ADDRESS = 0, UNSUPPORTED_VERSION = 1 };
        explicit Error(ErrorType type);
        Error(const Error& other);
        Error& operator=(const Error& other);
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    // The credentials are kept as given, valid or not.
    ClientID(const Array<char>& IPaddress, unsigned int sessionID,
             const UserCredentials& credentials, const Array<char>& clientName);
    ClientID(const Array<char>& IPaddress, unsigned int sessionID,
             const UserCredentials& credentials);
    ClientID(const ClientID& other);
    ClientID& operator=(const ClientID& other);
    ~ClientID();

    const Array<char>& IPaddress() const { return IPaddress_; }
    unsigned int sessionID() const { return sessionID_; }
    const UserCredentials& userCredentials() const { return userCredentials_; }
    const Array<char>& clientName() const { return clientName_; }

    void updateClientName(const Array<char>& clientName);

    // Address and session identify a client; credentials and name are not compared.
    bool operator==(const ClientID& other) const;
    bool operator!=(const ClientID& other) const { return !(*this == other); }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    friend class boost::serialization::access;
    friend class CalcQueueData;

    // Empty texts and credentials; the state an archive read starts from.
    ClientID();

    void checkInvariant() const;

    Array<char> IPaddress_;
    unsigned int sessionID_;
    UserCredentials userCredentials_;
    Array<char> clientName_;
};

}  // namespace Tavri

BOOST_CLASS_VERSION(Tavri::ClientID, 0)
BOOST_CLASS_TRACKING(Tavri::ClientID, boost::serialization::track_always)
