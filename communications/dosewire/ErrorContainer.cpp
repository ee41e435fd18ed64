/*
 * Carries error texts through a Boost archive and refuses an empty list. One serialize body serves
 * both writing and reading: it tests the class version, transfers the vector, then runs
 * checkInvariant. The emptiness test therefore follows the transfer, so a refused object has
 * already been written or filled by the time of the throw.
 */
#include "dosewire/ErrorContainer.h"

#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

ErrorContainer::Error::Error(ErrorType type) : type_(type) {}
ErrorContainer::Error::Error(const Error& other) = default;
ErrorContainer::Error& ErrorContainer::Error::operator=(const Error& other) = default;
ErrorContainer::Error::~Error() = default;

const char* ErrorContainer::Error::what() const noexcept {
    switch (type_) {
        case NO_MESSAGES:
            return "Unable to create ErrorContainer.  No messages provided.";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by ErrorContainer::serialize()";
    }
    return "Unknown error in ErrorContainer";
}

ErrorContainer::ErrorContainer() = default;

// One copy of message makes the list non-empty whatever the text is, so no call to checkInvariant
// is needed here.
ErrorContainer::ErrorContainer(const std::string& message) : messages_(1, message) {}

void ErrorContainer::checkInvariant() const {
    if (messages_.empty()) {
        throw Error(Error::NO_MESSAGES);
    }
}

template <class Archive>
void ErrorContainer::serialize(Archive& ar, const unsigned int version) {
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    ar& messages_;
    checkInvariant();
}

TAVRI_INSTANTIATE_SERIALIZE(ErrorContainer)

}  // namespace Tavri
