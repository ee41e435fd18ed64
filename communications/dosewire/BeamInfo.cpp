/*
 * Keeps the texts, owner and receipt number that identify a beam model, and makes sure they are
 * usable. The public constructor and serialize() both fill the fields first and then run
 * checkInvariant(), which throws for the first rule broken. The receipt number takes no part in
 * that check, as 0 is its normal starting value.
 */
#include "dosewire/BeamInfo.h"

#include <algorithm>

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

BeamInfo::Error::Error(ErrorType type) : type_(type) {}
BeamInfo::Error::Error(const Error& other) = default;
BeamInfo::Error& BeamInfo::Error::operator=(const Error& other) = default;
BeamInfo::Error::~Error() = default;

const char* BeamInfo::Error::what() const noexcept {
    switch (type_) {
        case NO_BEAM_MODEL_ID:
            return "No beam model ID provided to constructor";
        case NO_NAME:
            return "No beam name provided to constructor";
        case NO_ENERGY:
            return "No beam energy provided to constructor";
        case NO_COMMISSIONING_DATE:
            return "No commissioning date provided to constructor";
        case BEAM_MODEL_ID_WITH_SPACE:
            return "Beam model ID provided to constructor contains spaces.";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by BeamInfo::serialize()";
        case INVALID_OWNER:
            return "The user credentials are not valid.";
    }
    // Reached only when type_ holds a value outside the enumerators, such as one made by a cast.
    return "Unknown error in BeamInfo";
}

BeamInfo::BeamInfo() : receiptNmbr_(0) {}

BeamInfo::BeamInfo(const Array<char>& beamModelID, const Array<char>& name,
                   const Array<char>& energy, const Array<char>& commissioningDate,
                   const UserCredentials& owner)
    : beamModelID_(beamModelID),
      name_(name),
      energy_(energy),
      commissioningDate_(commissioningDate),
      owner_(owner),
      receiptNmbr_(0) {
    checkInvariant();
}

BeamInfo::BeamInfo(const BeamInfo& other) = default;
BeamInfo& BeamInfo::operator=(const BeamInfo& other) = default;
BeamInfo::~BeamInfo() = default;

bool BeamInfo::operator==(const BeamInfo& other) const {
    const auto same = [](const Array<char>& a, const Array<char>& b) {
        // The four-iterator form also compares lengths, so "6" and "6X" differ instead of matching
        // as a prefix.
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    return same(beamModelID_, other.beamModelID_) && same(name_, other.name_) &&
           same(energy_, other.energy_) && same(commissioningDate_, other.commissioningDate_) &&
           owner_ == other.owner_ && receiptNmbr_ == other.receiptNmbr_;
}

// The order decides which error is reported: an ID with a space combined with an invalid owner
// gives INVALID_OWNER, because the space test comes last.
void BeamInfo::checkInvariant() const {
    if (beamModelID_.empty()) {
        throw Error(Error::NO_BEAM_MODEL_ID);
    }
    if (name_.empty()) {
        throw Error(Error::NO_NAME);
    }
    if (energy_.empty()) {
        throw Error(Error::NO_ENERGY);
    }
    if (commissioningDate_.empty()) {
        throw Error(Error::NO_COMMISSIONING_DATE);
    }
    if (!owner_.isValid()) {
        throw Error(Error::INVALID_OWNER);
    }
    if (std::find(beamModelID_.begin(), beamModelID_.end(), ' ') != beamModelID_.end()) {
        throw Error(Error::BEAM_MODEL_ID_WITH_SPACE);
    }
}

template <class Archive>
void BeamInfo::serialize(Archive& ar, const unsigned int version) {
    if (version > 1) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    // The order of the fields is the archive layout. Version 1 puts the receipt number ahead of
    // the texts and version 0 has none, so moving a line here would make existing archives
    // unreadable.
    if (version >= 1) {
        ar& receiptNmbr_;
    } else {
        receiptNmbr_ = 0;  // written before the server numbered its models
    }
    ar& beamModelID_;
    ar& name_;
    ar& energy_;
    ar& commissioningDate_;
    ar& owner_;
    // When reading, the fields are already overwritten by now, so a throw leaves the rejected
    // values in the object.
    checkInvariant();
}

TAVRI_INSTANTIATE_SERIALIZE(BeamInfo)

}  // namespace Tavri
