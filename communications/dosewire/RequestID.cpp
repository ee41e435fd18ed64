/*
 * Holds the five texts and one number that identify a calculation request. The filling constructor
 * and serialize both end in checkInvariant, which throws an Error for the first empty text it
 * meets. The default constructor skips that check, so an object read from an archive starts empty
 * and is complete only once serialize has returned.
 */
#include "dosewire/RequestID.h"

#include <algorithm>

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

RequestID::Error::Error(ErrorType type) : type_(type) {}
RequestID::Error::Error(const Error& other) = default;
RequestID::Error& RequestID::Error::operator=(const Error& other) = default;
RequestID::Error::~Error() = default;

const char* RequestID::Error::what() const noexcept {
    switch (type_) {
        case NO_CALC_REQUEST_ID:
            return "No CalcRequest ID provided to RequestID constructor";
        case NO_PATIENT_MODEL_ID:
            return "No patient model ID provided to RequestID constructor";
        case NO_PLAN_ID:
            return "No plan ID provided to RequestID constructor";
        case NO_BEAM_MODEL_ID:
            return "No beam model ID provided to RequestID constructor";
        case NO_DATE:
            return "No date provided to RequestID constructor";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by RequestID::serialize()";
    }
    return "Unknown error in RequestID class";
}

RequestID::RequestID() : myID_(0) {}

RequestID::RequestID(const Array<char>& calcRequestID, const Array<char>& patientModelID,
                     const Array<char>& planID, const Array<char>& beamModelID,
                     const Array<char>& date, unsigned int myID)
    : calcRequestID_(calcRequestID),
      patientModelID_(patientModelID),
      planID_(planID),
      beamModelID_(beamModelID),
      date_(date),
      myID_(myID) {
    checkInvariant();
}

RequestID::RequestID(const RequestID& other) = default;
RequestID& RequestID::operator=(const RequestID& other) = default;
RequestID::~RequestID() = default;

bool RequestID::operator==(const RequestID& other) const {
    // With both end iterators given, std::equal compares lengths too, so "12" and "123" differ.
    const auto same = [](const Array<char>& a, const Array<char>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    return same(calcRequestID_, other.calcRequestID_) &&
           same(patientModelID_, other.patientModelID_) && same(planID_, other.planID_) &&
           same(beamModelID_, other.beamModelID_) && same(date_, other.date_) &&
           myID_ == other.myID_;
}

// The order decides which error is reported when several texts are empty: with planID_ and date_
// both empty, NO_PLAN_ID is thrown. myID_ is not checked, so 0 is allowed.
void RequestID::checkInvariant() const {
    if (calcRequestID_.empty()) {
        throw Error(Error::NO_CALC_REQUEST_ID);
    }
    if (patientModelID_.empty()) {
        throw Error(Error::NO_PATIENT_MODEL_ID);
    }
    if (planID_.empty()) {
        throw Error(Error::NO_PLAN_ID);
    }
    if (beamModelID_.empty()) {
        throw Error(Error::NO_BEAM_MODEL_ID);
    }
    if (date_.empty()) {
        throw Error(Error::NO_DATE);
    }
}

template <class Archive>
void RequestID::serialize(Archive& ar, const unsigned int version) {
    // Tested before any field is touched, so an unsupported version leaves the object as it was.
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    // The order of these lines is the archive layout; reordering them would make existing archives
    // and peers unreadable.
    ar& calcRequestID_;
    ar& patientModelID_;
    ar& planID_;
    ar& beamModelID_;
    ar& date_;
    ar& myID_;
    // Runs on saving as well as loading. When it throws on loading, the object keeps the values
    // just read.
    checkInvariant();
}

TAVRI_INSTANTIATE_SERIALIZE(RequestID)

}  // namespace Tavri
