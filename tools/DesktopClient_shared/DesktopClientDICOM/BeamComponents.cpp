/*
 * Holds one beam's plan data behind a private Impl: the constructor copies its arguments, checks
 * the control points, and the getters then read the copies. The beam's energy is not an argument
 * but comes from the first control point, once all points are known to agree on it. A failed check
 * throws, so no half-valid beam can exist. Three values start neutral and are filled in later
 * through the setters.
 */
#include "DesktopClientDICOM/BeamComponents.h"

// The constructor fills this aggregate by position, so the field order must match its initialiser
// list. Neighbouring fields of one type, such as beamDose and its double or string kin, could
// otherwise swap without a compile error.
struct BeamComponents::Impl {
    std::int32_t beamNumber;
    std::string beamName;
    std::string beamType;
    std::string treatmentMachineName;
    double nominalBeamEnergy;
    std::string fluenceModeID;
    double finalCumulativeMetersetWeight;
    double beamMeterset;
    std::int32_t numberOfFractions;
    std::int32_t wedgeType;
    double wedgeAngle;
    std::vector<double> leafPositionBoundaries;
    std::vector<ControlPointComponents> controlPoints;
    double beamDose;
    Point beamDoseSpecificationPoint;
    // This field and the two after it have no constructor argument: they start as an empty text, a
    // shift of 0.0 and a factor of 1.0.
    std::string beamModelID;
    double leafOffsetCorrection;
    double doseCalibrationCorrection;
};

BeamComponents::Error::Error(Code code, const std::string& text)
    : DicomReaderError<Code>(code, "DICOM-RT-Plan: " + text) {}

// The energy gets UNSET as a placeholder, since the control points are not checked yet. When a
// check below throws, impl_ is already built and frees the Impl.
BeamComponents::BeamComponents(std::int32_t beamNumber, const std::string& beamName,
                               const std::string& beamType, const std::string& treatmentMachineName,
                               const std::string& fluenceModeID,
                               double finalCumulativeMetersetWeight, double beamMeterset,
                               std::int32_t numberOfFractions, std::int32_t wedgeType,
                               double wedgeAngle, const std::vector<double>& leafPositionBoundaries,
                               const std::vector<ControlPointComponents>& controlPoints,
                               double beamDose, const Point& beamDoseSpecificationPoint)
    : impl_(new Impl{beamNumber, beamName, beamType, treatmentMachineName,
                     ControlPointComponents::UNSET, fluenceModeID, finalCumulativeMetersetWeight,
                     beamMeterset, numberOfFractions, wedgeType, wedgeAngle, leafPositionBoundaries,
                     controlPoints, beamDose, beamDoseSpecificationPoint, std::string(), 0.0,
                     1.0}) {
    // Must come before the call of front(), which is undefined on an empty vector.
    if (controlPoints.size() < 2)
        throw Error(Code::TooFewControlPoints,
                    "Error -- a BeamComponents object cannot be created with a control point "
                    "sequence with fewer than two items.");
    impl_->nominalBeamEnergy = controlPoints.front().nominalBeamEnergy;
    // Exact comparison: NaN never matches, UNSET matches only UNSET.
    for (const ControlPointComponents& point : controlPoints) {
        // The first point is compared with itself too, so a NaN energy there also throws. Energies
        // of 6, 6 and 10 throw at the third point.
        if (!(point.nominalBeamEnergy == impl_->nominalBeamEnergy))
            throw Error(Code::MixedNominalBeamEnergy,
                        "Error -- a control point sequence of a single beam must have the same "
                        "nominal beam energy for each control point.");
    }
}

// Defined here because unique_ptr can delete Impl only where its type is complete.
BeamComponents::~BeamComponents() = default;

std::int32_t BeamComponents::getBeamNumber() const {
    return impl_->beamNumber;
}
const std::string& BeamComponents::getBeamName() const {
    return impl_->beamName;
}
const std::string& BeamComponents::getBeamType() const {
    return impl_->beamType;
}
const std::string& BeamComponents::getTreatmentMachineName() const {
    return impl_->treatmentMachineName;
}
double BeamComponents::getNominalBeamEnergy() const {
    return impl_->nominalBeamEnergy;
}
const std::string& BeamComponents::getFluenceModeID() const {
    return impl_->fluenceModeID;
}
double BeamComponents::getFinalCumulativeMetersetWeight() const {
    return impl_->finalCumulativeMetersetWeight;
}
double BeamComponents::getBeamMeterset() const {
    return impl_->beamMeterset;
}
std::int32_t BeamComponents::getNumberOfFractions() const {
    return impl_->numberOfFractions;
}
std::int32_t BeamComponents::getWedgeType() const {
    return impl_->wedgeType;
}
double BeamComponents::getWedgeAngle() const {
    return impl_->wedgeAngle;
}
const std::vector<double>& BeamComponents::getLeafPositionBoundaries() const {
    return impl_->leafPositionBoundaries;
}
// The reference points into impl_ and ends with the beam, as with the other getters that return
// references.
const std::vector<ControlPointComponents>& BeamComponents::getControlPoints() const {
    return impl_->controlPoints;
}
double BeamComponents::getBeamDose() const {
    return impl_->beamDose;
}
const BeamComponents::Point& BeamComponents::getBeamDoseSpecificationPoint() const {
    return impl_->beamDoseSpecificationPoint;
}
const std::string& BeamComponents::getBeamModelID() const {
    return impl_->beamModelID;
}
double BeamComponents::getLeafOffsetCorrection() const {
    return impl_->leafOffsetCorrection;
}
double BeamComponents::getDoseCalibrationCorrection() const {
    return impl_->doseCalibrationCorrection;
}

void BeamComponents::setBeamModelID(const std::string& beamModelID) {
    impl_->beamModelID = beamModelID;
}
// Only stores the number; the leaf positions in the control points stay as they were given.
void BeamComponents::setLeafOffsetCorrection(double millimetres) {
    impl_->leafOffsetCorrection = millimetres;
}
void BeamComponents::setDoseCalibrationCorrection(double factor) {
    impl_->doseCalibrationCorrection = factor;
}
