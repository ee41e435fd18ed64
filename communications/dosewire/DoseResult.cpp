/*
 * Implements the dose result and its archive format. A single serialize template both writes and
 * reads, so the two directions can't drift apart. A result being read starts from the default
 * constructor and is then filled field by field.
 */
#include "dosewire/DoseResult.h"

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

DoseResult::Error::Error(ErrorType type) : type_(type) {}
DoseResult::Error::Error(const Error& other) = default;
DoseResult::Error& DoseResult::Error::operator=(const Error& other) = default;
DoseResult::Error::~Error() = default;

// The switch has no default, which lets a compiler warn when a new error type lacks a text. The
// last return catches values outside the enum.
const char* DoseResult::Error::what() const noexcept {
    switch (type_) {
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by DoseResult::serialize()";
    }
    return "Unknown error in DoseResult class";
}

DoseResult::DoseResult()
    : calibrationMethod_(MCCalibrationMethod::DOSE_TO_WATER),
      nominalMinUncertainty_(UncertaintyContainer::EXTRA_FAST) {}

DoseResult::DoseResult(const RequestID& requestID, const MCCalibrationMethod& calibrationMethod,
                       const UncertaintyContainer& nominalMinUncertainty, const DoseGrid& dose)
    : requestID_(requestID),
      calibrationMethod_(calibrationMethod),
      nominalMinUncertainty_(nominalMinUncertainty),
      dose_(dose) {}

DoseResult::DoseResult(const DoseResult& other) = default;
DoseResult& DoseResult::operator=(const DoseResult& other) = default;
DoseResult::~DoseResult() = default;

template <class Archive>
void DoseResult::serialize(Archive& ar, const unsigned int version) {
    // The check comes before any field is touched, so a rejected version leaves the object as it
    // was.
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    // The order of these four lines is the archive layout. Swapping two of them would misread data
    // from a peer that still uses the present order.
    ar& requestID_;
    ar& calibrationMethod_;
    ar& nominalMinUncertainty_;
    ar& dose_;
}

TAVRI_INSTANTIATE_SERIALIZE(DoseResult)

}  // namespace Tavri
