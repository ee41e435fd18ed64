/*
 * Builds, compares and loads client identities, checking only that an address is present. The
 * public constructors and serialize() end in checkInvariant(), while the default constructor skips
 * it because its address is still empty. Once an identity is built, the client name is the one
 * field with a setter.
 */
#include "dosewire/ClientID.h"

#include <algorithm>

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

ClientID::Error::Error(ErrorType type) : type_(type) {}
ClientID::Error::Error(const Error& other) = default;
ClientID::Error& ClientID::Error::operator=(const Error& other) = default;
ClientID::Error::~Error() = default;

const char* ClientID::Error::what() const noexcept {
    switch (type_) {
        case NO_IP_ADDRESS:
            return "No IP address provided to ClientID constructor";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by ClientID::serialize()";
    }
    return "Unknown error in class ClientID";
}

ClientID::ClientID() : sessionID_(0) {}

ClientID::ClientID(const Array<char>& IPaddress, unsigned int sessionID,
                   const UserCredentials& credentials, const Array<char>& clientName)
    : IPaddress_(IPaddress),
      sessionID_(sessionID),
      userCredentials_(credentials),
      clientName_(clientName) {
    checkInvariant();
}

// Goes through the full constructor with an empty name, so the address check applies here too.
ClientID::ClientID(const Array<char>& IPaddress, unsigned int sessionID,
                   const UserCredentials& credentials)
    : ClientID(IPaddress, sessionID, credentials, Array<char>()) {}

ClientID::ClientID(const ClientID& other) = default;
ClientID& ClientID::operator=(const ClientID& other) = default;
ClientID::~ClientID() = default;

void ClientID::updateClientName(const Array<char>& clientName) {
    clientName_ = clientName;
}

bool ClientID::operator==(const ClientID& other) const {
    // This form of std::equal, with both end iterators, also compares lengths, so an address that
    // is just the start of a longer one is not equal. The comparison is by character: two
    // spellings of one address differ.
    return std::equal(IPaddress_.begin(), IPaddress_.end(), other.IPaddress_.begin(),
                      other.IPaddress_.end()) &&
           sessionID_ == other.sessionID_;
}

void ClientID::checkInvariant() const {
    if (IPaddress_.empty()) {
        throw Error(Error::NO_IP_ADDRESS);
    }
}

template <class Archive>
void ClientID::serialize(Archive& ar, const unsigned int version) {
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    // The name comes second in the stream though it is declared last; stored data depends on this
    // order.
    ar& IPaddress_;
    ar& clientName_;
    ar& sessionID_;
    ar& userCredentials_;
    checkInvariant();
}

TAVRI_INSTANTIATE_SERIALIZE(ClientID)

}  // namespace Tavri
