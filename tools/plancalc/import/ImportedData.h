#pragma once

#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "DesktopClientDICOM/ImageSet.h"
#include "DesktopClientDICOM/PlanComponents.h"
#include "plancalc/patient/PatientModelFactory.h"
#include "plancalc/translation/PlanDataFactory.h"
#include "plancalc/translation/TomoSector.h"

// What the import of a data directory keeps for the whole run.
struct ImportedData {
    std::unique_ptr<ImageSet> imageSet;
    boost::shared_ptr<PlanComponents> plan;
    // Whether the plan's SOP instance UID is a DICOM RT Plan's: false for a CyberKnife export
    // without one, whose plan name stands in its place.
    bool planFromDicom = false;
    // Empty unless the plan is a TomoTherapy plan.
    boost::shared_ptr<std::vector<Tavri::TomoSector>> sectors;
    boost::shared_ptr<PatientModelFactory> patientModelFactory;
    boost::shared_ptr<PlanDataFactory> planDataFactory;
};
