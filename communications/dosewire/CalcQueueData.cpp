/*
 * Builds queue entries and moves them through archives by passing the work on to their two parts.
 * serialize() adds no checks of its own, so a bad entry is refused by a part: ClientID, for one,
 * throws on an empty address.
 */
#include "dosewire/CalcQueueData.h"

#include "dosewire/private/ArchiveInstantiation.h"
#include "dosewire/private/ArrayImpl.h"

namespace Tavri {

CalcQueueData::Error::Error(ErrorType type) : type_(type) {}
CalcQueueData::Error::Error(const Error& other) = default;
CalcQueueData::Error& CalcQueueData::Error::operator=(const Error& other) = default;
CalcQueueData::Error::~Error() = default;

const char* CalcQueueData::Error::what() const noexcept {
    switch (type_) {
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by CalcQueueData::serialize()";
    }
    return "Unknown error in CalcQueueData";
}

CalcQueueData::CalcQueueData() = default;

CalcQueueData::CalcQueueData(const ClientID& clientID, const RequestID& requestID)
    : clientID_(clientID), requestID_(requestID) {}

CalcQueueData::CalcQueueData(const CalcQueueData& other) = default;
CalcQueueData& CalcQueueData::operator=(const CalcQueueData& other) = default;
CalcQueueData::~CalcQueueData() = default;

template <class Archive>
void CalcQueueData::serialize(Archive& ar, const unsigned int /*version*/) {
    // Every version reads alike.
    ar& clientID_;
    // The client comes before the request in the stream; swapping the two would make stored data
    // unreadable.
    ar& requestID_;
}

TAVRI_INSTANTIATE_SERIALIZE(CalcQueueData)

}  // namespace Tavri

// Stands outside the namespace, hence the qualified name. CalcQueueContainer holds its entries in
// this Array type.
TAVRI_INSTANTIATE_ARRAY(Tavri::CalcQueueData)
