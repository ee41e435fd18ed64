/*
 * Holds a client identifier, archives it and compares it byte by byte, subject to one library-wide
 * wildcard. The wildcard is a shared string that setting, reading and comparing touch only under
 * its mutex.
 */
#include "dosewire/UserCredentials.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>

#include "dosewire/ArrayText.h"
#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

namespace {

std::mutex& wildcardMutex() {
    static std::mutex m;
    return m;
}

// There is no terminating zero, so the length has to come from sizeof.
const char kDefaultWildcard[] = {'\x3D', '\x9E', '\x47', '\xB5'};

// Returns a bare reference, so a caller must hold wildcardMutex() for as long as it uses the
// string.
std::string& wildcard() {
    static std::string w(kDefaultWildcard, sizeof kDefaultWildcard);
    return w;
}

bool sameBytes(const Array<char>& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

UserCredentials::UserCredentials() = default;

UserCredentials::UserCredentials(const Array<char>& identifier) : identifier_(identifier) {
    if (identifier_.empty()) {
        throw std::invalid_argument("The given identifier was empty.");
    }
}

UserCredentials::UserCredentials(const UserCredentials& other) = default;
UserCredentials& UserCredentials::operator=(const UserCredentials& other) = default;
UserCredentials::~UserCredentials() = default;

bool UserCredentials::operator!=(const UserCredentials& other) const {
    // Comes before the wildcard test, so the order of operands matters: empty against the wildcard
    // differs, while the wildcard against empty is equal.
    if (identifier_.empty()) {
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(wildcardMutex());
        const std::string& w = wildcard();
        // Without the w.empty() test, a wildcard that is switched off would match an empty
        // right-hand identifier and make it equal to everything.
        if (!w.empty() && (sameBytes(identifier_, w) || sameBytes(other.identifier_, w))) {
            return false;
        }
    }
    return !std::equal(identifier_.begin(), identifier_.end(), other.identifier_.begin(),
                       other.identifier_.end());
}

void UserCredentials::setWildcardIdentifier(const Array<char>& identifier) {
    // Copied before locking, so the mutex covers only the swap; the old text, then in value, is
    // freed after the unlock.
    std::string value(identifier.begin(), identifier.end());
    std::lock_guard<std::mutex> lock(wildcardMutex());
    wildcard().swap(value);
}

Array<char> UserCredentials::wildcardIdentifier() {
    std::lock_guard<std::mutex> lock(wildcardMutex());
    return toCharArray(wildcard());
}

Array<char> UserCredentials::defaultWildcardIdentifier() {
    return Array<char>(kDefaultWildcard, kDefaultWildcard + sizeof kDefaultWildcard);
}

}  // namespace Tavri

namespace boost {
namespace serialization {

template <class Archive>
void serialize(Archive& ar, Tavri::UserCredentials& credentials, const unsigned int version) {
    if (version != 0) {
        throw std::runtime_error(
            "Error while serializing an object of class UserCredentialsSerializer, unknown "
            "version " +
            std::to_string(version));
    }
    // Unlike the constructor, reading accepts an empty identifier; isValid() tells the two apart.
    ar& credentials.identifier_;
}

TAVRI_INSTANTIATE_FREE_SERIALIZE(Tavri::UserCredentials)

}  // namespace serialization
}  // namespace boost
