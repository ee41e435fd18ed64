/*
 * Carries one information text through an archive. The same statement writes and reads it, after
 * any version but 0 has been refused. The text itself is not examined, so an empty message is
 * accepted, and there is no invariant to test afterwards.
 */
#include "dosewire/MessageContainer.h"

#include <boost/serialization/string.hpp>

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

MessageContainer::Error::Error(ErrorType type) : type_(type) {}
MessageContainer::Error::Error(const Error& other) = default;
MessageContainer::Error& MessageContainer::Error::operator=(const Error& other) = default;
MessageContainer::Error::~Error() = default;

const char* MessageContainer::Error::what() const noexcept {
    switch (type_) {
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by MessageContainer::serialize()";
    }
    return "Unknown error in MessageContainer";
}

MessageContainer::MessageContainer() = default;

MessageContainer::MessageContainer(const std::string& message) : message_(message) {}

template <class Archive>
void MessageContainer::serialize(Archive& ar, const unsigned int version) {
    // Throwing before the transfer means that message_ keeps its old value when the version is
    // refused.
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    ar& message_;
}

TAVRI_INSTANTIATE_SERIALIZE(MessageContainer)

}  // namespace Tavri
