/*
 * Translates an imported plan into one PlanData per beam model. Both constructors first group the
 * beams by model ID, which fills the lookup maps and sizes the cache; each later request passes
 * through lookUpModel, which ties the machine to a model and checks its energy. getPlanData then
 * fills the model's cache slot on first use, either from the TomoTherapy sectors or from leaf
 * edges and control point sequences. The static wedge functions use no object state: they rewrite
 * the point and isocentre lists handed to them.
 */
#include "plancalc/translation/PlanDataFactory.h"

#include <climits>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "DesktopClientDICOM/PlanComponents.h"
#include "dosewire/ArrayText.h"
#include "dosewire/CollimatorLimits.h"
#include "dosewire/ControlPointSequence.h"
#include "plancalc/frame/ClientLog.h"
#include "plancalc/translation/TomoPlanDataFactory.h"
#include "plancalc/translation/VirtualWedgeFactory.h"
#include "plancalc/translation/createControlPointSequence.h"

namespace {

const char* const INVALID_INPUT = "PlanDataFactory received invalid input plan data";

// The plan's beam list read with a range check, with the same text on every platform.
const BeamComponents& beamAt(const PlanComponents& plan, std::size_t index) {
    const PlanComponents::BeamList& beams = plan.getBeamComponents();
    if (index >= beams.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return *beams[index];
}

template <class... Pieces>
void warn(const char* function, const Pieces&... pieces) {
    logWarning(RECORD_SOURCE(function), pieces...);
}

// The wedge pairs of the list replaced in place; onFailure decides what a factory error does.
template <class OnFailure>
void replaceWedgePairs(const Tavri::VirtualWedgeFactory& factory, double wedgeAngle,
                       double nominalEnergy, double attenuationFactor,
                       std::vector<Tavri::ControlPoint>& points,
                       std::vector<PlanDataFactory::Position>& isoCenters, OnFailure onFailure) {
    // i is the first point not yet handled, and points and isoCenters must have equal length
    // throughout. With the points open, wedge, wedge, open and five generated points, the pair at
    // 1 and 2 is replaced, the list grows to seven and i moves to 6. Comparing i + 1 with the
    // size, rather than i with size - 1, avoids unsigned wrap-around on an empty list.
    std::size_t i = 0;
    while (i + 1 < points.size()) {
        if (!points[i].wedge()) {
            ++i;
            continue;
        }
        if (!points[i + 1].wedge())
            throw PlanDataFactory::Error(
                ": ControlPointSequence contains invalid definition of a dynamic wedge");
        std::vector<Tavri::ControlPoint> generated;
        try {
            generated = factory.create(points[i], points[i + 1], nominalEnergy, wedgeAngle,
                                       attenuationFactor);
        } catch (const Tavri::VirtualWedgeFactory::Error& e) {
            onFailure(e);
            // Reached only when the handler returns: the failed pair stays untouched and the walk
            // goes on behind it. A handler that throws ends the walk, with earlier pairs already
            // replaced.
            i += 2;
            continue;
        }
        if (wedgeAngle == 0) {
            i += 2;  // the pair itself came back and stays with its wedge flags
            continue;
        }
        // Copied before the erase below removes the element. All generated points get the
        // isocentre of the pair's first point.
        const PlanDataFactory::Position iso = isoCenters[i];
        const auto at = static_cast<std::ptrdiff_t>(i);
        points.erase(points.begin() + at, points.begin() + at + 2);
        isoCenters.erase(isoCenters.begin() + at, isoCenters.begin() + at + 2);
        points.insert(points.begin() + at, generated.begin(), generated.end());
        isoCenters.insert(isoCenters.begin() + at, generated.size(), iso);
        // Steps over the generated points, so that none of them is taken for the start of another
        // pair.
        i += generated.size();
    }
}

}  // namespace

PlanDataFactory::PlanDataFactory(boost::shared_ptr<const PlanComponents> plan,
                                 const IsoCenterTrafo& isoCenterTrafo,
                                 double siemensVirtualWedgeCorrection, bool validateWedgeType,
                                 bool validateMLCCompatibility)
    : plan_(std::move(plan)),
      isoCenterTrafo_(isoCenterTrafo),
      siemensVirtualWedgeCorrection_(siemensVirtualWedgeCorrection),
      validateWedgeType_(validateWedgeType),
      validateMLCCompatibility_(validateMLCCompatibility) {
    if (!plan_)
        throw Error(INVALID_INPUT);
    groupBeamsByBeamModel();

    const PlanComponents::BeamList& beams = plan_->getBeamComponents();
    // The sum must be complete before the next loop, because the kind of weight is chosen for the
    // whole plan. Beam doses 1.2 and 0.8 become the weights themselves, and a beam with dose 0
    // beside them gets weight 0; if all doses are 0, the metersets are used instead.
    double doseSum = 0;
    for (const auto& beam : beams)
        doseSum += beam->getBeamDose();
    specificationPoints_.reserve(beams.size());
    for (const auto& beam : beams) {
        Position point = beam->getBeamDoseSpecificationPoint();
        // A point at exactly the origin counts as not given and is replaced by the isocentre of
        // the first control point, so such a beam needs at least one control point.
        if (point[0] == 0 && point[1] == 0 && point[2] == 0)
            point = beam->getControlPoints().front().isocenterPosition;
        specificationPoints_.push_back(
            {beam->getBeamModelID(), isoCenterTrafo_.transform(point[0], point[1], point[2]), point,
             beam->getBeamDose(), doseSum > 0 ? beam->getBeamDose() : beam->getBeamMeterset()});
    }
}

PlanDataFactory::PlanDataFactory(boost::shared_ptr<const PlanComponents> plan,
                                 boost::shared_ptr<std::vector<Tavri::TomoSector>> sectors,
                                 const IsoCenterTrafo& isoCenterTrafo)
    : plan_(std::move(plan)), sectors_(std::move(sectors)), isoCenterTrafo_(isoCenterTrafo) {
    if (!plan_ || !sectors_)
        throw Error(INVALID_INPUT);
    groupBeamsByBeamModel();
    // Exactly one model is required, so a plan without beams is refused as well.
    if (beamModelIDs_.size() != 1)
        throw Error("TomoTherapy plan requires more than one beam model: internal error");
    // The vector is shared with the caller, who sees the moved sectors. Passing the same vector to
    // a second factory would transform the couch positions twice.
    for (Tavri::TomoSector& sector : *sectors_) {
        const Tavri::TomoSector::Position& couch = sector.couchTranslation();
        sector.setCouchTranslation(isoCenterTrafo_.transform(couch[0], couch[1], couch[2]));
        // Checked after the move, so the test applies to the position in the grid frame.
        if (!sector.couchTranslationIsValid())
            throw Tavri::TomoSector::Error(Tavri::TomoSector::Error::INVALID_COUCH_TRANSLATION);
    }
}

PlanDataFactory::~PlanDataFactory() = default;

// Beams with models A, B, A give beamModelIDs_ {A, B}, the beam lists A: {0, 2} and B: {1}, and
// the indices A: 0 and B: 1. Models are numbered in order of first appearance, and the energy key
// comes from the model's first beam.
void PlanDataFactory::groupBeamsByBeamModel() {
    const PlanComponents::BeamList& beams = plan_->getBeamComponents();
    for (unsigned i = 0; i < beams.size(); ++i) {
        const BeamComponents& beam = *beams[i];
        const std::string& key = beam.getBeamModelID();
        auto found = beamsPerModel_.find(key);
        if (found != beamsPerModel_.end()) {
            found->second.push_back(i);
            continue;
        }
        const double energy = beam.getNominalBeamEnergy();
        // Truncating a value beyond int is undefined; no machine's energy text could match it.
        if (!(energy > INT_MIN - 1.0 && energy < INT_MAX + 1.0))
            throw Error("Nominal beam energy of beam " + std::to_string(beam.getBeamNumber()) +
                        " cannot be given in whole MV");
        beamModelIDs_.push_back(key);
        modelIndex_[key] = static_cast<int>(beamModelIDs_.size() - 1);
        beamsPerModel_[key] = {i};
        // The fraction is cut off, not rounded: 6.7 with fluence mode "FFF" gives "6FFF".
        energyKey_[key] = std::to_string(static_cast<int>(energy)) + beam.getFluenceModeID();
    }
    // One null slot per model, addressed by the numbers in modelIndex_.
    planDataCache_.resize(beamModelIDs_.size());
}

// Gate for both public queries. The model ID must be one of the plan's, and the machine's energy
// text must equal the stored key exactly: "6" does not match "6FFF". The result is the model's
// slot in planDataCache_.
int PlanDataFactory::lookUpModel(const Tavri::MachineSpecification& machine) const {
    const std::string id = Tavri::toStdString(machine.beamModelID());
    const auto index = modelIndex_.find(id);
    const auto key = energyKey_.find(id);
    if (index == modelIndex_.end() || key == energyKey_.end())
        throw Error("Attempt to access plan data with invalid BeamModelID");
    if (key->second != Tavri::toStdString(machine.energy()))
        throw Error("BeamEnergy/FluenceMode " + key->second +
                    " MV do not match specified beam model " + id);
    return index->second;
}

std::string PlanDataFactory::getCorrectionsDescription(const Tavri::MachineSpecification& machine) {
    // Called for its checks alone; once it returns, the at() below is sure to find the model.
    lookUpModel(machine);
    const std::vector<unsigned>& beams =
        beamsPerModel_.at(Tavri::toStdString(machine.beamModelID()));
    const BeamComponents& beam = beamAt(*plan_, beams.front());
    std::ostringstream description;
    // Fixed notation prints six decimals: a calibration of 1.02 with a leaf offset of 0.5 gives
    // "DoseCalib: 1.020000 LeafOffset: 0.500000".
    description << std::fixed;
    const bool doseCalibration = beam.getDoseCalibrationCorrection() != 1;
    if (doseCalibration)
        description << "DoseCalib: " << beam.getDoseCalibrationCorrection();
    if (beam.getLeafOffsetCorrection() != 0) {
        if (doseCalibration)
            description << ' ';
        description << "LeafOffset: " << beam.getLeafOffsetCorrection();
    }
    return description.str();
}

const Tavri::PlanData* PlanDataFactory::getPlanData(const Tavri::MachineSpecification& machine) {
    const int index = lookUpModel(machine);
    const std::vector<unsigned> beams =
        beamsPerModel_.at(Tavri::toStdString(machine.beamModelID()));
    // A reference, so the assignment below fills the cache itself. If preparation throws, the slot
    // stays null and the next request tries again. Once filled, it is returned without another
    // look at the machine's collimator.
    boost::shared_ptr<Tavri::PlanData>& slot = planDataCache_[static_cast<std::size_t>(index)];
    if (!slot)
        slot = preparePlanData(machine, beams);
    return slot.get();
}

boost::shared_ptr<Tavri::PlanData> PlanDataFactory::preparePlanData(
    const Tavri::MachineSpecification& machine, const std::vector<unsigned>& beams) const {
    if (sectors_) {
        const Tavri::TomoPlanDataFactory factory(machine);
        return factory.create(Tavri::toCharArray(plan_->getSOPInstanceUID()), *sectors_,
                              static_cast<double>(plan_->getNumberOfFractions()));
    }

    const Tavri::CollimatorLimits& limits = machine.collimatorLimits();
    const std::vector<double>& boundaries = beamAt(*plan_, 0).getLeafPositionBoundaries();
    Tavri::Array<double> leafEdges(boundaries.begin(), boundaries.end());
    // Three cases decide the edges. A plan without edges takes the model's; with validation on,
    // the plan's own edges are kept once they agree with the model's; with validation off, the
    // model's replace them, but the number of edges must still match.
    if (leafEdges.empty()) {
        leafEdges = limits.leafEdges();
        if (plan_->getDataSourceType() == PlanComponents::Dicom)
            warn("PlanDataFactory::preparePlanData",
                 "Leaf edges were not specified in DICOM file. Using beam model specifications "
                 "instead");
    } else if (validateMLCCompatibility_) {
        checkMlcAgainstBeamModel(leafEdges, limits.leafEdges());
    } else {
        if (limits.leafEdges().size() != leafEdges.size())
            throw Error(
                ": MLC specification of DICOM file does not match BeamModel: number of leaves "
                "does not match");
        leafEdges = limits.leafEdges();
        warn("PlanDataFactory::preparePlanData",
             "Check of MLC compatibility between beam model and input DICOM-RP file suppressed");
    }

    std::vector<Tavri::ControlPointSequence> sequences;
    sequences.reserve(beams.size());  // one each unless a beam's isocentre changes
    for (const unsigned index : beams) {
        const BeamComponents& beam = beamAt(*plan_, index);
        // Converts cumulative meterset weight to monitor units over all fractions. With 30
        // fractions, a calibration of 1.02, a meterset of 200 and a final weight of 1, the scale
        // is 30 * 1.02 * 200 = 6120.
        const double muScale = beam.getNumberOfFractions() *
                               (beam.getDoseCalibrationCorrection() *
                                (beam.getBeamMeterset() / beam.getFinalCumulativeMetersetWeight()));
        createControlPointSequence(limits, isoCenterTrafo_, beam, muScale,
                                   siemensVirtualWedgeCorrection_, validateWedgeType_,
                                   validateMLCCompatibility_, sequences);
    }
    return boost::shared_ptr<Tavri::PlanData>(new Tavri::PlanData(
        Tavri::toCharArray(plan_->getSOPInstanceUID()),
        Tavri::Array<Tavri::ControlPointSequence>(sequences.begin(), sequences.end()), leafEdges,
        1.0));
}

void PlanDataFactory::checkMlcAgainstBeamModel(const Tavri::Array<double>& planEdges,
                                               const Tavri::Array<double>& modelEdges) {
    // Sizes are compared first, so the loop below can index both arrays with one counter.
    if (planEdges.size() != modelEdges.size())
        throw Error(
            ": MLC specification of DICOM file does not match BeamModel: different number of "
            "leaves");
    for (std::size_t i = 0; i < planEdges.size(); ++i) {
        if (!Tavri::PlanData::leafEdgesAgree(planEdges[i], modelEdges[i]))
            throw Error(
                ": MLC specification of DICOM file does not match BeamModel: leaf edges do not "
                "match");
    }
}

namespace {

// Failure handler for enhanced dynamic wedges. It never returns, so replaceWedgePairs does not
// skip the pair but passes the error on under this class's own type.
[[noreturn]] void refuseWedge(const Tavri::VirtualWedgeFactory::Error& e) {
    throw PlanDataFactory::Error(
        std::string(": Creation of virtual wedge sequence reported error :") + e.what());
}

}  // namespace

std::vector<std::string> PlanDataFactory::replaceSiemensWedge(
    double wedgeAngle, double nominalEnergy, double siemensVirtualWedgeCorrection,
    std::vector<Tavri::ControlPoint>& points, std::vector<Position>& isoCenters) {
    // A correction of 1 leaves the attenuation factor for this energy unchanged.
    const double mu = Tavri::VirtualWedgeFactory::effectiveAttenuationFactor(nominalEnergy) *
                      siemensVirtualWedgeCorrection;
    const Tavri::VirtualWedgeFactory factory(Tavri::VirtualWedgeFactory::SIEMENS_VIRTUAL_WEDGE);
    std::vector<std::string> ungenerated;
    // The handler only records the reason and returns, so later pairs are still tried and the
    // reasons follow the order of the pairs. A wedge point followed by one without a wedge raises
    // Error all the same.
    replaceWedgePairs(factory, wedgeAngle, nominalEnergy, mu, points, isoCenters,
                      [&ungenerated](const Tavri::VirtualWedgeFactory::Error& e) {
                          ungenerated.emplace_back(e.what());
                      });
    return ungenerated;
}

void PlanDataFactory::replaceVarianWedge(double wedgeAngle, double nominalEnergy,
                                         std::vector<Tavri::ControlPoint>& points,
                                         std::vector<Position>& isoCenters) {
    const Tavri::VirtualWedgeFactory factory(Tavri::VirtualWedgeFactory::ENHANCED_DYNAMIC_WEDGE);
    // The first pair that cannot be generated raises Error; pairs before it are by then already
    // replaced in the caller's lists.
    replaceWedgePairs(factory, wedgeAngle, nominalEnergy, 0, points, isoCenters, refuseWedge);
}
