/*
 * Builds a Spatial Registration in memory and saves it. Matrices travel as text, so a caller can
 * put a helper's matrix through matrixText or supply any string of its own, which is written
 * unchecked. Each item of the spec becomes a registration item with one matrix registration, which
 * holds that item's matrices in order.
 */
#include "tests/support/dicom/RegistrationWriter.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <cmath>
#include <iomanip>
#include <sstream>

namespace dicomfixtures {

namespace {

const char* const SPATIAL_REGISTRATION_STORAGE = "1.2.840.10008.5.1.4.1.1.66.1";

}  // namespace

std::string matrixText(const std::array<double, 16>& rowMajor) {
    std::ostringstream out;
    // Twelve significant digits instead of the stream's default six, which would round the sines
    // and cosines of a rotation more coarsely. The backslash is DICOM's separator between values,
    // so none follows the last.
    out << std::setprecision(12);
    for (std::size_t i = 0; i < rowMajor.size(); ++i)
        out << (i > 0 ? "\\" : "") << rowMajor[i];
    return out.str();
}

std::array<double, 16> identityMatrix() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// The shift sits in the last column, at indices 3, 7 and 11, for a matrix applied to column
// vectors: (50, 0, 0) takes the origin to x = 50.
std::array<double, 16> translationMatrix(double dx, double dy, double dz) {
    return {1, 0, 0, dx, 0, 1, 0, dy, 0, 0, 1, dz, 0, 0, 0, 1};
}

// A positive angle turns +x towards +y: 90 degrees takes (1, 0, 0) to (0, 1, 0).
std::array<double, 16> rotationZMatrix(double degrees) {
    const double a = degrees * std::acos(-1.0) / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    return {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

std::unique_ptr<DcmFileFormat> makeRegistration(const RegistrationSpec& spec) {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset& d = *file->getDataset();
    putSop(d, SPATIAL_REGISTRATION_STORAGE, spec.sopInstanceUID, "REG");
    putPatient(d, spec.patient);
    // Drawn anew at each call, while the SOP instance UID stays that of the spec.
    d.putAndInsertString(DCM_SeriesInstanceUID, newUID().c_str());
    d.putAndInsertString(DCM_ContentDate, "20261226");
    d.putAndInsertString(DCM_ContentTime, "121500");
    // Inserted first so that a spec without items still yields the sequence, only empty.
    d.insertEmptyElement(DCM_RegistrationSequence);
    for (std::size_t i = 0; i < spec.items.size(); ++i) {
        const FixtureRegistrationItem& r = spec.items[i];
        DcmItem* item = nullptr;
        // The index is one past the last item, so the call appends; the dataset owns the item it
        // hands back.
        d.findOrCreateSequenceItem(DCM_RegistrationSequence, item, static_cast<long>(i));
        item->putAndInsertString(DCM_FrameOfReferenceUID, r.frameOfReferenceUID.c_str());
        DcmItem* matrixRegistration = nullptr;
        item->findOrCreateSequenceItem(DCM_MatrixRegistrationSequence, matrixRegistration, 0);
        matrixRegistration->insertEmptyElement(DCM_MatrixSequence);
        for (std::size_t m = 0; m < r.matrices.size(); ++m) {
            DcmItem* matrix = nullptr;
            matrixRegistration->findOrCreateSequenceItem(DCM_MatrixSequence, matrix,
                                                         static_cast<long>(m));
            matrix->putAndInsertString(DCM_FrameOfReferenceTransformationMatrix,
                                       r.matrices[m].c_str());
            matrix->putAndInsertString(DCM_FrameOfReferenceTransformationMatrixType, "RIGID");
        }
    }
    return file;
}

std::string writeRegistration(const RegistrationSpec& spec, const std::string& path) {
    std::unique_ptr<DcmFileFormat> file = makeRegistration(spec);
    return saveFile(*file, path);
}

}  // namespace dicomfixtures
