/*
 * Loads a DICOM file and turns the items of its RegistrationSequence into registrations, each with
 * a single combined matrix. getRegistrations refuses an empty file name, starts the log capture
 * and calls readRegistrations, which loads the file and hands the items one by one to
 * readRegistration. That function multiplies the matrices parsed by parseMatrix and checks the
 * product's determinant. A failure at any depth ends the whole read, so one malformed item means
 * no result at all; from readRegistrations on it reaches the caller as a QuietError with the
 * original error nested inside.
 */
#include "DesktopClientDICOM/SpatialRegistrationReader.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <boost/algorithm/string/split.hpp>
#include <boost/numeric/ublas/matrix.hpp>
#include <cmath>
#include <exception>
#include <set>
#include <stdexcept>

#include "DesktopClientDICOM/DcmtkLogCapture.h"
#include "DesktopClientDICOM/private/DatasetAccess.h"

const char* const SpatialRegistrationReader::Error::PREFIX = "DICOM-Spatial-Registration input: ";

SpatialRegistrationReader::Error::Error(Code code, const std::string& message)
    : DicomReaderError<Code>(code, std::string(PREFIX) + ": " + message) {}

namespace {

using Code = SpatialRegistrationReader::Code;
using Error = SpatialRegistrationReader::Error;
using Matrix = Registration::Matrix;

// The rotation part of a rigid transformation has determinant 1 within this.
const double DETERMINANT_TOLERANCE = 1e-6;

Matrix identity() {
    Matrix m(4, 4);
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            m(r, c) = r == c ? 1.0 : 0.0;
    return m;
}

// Sixteen backslash-separated numbers, row by row; later pieces are ignored and each piece
// counts by its leading number.
Matrix parseMatrix(const std::string& text) {
    // Neighbouring backslashes are not merged: they give an empty piece, which std::stod refuses
    // below, so a gap in the text cannot shift the later elements into wrong places.
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, text, [](char c) { return c == '\\'; });
    if (pieces.size() < 16)
        throw Error(Code::MatrixTooShort, "DicomREG-file: transformation matrix has " +
                                              std::to_string(pieces.size()) +
                                              " elements, 16 are needed.");
    Matrix m(4, 4);
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            try {
                // Piece 4 * r + c makes the text row-major: piece 7 becomes m(1, 3), the y part of
                // the translation when points are column vectors.
                m(r, c) = std::stod(pieces[4 * r + c]);
            } catch (const std::out_of_range&) {
                // The infinity is a marker for the std::isinf test below, so an overflowing number
                // and a literal "inf" end in the same MatrixElementOutOfRange error.
                m(r, c) = HUGE_VAL;
            } catch (const std::invalid_argument&) {
                throw Error(Code::MatrixElementNotNumber,
                            "DicomREG-file: transformation matrix element could not be converted "
                            "to floating-point number.");
            }
            // "nan" and "inf" convert too, but no rigid transformation holds them.
            if (std::isnan(m(r, c)))
                throw Error(Code::MatrixElementNotNumber,
                            "DicomREG-file: transformation matrix element could not be converted "
                            "to floating-point number.");
            if (std::isinf(m(r, c)))
                throw Error(Code::MatrixElementOutOfRange,
                            "DicomREG-file: transformation matrix element was out-of-range of "
                            "floating-point number.");
        }
    }
    return m;
}

// Expands the upper-left 3 x 3 block along its first row; the translation column does not enter.
// The identity gives 1, a mirrored axis gives -1 and a uniform scaling by 2 gives 8, so the last
// two fail the tolerance test in readRegistration.
double rotationDeterminant(const Matrix& m) {
    return m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
           m(0, 1) * (m(1, 0) * m(2, 2) - m(2, 0) * m(1, 2)) +
           m(0, 2) * (m(1, 0) * m(2, 1) - m(2, 0) * m(1, 1));
}

