/*
 * Builds and loads calculation requests that carry a whole machine specification, and refuses
 * those whose plan has other leaf edges than the machine. Both the public constructor and
 * serialize() first fill the base and the machine, then compare the two with
 * planLeafEdgesAreValid(). The base part checks the request identifier on its own before that
 * comparison. Beam model queries are answered from the machine specification.
 */
#include "dosewire/CalcRequest.h"

#include <cmath>
#include <cstring>

#include <boost/serialization/base_object.hpp>

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

CalcRequest::Error::Error(ErrorType type) : type_(type) {}
CalcRequest::Error::Error(const Error& other) = default;
CalcRequest::Error& CalcRequest::Error::operator=(const Error& other) = default;
CalcRequest::Error::~Error() = default;

const char* CalcRequest::Error::what() const noexcept {
    switch (type_) {
        case INVALID_LEAF_EDGES:
            return "Leaf edges specified in plan are not valid for specified machine "
                   "CollimatorLimits";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by CalcRequest::serialize()";
    }
    return "Unknown error in CalcRequest";
}

namespace {

// The base constructor used below throws on an empty identifier, so the default state needs some
// text here; a load replaces it.
Array<char> placeholderID() {
    static const char id[] = "calcRequestID";
    return Array<char>(id, id + std::strlen(id));
}

}  // namespace

CalcRequest::CalcRequest()
    : CalcRequestBase(placeholderID(), UncertaintyContainer(UncertaintyContainer::EXTRA_FAST),
                      MCCalibrationMethod(MCCalibrationMethod::DOSE_TO_WATER), PatientModel(),
                      PlanData()) {}

CalcRequest::CalcRequest(const Array<char>& calcRequestID,
                         const UncertaintyContainer& nominalMinUncertainty,
                         const MCCalibrationMethod& calibrationMethod,
                         const PatientModel& patientModel, const PlanData& planData,
                         const MachineSpecification& machineSpecification)
    : CalcRequestBase(calcRequestID, nominalMinUncertainty, calibrationMethod, patientModel,
                      planData),
      machineSpecification_(machineSpecification) {
    if (!planLeafEdgesAreValid()) {
        throw Error(Error::INVALID_LEAF_EDGES);
    }
}

CalcRequest::CalcRequest(const CalcRequest& other) = default;
CalcRequest& CalcRequest::operator=(const CalcRequest& other) = default;
CalcRequest::~CalcRequest() = default;

Array<char> CalcRequest::beamModelID() const {
    return machineSpecification_.beamModelID();
}

const BeamInfo& CalcRequest::beamInfo() const {
    return machineSpecification_.beamInfo();
}

bool CalcRequest::planLeafEdgesAreValid() const {
    const Array<double>& plan = planData().leafEdgesFromFile();
    const Array<double>& machine = machineSpecification_.collimatorLimits().leafEdges();
    // Checked first so that the loop can index both arrays with i. A plan with 3 edges fails here
    // against a machine with 5, while two empty arrays pass.
    if (plan.size() != machine.size()) {
        return false;
    }
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (!PlanData::leafEdgesAgree(plan[i], machine[i])) {
            return false;
        }
    }
    return true;
}

template <class Archive>
void CalcRequest::serialize(Archive& ar, const unsigned int version) {
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    // The base goes first in the stream and has its own class version, separate from the one
    // tested above.
    ar& boost::serialization::base_object<CalcRequestBase>(*this);
    ar& machineSpecification_;
    // Compares data from both reads, so it can't run earlier. When a load throws here, the object
    // keeps the values just read and should be dropped.
    if (!planLeafEdgesAreValid()) {
        throw Error(Error::INVALID_LEAF_EDGES);
    }
}

TAVRI_INSTANTIATE_SERIALIZE(CalcRequest)

}  // namespace Tavri
