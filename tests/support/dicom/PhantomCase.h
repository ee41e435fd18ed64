#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/dicom/FixturePatient.h"
#include "tests/support/dicom/RtPlanArrangements.h"
#include "tests/support/dicom/RtPlanSpec.h"
#include "tests/support/dicom/StructureSetWriter.h"

namespace dicomfixtures {

// A patient's data directory: the phantom CT in the orientation of the patient position, a
// structure set with the body (and any extra regions) drawn on it, an IMRT plan on LINAC1 with its
// isocentre in the phantom (a TomoTherapy plan's moving through it) and, optionally, a
// registration from the CT's frame to the plan's.
struct PhantomCase {
    std::string position = "HFS";
    FixturePatient patient;
    dosvara_test::RtPlanSpec plan = dosvara_test::RtPlanArrangements::imrtStepAndShoot();
    std::string manufacturer = "Fixture Planning";
    std::string scannerModel = "FixtureScanner";  // the CT's ManufacturerModelName
    std::string structureSetUID = newUID();
    std::string structureSetStudyUID;  // empty: the patient's
    std::string structureSetFrame;     // empty: the CT's
    std::string planPosition;          // empty: the CT's
    std::string planPatientName;       // empty: the patient's
    std::string planPatientID;         // empty: the patient's
    std::string planStudyUID;          // empty: the patient's
    std::string planFrame;             // empty: the CT's
    std::string planStructureSetUID;   // empty: this structure set
    bool planWithoutFrame = false;     // the plan leaves FrameOfReferenceUID empty
    bool withPlan = true;
    bool withStructureSet = true;
    std::vector<std::string> extraRois;  // small discs beside the body, by name
    std::vector<FixtureRoi> shapedRois;  // after those, as given, numbered on from them
    std::vector<std::string>
        extraReferencedImages;      // images the structure set names beside the CT's
    bool withRegistration = false;  // to the plan's frame
    std::string registrationFrom;   // empty: the CT's frame
    std::string registrationTo;     // empty: the plan's frame
    // Not empty: the registration file holds first an item from this frame, 50 mm along x.
    std::string otherRegistrationFrom;
    // Run on the written data directory: damage done to the files themselves.
    std::function<void(const std::string& data)> afterWriting;

    void write(const std::string& data);
};

}  // namespace dicomfixtures