// Builds the registration from the item's own frame of reference to the frame `to`. The item must
// hold exactly one MatrixRegistrationSequence item, but the MatrixSequence inside that may hold
// several matrices, which are combined into one.
std::shared_ptr<Registration> readRegistration(DcmItem& item, const std::string& to) {
    std::string from;
    if (!readText(item, DCM_FrameOfReferenceUID, from))
        throw Error(Code::MissingFrameOfReference,
                    "Registration FrameOfReferenceUID is missing or has invalid value.");
    DcmSequenceOfItems* registrations = findSequence(item, DCM_MatrixRegistrationSequence);
    if (registrations == nullptr)
        throw Error(Code::MissingSequence,
                    "DicomREG-file does not contain MatrixRegistrationSequence.");
    if (registrations->card() == 0)
        throw Error(Code::MissingItem,
                    "DicomREG-file, MatrixRegistrationSequence, does not contain first item.");
    if (registrations->card() > 1)
        throw Error(Code::ItemCount,
                    "There can only be one item per MatrixRegistrationSequence, but multiple were "
                    "found.");
    DcmItem* registration = registrations->getItem(0);
    if (registration == nullptr)
        throw Error(Code::MissingItem,
                    "DicomREG-file, MatrixRegistrationSequence, could not obtain first item.");
    DcmSequenceOfItems* matrices = findSequence(*registration, DCM_MatrixSequence);
    if (matrices == nullptr)
        throw Error(Code::MissingSequence,
                    "DicomREG-file, MatrixRegistrationSequence, does not contain MatrixSequence.");
    if (matrices->card() == 0)
        throw Error(Code::MissingItem,
                    "DicomREG-file, MatrixRegistrationSequence, MatrixSequence, does not contain "
                    "first item.");

    // M = G(last) x ... x G(first): the matrix of item 0 acts on a point first.
    Matrix m = identity();
    // The test decrements i before the body uses it, so the body sees card() - 1 down to 0 and the
    // unsigned counter needs no comparison with a negative value. Three items give G2 x G1 x G0.
    for (unsigned long i = matrices->card(); i-- > 0;) {
        DcmItem* matrixItem = matrices->getItem(i);
        std::string text;
        if (matrixItem == nullptr ||
            !readText(*matrixItem, DCM_FrameOfReferenceTransformationMatrix, text, true) ||
            text.empty())
            throw Error(Code::MissingMatrix,
                        "DicomREG-file, MatrixRegistrationSequence, MatrixSequence, not possible "
                        "to construct a valid transformation matrix.");
        // Plain ublas assignment evaluates the product into a temporary first. Writing straight
        // into m, as with noalias, would overwrite elements the product still has to read.
        m = boost::numeric::ublas::prod(m, parseMatrix(text));
    }
    // Written as a negated "within tolerance" so that a NaN, possible when huge elements overflow
    // in the products, is refused as well. A determinant of 1.0000005 passes, 1.000002 does not.
    if (!(std::fabs(rotationDeterminant(m) - 1.0) <= DETERMINANT_TOLERANCE))
        throw Error(Code::NotRotation, "DicomREG-file: transformation was not a rotation.");
    return std::make_shared<Registration>(from, to, m);
}

std::vector<std::shared_ptr<Registration>> readRegistrations(const std::string& fileName) {
    DcmFileFormat file;
    if (loadDicomFile(file, fileName).bad())
        throw Error(Code::FileNotReadable, "Could not read spatial registration file " + fileName);
    DcmDataset* dataset = file.getDataset();
    if (dataset == nullptr)
        throw Error(Code::NoDataset, "Dataset is null and cannot be read");
    std::string to;
    if (!readText(*dataset, DCM_FrameOfReferenceUID, to))
        throw Error(Code::MissingFrameOfReference,
                    "Spatial Registration FrameOfReferenceUID is missing or has invalid value");

    std::vector<std::shared_ptr<Registration>> result;
    DcmSequenceOfItems* sequence = findSequence(*dataset, DCM_RegistrationSequence);
    // A file without a RegistrationSequence is valid and gives an empty list, whereas a sequence
    // missing inside an item is an error.
    if (sequence == nullptr)
        return result;
    std::set<std::string> kept;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        if (item == nullptr)
            throw Error(Code::MissingItem,
                        "DicomREG-file, RegistrationSequence, could not obtain item " +
                            std::to_string(i) + ".");
        std::shared_ptr<Registration> registration = readRegistration(*item, to);
        const std::string& from = registration->getFromFrameOfReferenceUID();
        if (from.empty() || registration->getToFrameOfReferenceUID().empty())
            throw Error(Code::InvalidFrameOfReference,
                        "Registration had invalid FrameOfReference values.");
        if (kept.count(from) > 0)
            throw Error(Code::DuplicateRegistration,
                        "Multiple registrations were found from " + from + " to " + to);
        // A registration of the file's frame onto itself is dropped, but only after it was read in
        // full, so a malformed one still fails the file. It is not entered in `kept`, so several
        // of them do not count as duplicates.
        if (from == to)
            continue;
        kept.insert(from);
        result.push_back(registration);
    }
    return result;
}

}  // namespace

std::vector<std::shared_ptr<Registration>> SpatialRegistrationReader::getRegistrations(
    const std::string& fileName) {
    // Thrown outside the try block, so this error reaches the caller as a plain Error and not as a
    // QuietError.
    if (fileName.empty())
        throw Error(Code::EmptyFileName, "File name of DicomREG-file not available.");
    const DcmtkLogCapture capture;
    try {
        return readRegistrations(fileName);
    } catch (const std::exception& e) {
        std::throw_with_nested(QuietError(
            QuietCode::ReadFailed, "Error reading DicomREG-file '" + fileName + "': " + e.what()));
    }
}
