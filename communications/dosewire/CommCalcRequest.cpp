/*
 * Implements a request that adds its own beam model to the data kept by CalcRequestBase. The
 * public constructor copies the model to the heap, and the ID and beam information are then read
 * from that copy instead of being stored separately. Both the constructor and serialize() finish
 * with checkInvariant(), so the accessors can dereference the pointer without testing it.
 */
#include "dosewire/CommCalcRequest.h"

#include <boost/serialization/base_object.hpp>
#include <boost/serialization/shared_ptr.hpp>

#include "dosewire/ArrayText.h"
#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

CommCalcRequest::Error::Error(ErrorType type) : type_(type) {}
CommCalcRequest::Error::Error(const Error& other) = default;
CommCalcRequest::Error& CommCalcRequest::Error::operator=(const Error& other) = default;
CommCalcRequest::Error::~Error() = default;

const char* CommCalcRequest::Error::what() const noexcept {
    switch (type_) {
        case NO_BEAM_MODEL_DATA:
            return "No valid BeamModelData could be created based on the BeamModelData object "
                   "passed to CommCalcRequest constructor";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by CommCalcRequest::serialize()";
    }
    return "Unknown error in CommCalcRequest";
}

namespace {}  // namespace

CommCalcRequest::CommCalcRequest() = default;

// The model is copy-constructed, so the request does not depend on the lifetime of the caller's
// object.
CommCalcRequest::CommCalcRequest(const std::string& calcRequestID,
                                 const UncertaintyContainer& nominalMinUncertainty,
                                 const MCCalibrationMethod& calibrationMethod,
                                 const PatientModel& patientModel, const PlanData& planData,
                                 const BeamModelData& beamData)
    : CalcRequestBase(toCharArray(calcRequestID), nominalMinUncertainty, calibrationMethod,
                      patientModel, planData),
      beamData_(new BeamModelData(beamData)) {
    checkInvariant();
}

// The defaulted copy duplicates the pointer, not the model behind it.
CommCalcRequest::CommCalcRequest(const CommCalcRequest& other) = default;
CommCalcRequest& CommCalcRequest::operator=(const CommCalcRequest& other) = default;
CommCalcRequest::~CommCalcRequest() = default;

// Converted anew on each call and returned by value.
Array<char> CommCalcRequest::beamModelID() const {
    return toCharArray(beamData_->modelID());
}

const BeamInfo& CommCalcRequest::beamInfo() const {
    return beamData_->machineSpecification().beamInfo();
}

// A null pointer can come from an archive; the public constructor always sets one.
void CommCalcRequest::checkInvariant() const {
    if (!beamData_) {
        throw Error(Error::NO_BEAM_MODEL_DATA);
    }
}

template <class Archive>
void CommCalcRequest::serialize(Archive& ar, const unsigned int version) {
    // Only layout 0 is known, so any other number is refused before reading.
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    // base_object also registers the link between base and derived class with Boost, which a plain
    // cast would not do. The base part must stay ahead of the beam model in the stream.
    ar& boost::serialization::base_object<CalcRequestBase>(*this);
    ar& beamData_;
    checkInvariant();
}

TAVRI_INSTANTIATE_SERIALIZE(CommCalcRequest)

}  // namespace Tavri
