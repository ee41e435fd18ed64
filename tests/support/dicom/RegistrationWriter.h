#pragma once

#include <dcmtk/dcmdata/dcfilefo.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/dicom/FixturePatient.h"

namespace dicomfixtures {

// Sixteen values, row by row, as a FrameOfReferenceTransformationMatrix text.
std::string matrixText(const std::array<double, 16>& rowMajor);
std::array<double, 16> identityMatrix();
std::array<double, 16> translationMatrix(double dx, double dy, double dz);
// Rotation by `degrees` about the z axis.
std::array<double, 16> rotationZMatrix(double degrees);

// One item of the RegistrationSequence: the frame it maps from and the matrix texts of its
// MatrixSequence (item 0 first; an empty list writes an empty MatrixSequence).
struct FixtureRegistrationItem {
    std::string frameOfReferenceUID = newUID();
    std::vector<std::string> matrices = {matrixText(identityMatrix())};
};

// A Spatial Registration whose own frame of reference is the patient's.
struct RegistrationSpec {
    FixturePatient patient;
    std::string sopInstanceUID = newUID();
    std::vector<FixtureRegistrationItem> items = {FixtureRegistrationItem()};
};

std::unique_ptr<DcmFileFormat> makeRegistration(const RegistrationSpec& spec);
std::string writeRegistration(const RegistrationSpec& spec, const std::string& path);

}  // namespace dicomfixtures
