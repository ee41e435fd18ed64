#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "dosewire/Array.h"
#include "dosewire/ControlPoint.h"
#include "dosewire/MachineSpecification.h"
#include "dosewire/PlanData.h"
#include "plancalc/frame/MessageError.h"
#include "plancalc/patient/IsoCenterTrafo.h"
#include "plancalc/translation/BeamSpecificationPoint.h"
#include "plancalc/translation/TomoSector.h"

class PlanComponents;

// The imported plan in the server's terms: one PlanData per beam model, built on the first
// request against the collimator of the machine the server announces for that model, then
// kept. The linac form translates control points, jaws, leaves and wedges; the TomoTherapy
// form encodes the calibrated sectors. Called from one thread only; holds no lock.
class PlanDataFactory {
public:
    class Error : public MessageError {
    public:
        using MessageError::MessageError;
    };

    using Position = std::array<double, 3>;

    static constexpr double LEAF_EDGE_TOLERANCE = 0.001;  // mm

    // Linac plans (DICOM, DICOM Halcyon, CyberKnife).
    PlanDataFactory(boost::shared_ptr<const PlanComponents> plan,
                    const IsoCenterTrafo& isoCenterTrafo, double siemensVirtualWedgeCorrection,
                    bool validateWedgeType, bool validateMLCCompatibility);
    // TomoTherapy plans: moves every sector's couch translation into the grid frame in place.
    PlanDataFactory(boost::shared_ptr<const PlanComponents> plan,
                    boost::shared_ptr<std::vector<Tavri::TomoSector>> sectors,
                    const IsoCenterTrafo& isoCenterTrafo);
    ~PlanDataFactory();

    PlanDataFactory(const PlanDataFactory&) = delete;
    PlanDataFactory& operator=(const PlanDataFactory&) = delete;

    // The non-default dictionary corrections of the machine's beam model, empty when none.
    std::string getCorrectionsDescription(const Tavri::MachineSpecification& machine);
    // The plan data of the beams of the machine's beam model; valid while the factory lives.
    const Tavri::PlanData* getPlanData(const Tavri::MachineSpecification& machine);
    const std::vector<BeamSpecificationPoint>& getSpecificationPoints() const {
        return specificationPoints_;
    }

    // Replace every wedge pair of the point list (and its isocentres, index for index) by the
    // generated sweep. A Siemens wedge pair that cannot be generated stays as it is, and the
    // factory's reason is returned, one per such pair, for the caller to warn about or refuse;
    // an enhanced dynamic wedge that cannot be generated raises Error.
    [[nodiscard]] static std::vector<std::string> replaceSiemensWedge(
        double wedgeAngle, double nominalEnergy, double siemensVirtualWedgeCorrection,
        std::vector<Tavri::ControlPoint>& points, std::vector<Position>& isoCenters);
    static void replaceVarianWedge(double wedgeAngle, double nominalEnergy,
                                   std::vector<Tavri::ControlPoint>& points,
                                   std::vector<Position>& isoCenters);

private:
    void groupBeamsByBeamModel();
    int lookUpModel(const Tavri::MachineSpecification& machine) const;
    boost::shared_ptr<Tavri::PlanData> preparePlanData(const Tavri::MachineSpecification& machine,
                                                       const std::vector<unsigned>& beams) const;
    static void checkMlcAgainstBeamModel(const Tavri::Array<double>& planEdges,
                                         const Tavri::Array<double>& modelEdges);

    boost::shared_ptr<const PlanComponents> plan_;
    boost::shared_ptr<std::vector<Tavri::TomoSector>> sectors_;
    IsoCenterTrafo isoCenterTrafo_;
    double siemensVirtualWedgeCorrection_ = 1;
    bool validateWedgeType_ = true;
    bool validateMLCCompatibility_ = true;
    std::vector<std::string> beamModelIDs_;
    std::map<std::string, std::vector<unsigned>> beamsPerModel_;
    std::map<std::string, int> modelIndex_;
    std::map<std::string, std::string> energyKey_;
    std::vector<boost::shared_ptr<Tavri::PlanData>> planDataCache_;
    std::vector<BeamSpecificationPoint> specificationPoints_;
};
