/*
 * Wraps an array of queue entries so that it travels through an archive as one versioned object.
 * The entries are stored as given and the container adds no check of its own, so an empty queue is
 * accepted.
 */
#include "dosewire/CalcQueueContainer.h"

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

CalcQueueContainer::Error::Error(ErrorType type) : type_(type) {}
CalcQueueContainer::Error::Error(const Error& other) = default;
CalcQueueContainer::Error& CalcQueueContainer::Error::operator=(const Error& other) = default;
CalcQueueContainer::Error::~Error() = default;

const char* CalcQueueContainer::Error::what() const noexcept {
    switch (type_) {
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by CalcQueueContainer::serialize()";
    }
    return "Unknown error in CalcQueueContainer";
}

CalcQueueContainer::CalcQueueContainer() = default;
CalcQueueContainer::CalcQueueContainer(const Array<CalcQueueData>& queue) : queue_(queue) {}
CalcQueueContainer::CalcQueueContainer(const CalcQueueContainer& other) = default;

// The by-value parameter is already the finished copy, so a failed copy never reaches this object
// and self-assignment needs no test. The old entries are released with the parameter.
CalcQueueContainer& CalcQueueContainer::operator=(CalcQueueContainer other) {
    queue_.swap(other.queue_);
    return *this;
}

CalcQueueContainer::~CalcQueueContainer() = default;

template <class Archive>
void CalcQueueContainer::serialize(Archive& ar, const unsigned int version) {
    // Tested before the queue is touched, so a refused version leaves the entries as they were.
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    ar& queue_;
}

TAVRI_INSTANTIATE_SERIALIZE(CalcQueueContainer)

}  // namespace Tavri
