#pragma once

#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Array.h"
#include "dosewire/DosewireExport.h"

namespace Tavri {
class UserCredentials;
}

namespace boost {
namespace serialization {
template <class Archive>
void serialize(Archive& ar, Tavri::UserCredentials& credentials, const unsigned int version);
}  // namespace serialization
}  // namespace boost

namespace Tavri {

// The identity of a client: an identifier string from the client's configuration, sent first
// when a session starts. It names the client; it is no secret and grants nothing.
class DOSEWIRE_API UserCredentials {
public:
    // Empty identifier (not valid); the state an archive read starts from.
    UserCredentials();
    // Throws std::invalid_argument for an empty identifier.
    explicit UserCredentials(const Array<char>& identifier);
    UserCredentials(const UserCredentials& other);
    UserCredentials& operator=(const UserCredentials& other);
    ~UserCredentials();

    const Array<char>& Identifier() const { return identifier_; }
    bool isValid() const { return !identifier_.empty(); }

    // An empty left-hand identifier differs from everything; the wildcard identifier (see
    // setWildcardIdentifier) on either side equals every identifier; otherwise byte-exact.
    bool operator!=(const UserCredentials& other) const;
    bool operator==(const UserCredentials& other) const { return !(*this != other); }

    // The identifier that compares equal to every other one. Library-wide setting; its
    // default is the four bytes 3D 9E 47 B5 that peers have always used. An empty value
    // switches the wildcard off. Comparisons only: no access decision may rest on it.
    static void setWildcardIdentifier(const Array<char>& identifier);
    static Array<char> wildcardIdentifier();
    static Array<char> defaultWildcardIdentifier();

private:
    template <class Archive>
    friend void boost::serialization::serialize(Archive& ar, UserCredentials& credentials,
                                                const unsigned int version);

    Array<char> identifier_;
};

}  // namespace Tavri

BOOST_CLASS_VERSION(Tavri::UserCredentials, 0)
BOOST_CLASS_TRACKING(Tavri::UserCredentials, boost::serialization::track_always)
