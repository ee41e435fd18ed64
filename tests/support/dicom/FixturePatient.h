#pragma once

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <string>

// Shared pieces of the DICOM fixture builder (static library dosvara_dicom_fixtures). Each
// writer (CT series, RT Structure Set, registration, RT Plan) builds a DcmFileFormat from a
// small spec struct whose defaults make a valid object, so that a test sets only what matters;
// `make...` returns the file for tests that mutate it (see TagMutation.h), `write...` saves it.
// The objects of one synthetic patient share a FixturePatient, so cross-checks match.
namespace dicomfixtures {

// A new, globally unique DICOM UID.
std::string newUID();

// Patient, study and frame-of-reference identifiers that every object of one patient carries.
struct FixturePatient {
    std::string patientName = "Fixture^Patient";
    std::string patientID = "FIX-0001";
    std::string patientBirthDate = "19700101";
    std::string patientSex = "O";
    std::string studyInstanceUID = newUID();
    std::string studyDate = "20261226";
    std::string studyTime = "120000";
    std::string studyID = "S1";
    std::string accessionNumber = "ACC1";
    std::string studyDescription = "Fixture study";
    std::string frameOfReferenceUID = newUID();
};

// Writes the patient and study attributes and FrameOfReferenceUID into `dataset`.
void putPatient(DcmDataset& dataset, const FixturePatient& patient);

// Writes SOP class, SOP instance and modality.
void putSop(DcmDataset& dataset, const char* sopClassUID, const std::string& sopInstanceUID,
            const char* modality);

// Saves `file` at `path` (parent directories created) with a meta header, in `transferSyntax`
// (the dataset must already hold that representation); throws std::runtime_error on failure.
std::string saveFile(DcmFileFormat& file, const std::string& path,
                     E_TransferSyntax transferSyntax = EXS_LittleEndianExplicit);

}  // namespace dicomfixtures
