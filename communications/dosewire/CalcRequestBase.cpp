/*
 * Keeps the common part of a request and reads it from two stream layouts. Construction from
 * values and serialize() both end in checkInvariant(), so an object that comes out of either has a
 * non-empty identifier. The default constructor is the exception: it leaves the identifier empty
 * until a load fills it.
 */
#include "dosewire/CalcRequestBase.h"

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

CalcRequestBase::Error::Error(ErrorType type) : type_(type) {}
CalcRequestBase::Error::Error(const Error& other) = default;
CalcRequestBase::Error& CalcRequestBase::Error::operator=(const Error& other) = default;
CalcRequestBase::Error::~Error() = default;

const char* CalcRequestBase::Error::what() const noexcept {
    switch (type_) {
        case EMPTY_CALC_REQUEST_ID:
            return "calcRequestID string was empty in CalcRequestBase constructor";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by CalcRequestBase::serialize()";
    }
    return "Unknown error in CalcRequestBase";
}

CalcRequestBase::CalcRequestBase()
    : nominalMinUncertainty_(UncertaintyContainer::EXTRA_FAST),
      calibrationMethod_(MCCalibrationMethod::DOSE_TO_WATER) {}

CalcRequestBase::CalcRequestBase(const Array<char>& calcRequestID,
                                 const UncertaintyContainer& nominalMinUncertainty,
                                 const MCCalibrationMethod& calibrationMethod,
                                 const PatientModel& patientModel, const PlanData& planData)
    : calcRequestID_(calcRequestID),
      nominalMinUncertainty_(nominalMinUncertainty),
      calibrationMethod_(calibrationMethod),
      patientModel_(patientModel),
      planData_(planData) {
    checkInvariant();
}

CalcRequestBase::CalcRequestBase(const CalcRequestBase& other) = default;
CalcRequestBase& CalcRequestBase::operator=(const CalcRequestBase& other) = default;
// A pure virtual destructor still needs a body, because derived destructors call it.
CalcRequestBase::~CalcRequestBase() = default;

void CalcRequestBase::checkInvariant() const {
    if (calcRequestID_.empty()) {
        throw Error(Error::EMPTY_CALC_REQUEST_ID);
    }
}

template <class Archive>
void CalcRequestBase::serialize(Archive& ar, const unsigned int version) {
    if (version > 1) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    // Version 1 puts the calibration method in front of the other fields; version 0 has none. For
    // 0 the method is set outright, since the object may hold another value from before the load.
    if (version >= 1) {
        ar& calibrationMethod_;
    } else {
        calibrationMethod_ = MCCalibrationMethod(MCCalibrationMethod::DOSE_TO_WATER);
    }
    // This order is the stream's, not that of the member declarations, and must stay as it is for
    // stored data to load.
    ar& calcRequestID_;
    ar& patientModel_;
    ar& nominalMinUncertainty_;
    ar& planData_;
    checkInvariant();
}

TAVRI_INSTANTIATE_SERIALIZE(CalcRequestBase)

}  // namespace Tavri
