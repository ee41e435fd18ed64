/*
 * Turns the raw values of one beam into a record that is checked once and then only read. The
 * constructor first settles the plan geometry, then checks it against the gantry angles, and last
 * checks the number of control points, so that order decides which error a beam with several
 * problems reports. An exception from any of these steps means no beam object exists, and the
 * getters simply return what the constructor stored.
 */
#include "DesktopClientDICOM/TomoBeamComponents.h"

namespace {

const double PROJECTIONS_PER_ROTATION = 51.0;
const double SECONDS_PER_MINUTE = 60.0;

// Exact comparison of neighbours; NaN counts as a change.
bool staticGantry(const std::vector<TomoControlPoint>& points) {
    // Starting at 1 leaves nothing to compare for an empty list or a single point, so both count
    // as static.
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (!(points[i].gantryAngle == points[i - 1].gantryAngle))
            return false;
    }
    return true;
}

}  // namespace

// The constructor fills this by position, so the field order must match its brace list. Two
// neighbouring strings swapped by mistake would still compile.
struct TomoBeamComponents::Impl {
    std::int32_t beamNumber;
    std::string beamDescription;
    std::string planGeometryText;
    std::string treatmentMachineName;
    double beamMeterset;
    std::int32_t numberOfFractions;
    std::int32_t planGeometry;
    double gantryPeriod;
    std::vector<TomoControlPoint> controlPoints;
};

TomoBeamComponents::Error::Error(Code code, const std::string& text)
    : DicomReaderError<Code>(code, "DICOM-RT-TOMO-Plan: " + text) {}

TomoBeamComponents::TomoBeamComponents(std::int32_t beamNumber, const std::string& beamDescription,
                                       const std::string& treatmentMachineName, double beamMeterset,
                                       std::int32_t numberOfFractions, std::int32_t planGeometry,
                                       double gantryPeriod,
                                       const std::vector<TomoControlPoint>& controlPoints)
    : impl_(new Impl{beamNumber, beamDescription, std::string(), treatmentMachineName, beamMeterset,
                     numberOfFractions, planGeometry, gantryPeriod, controlPoints}) {
    // Computed once from the angles and used both to choose an undetermined geometry and to verify
    // a given one.
    const bool isStatic = staticGantry(controlPoints);
    // Only an undetermined beam that turns out helical has its period calculated; otherwise the
    // caller's gantryPeriod is kept. N control points bound N - 1 projections, so 2 minutes over
    // 103 points gives 120 s / 102 projections * 51 = 60 s per rotation.
    if (impl_->planGeometry == UNDETERMINED) {
        impl_->planGeometry = isStatic ? FIXED_ANGLE : HELICAL;
        // Not static means at least two control points, so the projection count is > 0.
        if (impl_->planGeometry == HELICAL)
            impl_->gantryPeriod = beamMeterset * SECONDS_PER_MINUTE /
                                  static_cast<double>(controlPoints.size() - 1) *
                                  PROJECTIONS_PER_ROTATION;
    }
    // A geometry derived above passes these checks by construction; they can fail only for one the
    // caller stated.
    if (impl_->planGeometry == HELICAL) {
        impl_->planGeometryText = "HELICAL";
        if (isStatic)
            throw Error(Code::HelicalWithStaticGantry,
                        "Construction of a TomoBeam with PlanGeometry HELICAL and static gantry "
                        "angle");
    } else if (impl_->planGeometry == FIXED_ANGLE) {
        impl_->planGeometryText = "FIXED";
        if (!isStatic)
            throw Error(Code::FixedWithVariableGantry,
                        "Construction of a TomoBeam with PlanGeometry FIXED_GANTRY and variable "
                        "gantry angle");
    } else {
        // Reached by values outside the enum, since the parameter is a plain integer. They are
        // stored as given, with no check against the gantry angles.
        impl_->planGeometryText = "UNDEFINED";
    }
    // Coming last, this catches short lists that passed as fixed or undetermined. A single point
    // stated as HELICAL has already failed above as a static gantry.
    if (controlPoints.size() < 2)
        throw Error(Code::TooFewControlPoints,
                    "Error -- a BeamComponents object cannot be created with a control point "
                    "sequence with fewer than two items.");
}

TomoBeamComponents::~TomoBeamComponents() = default;

std::int32_t TomoBeamComponents::getBeamNumber() const {
    return impl_->beamNumber;
}
const std::string& TomoBeamComponents::getBeamDescription() const {
    return impl_->beamDescription;
}
const std::string& TomoBeamComponents::getPlanGeometryText() const {
    return impl_->planGeometryText;
}
const std::string& TomoBeamComponents::getTreatmentMachineName() const {
    return impl_->treatmentMachineName;
}
double TomoBeamComponents::getBeamMeterset() const {
    return impl_->beamMeterset;
}
std::int32_t TomoBeamComponents::getNumberOfFractions() const {
    return impl_->numberOfFractions;
}
std::int32_t TomoBeamComponents::getPlanGeometry() const {
    return impl_->planGeometry;
}
double TomoBeamComponents::getGantryPeriod() const {
    return impl_->gantryPeriod;
}
const std::vector<TomoControlPoint>& TomoBeamComponents::getControlPoints() const {
    return impl_->controlPoints;
}
