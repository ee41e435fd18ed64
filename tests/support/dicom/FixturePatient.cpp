/*
 * Holds the steps that the fixture writers share: making UIDs, filling in the identifying
 * attributes of a dataset and saving the finished file. A writer calls putSop and putPatient on
 * its dataset first and saveFile last, since DCMTK takes the SOP UIDs of the meta header from the
 * dataset.
 */
#include "tests/support/dicom/FixturePatient.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <boost/filesystem.hpp>
#include <stdexcept>

namespace dicomfixtures {

std::string newUID() {
    // Room for the 64 characters a DICOM UID may have and its terminator. The returned pointer
    // leads into this array, and the conversion to std::string copies the text before the array
    // goes away.
    char uid[100];
    return dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
}

void putPatient(DcmDataset& dataset, const FixturePatient& patient) {
    dataset.putAndInsertString(DCM_PatientName, patient.patientName.c_str());
    dataset.putAndInsertString(DCM_PatientID, patient.patientID.c_str());
    dataset.putAndInsertString(DCM_PatientBirthDate, patient.patientBirthDate.c_str());
    dataset.putAndInsertString(DCM_PatientSex, patient.patientSex.c_str());
    dataset.putAndInsertString(DCM_StudyInstanceUID, patient.studyInstanceUID.c_str());
    dataset.putAndInsertString(DCM_StudyDate, patient.studyDate.c_str());
    dataset.putAndInsertString(DCM_StudyTime, patient.studyTime.c_str());
    dataset.putAndInsertString(DCM_StudyID, patient.studyID.c_str());
    dataset.putAndInsertString(DCM_AccessionNumber, patient.accessionNumber.c_str());
    dataset.putAndInsertString(DCM_StudyDescription, patient.studyDescription.c_str());
    dataset.putAndInsertString(DCM_FrameOfReferenceUID, patient.frameOfReferenceUID.c_str());
}

void putSop(DcmDataset& dataset, const char* sopClassUID, const std::string& sopInstanceUID,
            const char* modality) {
    dataset.putAndInsertString(DCM_SOPClassUID, sopClassUID);
    dataset.putAndInsertString(DCM_SOPInstanceUID, sopInstanceUID.c_str());
    dataset.putAndInsertString(DCM_Modality, modality);
}

std::string saveFile(DcmFileFormat& file, const std::string& path,
                     E_TransferSyntax transferSyntax) {
    const boost::filesystem::path parent = boost::filesystem::path(path).parent_path();
    // A bare file name has an empty parent path, which names no directory to create.
    if (!parent.empty())
        boost::filesystem::create_directories(parent);
    const OFCondition status = file.saveFile(path.c_str(), transferSyntax);
    if (status.bad())
        throw std::runtime_error("cannot write " + path + ": " + status.text());
    return path;
}

}  // namespace dicomfixtures
