/*
 * Writes one patient's files under a directory, in an order that lets later ones refer to earlier
 * ones: the CT gives the series and image UIDs the structure set names, and the plan names the
 * structure set's UID. Identities start as the patient's and give way to an override that is not
 * empty, so a case can make one file disagree with the others. The plan is filled in within the
 * member itself, so the case holds the changed plan afterwards. The afterWriting hook runs last,
 * once the chosen files have been written.
 */
#include "tests/support/dicom/PhantomCase.h"

#include <utility>

#include "tests/support/dicom/CtSeriesWriter.h"
#include "tests/support/dicom/PhantomSeries.h"
#include "tests/support/dicom/RegistrationWriter.h"
#include "tests/support/dicom/RtPlanWriter.h"
#include "tests/support/dicom/StructureSetWriter.h"

namespace dicomfixtures {

void PhantomCase::write(const std::string& data) {
    CtSeries series = phantomSeries(patient, position, Phantom::Couch::None);
    series.manufacturerModelName = scannerModel;
    writeCtSeries(series, data + "/ct");
    StructureSetSpec structures;
    structures.patient = patient;
    if (!structureSetStudyUID.empty())
        structures.patient.studyInstanceUID = structureSetStudyUID;
    if (!structureSetFrame.empty())
        structures.patient.frameOfReferenceUID = structureSetFrame;
    structures.sopInstanceUID = structureSetUID;
    structures.referencedSeriesUID = series.seriesInstanceUID;
    structures.referencedImageUIDs.clear();
    // Taken from the series just written, one UID a slice, so the references match its images; the
    // extra ones follow and get no image here.
    for (std::size_t n = 0; n < series.slicePositions.size(); ++n)
        structures.referencedImageUIDs.push_back(series.sopInstanceUID(n));
    structures.referencedImageUIDs.insert(structures.referencedImageUIDs.end(),
                                          extraReferencedImages.begin(),
                                          extraReferencedImages.end());
    FixtureRoi body;
    body.name = "BODY";
    // At 72 mm the outline lies just outside the 70 mm water cylinder, and its planes fall on the
    // CT slices, from 0 to 37.5 mm.
    for (int k = 0; k < Phantom::SLICES; ++k)
        body.contours.push_back(circleContour(0, 0, 72, k * Phantom::SLICE_STEP));
    structures.rois.push_back(body);
    for (const std::string& name : extraRois) {
        FixtureRoi roi;
        // The body is already in the list, so the first extra region gets number 2. These regions
        // share one disc and differ only in name and number.
        roi.number = static_cast<int>(structures.rois.size()) + 1;
        roi.name = name;
        for (int k = 0; k < Phantom::SLICES; ++k)
            roi.contours.push_back(circleContour(0, -60, 5, k * Phantom::SLICE_STEP));
        structures.rois.push_back(roi);
    }
    // Taken by value, so renumbering leaves the case's own list alone; after two extra regions the
    // first of these becomes number 4.
    for (FixtureRoi roi : shapedRois) {
        roi.number = static_cast<int>(structures.rois.size()) + 1;
        structures.rois.push_back(std::move(roi));
    }
    if (withStructureSet)
        writeStructureSet(structures, data + "/rtss.dcm");
    plan.patientName = planPatientName.empty() ? patient.patientName : planPatientName;
    plan.patientID = planPatientID.empty() ? patient.patientID : planPatientID;
    plan.studyInstanceUID = planStudyUID.empty() ? patient.studyInstanceUID : planStudyUID;
    plan.frameOfReferenceUID = planWithoutFrame    ? std::string()
                               : planFrame.empty() ? patient.frameOfReferenceUID
                                                   : planFrame;
    // Filled in even when withStructureSet is false: the plan then names a structure set this
    // method does not write.
    plan.referencedStructureSetUID =
        planStructureSetUID.empty() ? structureSetUID : planStructureSetUID;
    plan.patientPosition = planPosition.empty() ? position : planPosition;
    plan.manufacturer = manufacturer;
    // A TomoTherapy couch moves the isocentre along the phantom's axis, from 5 mm on by
    // 0.5 mm a control point.
    const bool tomo = !plan.tomoPlanGeometry.empty();
    // Only points that already have an isocentre get a new one; the others stay without. The fixed
    // z of 20 mm is that of slice index 8, and control point 7 of a moving couch is at 8.5 mm.
    for (auto& beam : plan.beams)
        for (std::size_t n = 0; n < beam.controlPoints.size(); ++n)
            if (beam.controlPoints[n].isocenter)
                beam.controlPoints[n].isocenter =
                    std::array<double, 3>{0, 0, tomo ? 5 + 0.5 * static_cast<double>(n) : 20.0};
    if (withPlan)
        dosvara_test::RtPlanWriter::write(plan, data + "/rtplan.dcm");
    if (withRegistration) {
        RegistrationSpec registration;
        registration.patient = patient;
        registration.patient.frameOfReferenceUID =
            registrationTo.empty() ? planFrame : registrationTo;
        registration.items.clear();
        // Placed before the real link, so a reader that takes item 0 without checking its frame
        // picks up a 50 mm shift instead of the identity.
        if (!otherRegistrationFrom.empty()) {
            FixtureRegistrationItem other;
            other.frameOfReferenceUID = otherRegistrationFrom;
            other.matrices = {matrixText(translationMatrix(50, 0, 0))};
            registration.items.push_back(other);
        }
        FixtureRegistrationItem link;
        link.frameOfReferenceUID =
            registrationFrom.empty() ? patient.frameOfReferenceUID : registrationFrom;
        link.matrices = {matrixText(translationMatrix(0, 0, 0))};
        registration.items.push_back(link);
        writeRegistration(registration, data + "/reg.dcm");
    }
    if (afterWriting)
        afterWriting(data);
}

}  // namespace dicomfixtures
