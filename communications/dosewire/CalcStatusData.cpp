/*
 * Builds and loads progress reports, refusing a percentage below 0 or above 100. The public
 * constructor and serialize() store the values first and then call checkInvariant(), which looks
 * at the percentage alone. An unfamiliar state is therefore kept, not refused.
 */
#include "dosewire/CalcStatusData.h"

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

CalcStatusData::Error::Error(ErrorType type) : type_(type) {}
CalcStatusData::Error::Error(const Error& other) = default;
CalcStatusData::Error& CalcStatusData::Error::operator=(const Error& other) = default;
CalcStatusData::Error::~Error() = default;

const char* CalcStatusData::Error::what() const noexcept {
    switch (type_) {
        case INVALID_PERCENT_COMPLETE:
            return "Percent complete outside range (0.0 - 100.0) provided to CalcStatusData "
                   "constructor";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by CalcStatusData::serialize()";
    }
    return "Unknown error in CalcStatusData";
}

// Starts within the allowed range, though no check runs here; serialize() replaces the three
// fields and then checks.
CalcStatusData::CalcStatusData() : state_(CalcStatusState::Waiting), percentComplete_(42.0) {}

CalcStatusData::CalcStatusData(const RequestID& requestID, const CalcStatusState& state,
                               double percentComplete)
    : requestID_(requestID), state_(state), percentComplete_(percentComplete) {
    checkInvariant();
}

CalcStatusData::CalcStatusData(const CalcStatusData& other) = default;
CalcStatusData& CalcStatusData::operator=(const CalcStatusData& other) = default;
CalcStatusData::~CalcStatusData() = default;

// Both ends are allowed: 0 and 100 pass, 100.5 throws.
void CalcStatusData::checkInvariant() const {
    // A NaN percentage passes: peers have always sent progress this way and it is shown only.
    if (percentComplete_ < MIN_PERCENT_COMPLETE || percentComplete_ > MAX_PERCENT_COMPLETE) {
        throw Error(Error::INVALID_PERCENT_COMPLETE);
    }
}

template <class Archive>
void CalcStatusData::serialize(Archive& ar, const unsigned int version) {
    // Tested before the first read, so the object is unchanged when the version is refused.
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    ar& requestID_;
    ar& state_;
    ar& percentComplete_;
    checkInvariant();
}

TAVRI_INSTANTIATE_SERIALIZE(CalcStatusData)

}  // namespace Tavri
