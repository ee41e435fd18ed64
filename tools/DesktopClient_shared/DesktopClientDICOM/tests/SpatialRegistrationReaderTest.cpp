/*
 * The tests build registration files from a RegistrationSpec, read them back and check the frames
 * of reference and the 4x4 matrices, or the error when the file is refused. Valid input is covered
 * by separate tests, refusals mostly by one table. Each row of that table can alter the spec
 * before the dataset is built, damage the dataset as it is written, or both. The error is then
 * checked in full: the type of the outer exception, the code of its cause and the complete text.
 */
#include "DesktopClientDICOM/SpatialRegistrationReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DesktopClientDICOM/tests/DicomTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/RegistrationWriter.h"
#include "tests/support/dicom/TagMutation.h"

using namespace dicomfixtures;
using Code = SpatialRegistrationReader::Code;

namespace {

// Starts the message of the inner error. For a damaged file it follows the outer text that names
// the path, while for an empty file name it comes first.
const std::string PREFIX = "DICOM-Spatial-Registration input: : ";

using Rows = std::array<double, 16>;

// Row-major product a x b, with element (r, c) at index 4 * r + c. Applied to a column vector, b
// acts first and a second.
Rows product(const Rows& a, const Rows& b) {
    // The braces set all elements to zero, which the summing below relies on.
    Rows m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                m[4 * r + c] += a[4 * r + k] * b[4 * k + c];
    return m;
}

// Compares within 1e-12, because the sines, the cosines and the way through decimal text need not
// give back the identical double. EXPECT lets every deviating element be reported with its row and
// column.
void expectMatrix(const Registration& registration, const Rows& expected) {
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_NEAR(registration.getMatrix()(r, c), expected[4 * r + c], 1e-12)
                << "row " << r << " column " << c;
}

// The caller owns the directory, so the file outlives this call. The file name is fixed, and a
// second read in the same directory would write to the same path.
std::vector<std::shared_ptr<Registration>> read(const RegistrationSpec& spec, TempDir& dir) {
    return SpatialRegistrationReader::getRegistrations(
        writeRegistration(spec, dir.file("reg.dcm")));
}

// Catches by the common base class, so that a test can examine both the outer exception and its
// cause, whatever their types.
Caught readFailure(const std::string& path) {
    return catchError<std::exception>([&] { SpatialRegistrationReader::getRegistrations(path); });
}

}  // namespace

TEST(SpatialRegistrationReaderTest, ReadsOneRegistrationPerForeignFrame) {
    TempDir dir;
    RegistrationSpec spec;
    const Rows rotation = rotationZMatrix(30);
    const Rows translation = translationMatrix(1, -2, 3.5);
    FixtureRegistrationItem self;
    // An item that names the registration's own frame describes no relation to another one. Two of
    // these are placed among the real items, and the reader must leave both out: four items give
    // two registrations, in file order.
    self.frameOfReferenceUID = spec.patient.frameOfReferenceUID;
    FixtureRegistrationItem composed;
    composed.matrices = {matrixText(translation), matrixText(rotation)};
    spec.items = {self, FixtureRegistrationItem(), self, composed};
    spec.items[1].matrices = {matrixText(rotation)};
    const auto registrations = read(spec, dir);
    ASSERT_EQ(registrations.size(), 2u);
    EXPECT_EQ(registrations[0]->getFromFrameOfReferenceUID(), spec.items[1].frameOfReferenceUID);
    EXPECT_EQ(registrations[0]->getToFrameOfReferenceUID(), spec.patient.frameOfReferenceUID);
    expectMatrix(*registrations[0], rotation);
    // Item 0 acts first: M = B x A.
    EXPECT_EQ(registrations[1]->getFromFrameOfReferenceUID(), composed.frameOfReferenceUID);
    // The order shows in the last column. Translating first means that the shift (1, -2, 3.5) is
    // itself rotated; with the factors exchanged it would appear there unchanged.
    expectMatrix(*registrations[1], product(rotation, translation));
}

TEST(SpatialRegistrationReaderTest, WithoutRegistrationSequenceGivesNoRegistrations) {
    TempDir dir;
    RegistrationSpec spec;
    spec.items.clear();
    // Clearing the items is not enough for this case, as the sequence itself has to be absent. The
    // result is an empty list and not an error.
    const std::string path = writeMutated(
        *makeRegistration(spec), removeAttribute("RegistrationSequence"), dir.file("r.dcm"));
    EXPECT_TRUE(SpatialRegistrationReader::getRegistrations(path).empty());
}

TEST(SpatialRegistrationReaderTest, ParsesMatrixTextsLikeStod) {
    TempDir dir;
    RegistrationSpec spec;
    // The leading blank and the letters after 1.0 are ignored, so the first element is 1. The 5 at
    // index 3 is row 0, column 3, the shift along x. The 99 is a seventeenth value and is ignored
    // too.
    spec.items[0].matrices = {" 1.0abc\\0\\0\\5\\0\\1\\0\\0\\0\\0\\1\\0\\0\\0\\0\\1\\99"};
    const auto registrations = read(spec, dir);
    ASSERT_EQ(registrations.size(), 1u);
    expectMatrix(*registrations[0], translationMatrix(5, 0, 0));
}

TEST(SpatialRegistrationReaderTest, AcceptsAShearOfDeterminantOne) {
    TempDir dir;
    RegistrationSpec spec;
    // The determinant is 1 * 1 * 1 = 1, although the first two columns are not perpendicular:
    // their product is 0.5. Such a matrix is accepted, unlike the NotRotation and Reflection cases
    // below with determinants 2 and -1.
    spec.items[0].matrices = {matrixText({1, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})};
    EXPECT_EQ(read(spec, dir).size(), 1u);
}

struct RegistrationDamageCase {
    const char* name;
    // Runs on the spec before the dataset is built. It may be null when the mutation alone does
    // the damage.
    std::function<void(RegistrationSpec&)> change;
    TagMutation mutation;
    // The code of the inner error, which is the cause of the exception that is caught.
    Code code;
    // May hold %from, %to and %path for values that are known only once the test runs.
    std::string message;  // after the inner prefix
};

class SpatialRegistrationReaderDamageTest
    : public ::testing::TestWithParam<RegistrationDamageCase> {};

TEST_P(SpatialRegistrationReaderDamageTest, RefusesTheFileWithItsMessage) {
    const RegistrationDamageCase& c = GetParam();
    TempDir dir;
    RegistrationSpec spec;
    // Calling an empty std::function would throw std::bad_function_call.
    if (c.change)
        c.change(spec);
    const std::string path = writeMutated(*makeRegistration(spec), c.mutation, dir.file("r.dcm"));
    const Caught caught = readFailure(path);
    ASSERT_TRUE(caught.thrown);
    // Two layers are checked: the exception that arrives is a QuietError, and the Error with the
    // specific code is attached to it as its cause.
    EXPECT_TRUE(codeOf<SpatialRegistrationReader::QuietError>(caught.error).has_value());
    EXPECT_EQ(codeOf<SpatialRegistrationReader::Error>(caught.cause), c.code) << caught.text;
    std::string message = c.message;
    // Replaces the first occurrence of each mark, so a message can use a mark only once. The
    // source frame is taken from item 0, which means that a case using %from has to concern that
    // item.
    for (const std::string mark : {"%from", "%to", "%path"}) {
        const auto at = message.find(mark);
        if (at != std::string::npos)
            message.replace(at, mark.size(),
                            mark == "%from" ? spec.items[0].frameOfReferenceUID
                            : mark == "%to" ? spec.patient.frameOfReferenceUID
                                            : path);
    }
    EXPECT_EQ(caught.text, "Error reading DicomREG-file '" + path + "': " + PREFIX + message);
}

namespace {

// For the rows that do their damage through the spec and leave the written dataset as it is.
const TagMutation NONE{"none", nullptr};
// Replaces the matrices of the first item; an empty list leaves it without any. The texts are
// captured by value because the returned function runs long after this call has ended.
std::function<void(RegistrationSpec&)> matrices(std::vector<std::string> texts) {
    return [texts](RegistrationSpec& s) { s.items[0].matrices = texts; };
}
// Also expected for "nan", which std::stod parses without complaint, so the reader cannot rely on
// the conversion failing.
const std::string NOT_NUMBER =
    "DicomREG-file: transformation matrix element could not be converted to floating-point "
    "number.";
// Covers two routes: std::stod itself throws for 1e999, whereas it accepts "inf" and returns
// infinity, which has to be caught separately.
const std::string OUT_OF_RANGE =
    "DicomREG-file: transformation matrix element was out-of-range of floating-point number.";

}  // namespace

// The rows go from the file as a whole inwards, through frames and nested sequences to single
// matrix elements. Neighbouring cases can differ in code: an item without a frame of reference is
// reported as missing, one with an empty value as invalid. Likewise an absent MatrixSequence is a
// missing sequence, an empty one a missing item.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpatialRegistrationReaderDamageTest,
    ::testing::Values(
        RegistrationDamageCase{"Truncated", nullptr, truncateFile(150), Code::FileNotReadable,
                               "Could not read spatial registration file %path"},
        RegistrationDamageCase{
            "NoFrameOfReference", nullptr, removeAttribute("FrameOfReferenceUID"),
            Code::MissingFrameOfReference,
            "Spatial Registration FrameOfReferenceUID is missing or has invalid value"},
        RegistrationDamageCase{"NoItemFrameOfReference", nullptr,
                               removeAttribute("RegistrationSequence[0].FrameOfReferenceUID"),
                               Code::MissingFrameOfReference,
                               "Registration FrameOfReferenceUID is missing or has invalid value."},
        RegistrationDamageCase{"EmptyItemFrameOfReference", nullptr,
                               setAttribute("RegistrationSequence[0].FrameOfReferenceUID", ""),
                               Code::InvalidFrameOfReference,
                               "Registration had invalid FrameOfReference values."},
        RegistrationDamageCase{
            "Duplicate", [](RegistrationSpec& s) { s.items.push_back(s.items[0]); }, NONE,
            Code::DuplicateRegistration, "Multiple registrations were found from %from to %to"},
        RegistrationDamageCase{
            "NoMatrixRegistrationSequence", nullptr,
            removeAttribute("RegistrationSequence[0].MatrixRegistrationSequence"),
            Code::MissingSequence, "DicomREG-file does not contain MatrixRegistrationSequence."},
        RegistrationDamageCase{
            "EmptyMatrixRegistrationSequence", nullptr,
            removeAttribute("RegistrationSequence[0].MatrixRegistrationSequence[0]"),
            Code::MissingItem,
            "DicomREG-file, MatrixRegistrationSequence, does not contain first item."},
        RegistrationDamageCase{
            "TwoMatrixRegistrations", nullptr,
            setAttribute("RegistrationSequence[0].MatrixRegistrationSequence[1]."
                         "FrameOfReferenceTransformationComment",
                         "second"),
            Code::ItemCount,
            "There can only be one item per MatrixRegistrationSequence, but multiple were "
            "found."},
        RegistrationDamageCase{
            "NoMatrixSequence", nullptr,
            removeAttribute("RegistrationSequence[0].MatrixRegistrationSequence[0]."
                            "MatrixSequence"),
            Code::MissingSequence,
            "DicomREG-file, MatrixRegistrationSequence, does not contain MatrixSequence."},
        RegistrationDamageCase{
            "EmptyMatrixSequence", matrices({}), NONE, Code::MissingItem,
            "DicomREG-file, MatrixRegistrationSequence, MatrixSequence, does not contain "
            "first item."},
        RegistrationDamageCase{
            "NoMatrix", nullptr,
            removeAttribute("RegistrationSequence[0].MatrixRegistrationSequence[0]."
                            "MatrixSequence[0].FrameOfReferenceTransformationMatrix"),
            Code::MissingMatrix,
            "DicomREG-file, MatrixRegistrationSequence, MatrixSequence, not possible to "
            "construct a valid transformation matrix."},
        RegistrationDamageCase{
            "NotRotation", matrices({matrixText({2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})}),
            NONE, Code::NotRotation, "DicomREG-file: transformation was not a rotation."},
        RegistrationDamageCase{
            "Reflection", matrices({matrixText({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})}),
            NONE, Code::NotRotation, "DicomREG-file: transformation was not a rotation."},
        RegistrationDamageCase{"EmptyPiece",
                               matrices({"1\\\\0\\0\\0\\1\\0\\0\\0\\0\\1\\0\\0\\0\\0\\1"}), NONE,
                               Code::MatrixElementNotNumber, NOT_NUMBER},
        RegistrationDamageCase{"Letters",
                               matrices({"1\\0\\0\\x\\0\\1\\0\\0\\0\\0\\1\\0\\0\\0\\0\\1"}), NONE,
                               Code::MatrixElementNotNumber, NOT_NUMBER},
        RegistrationDamageCase{"NaN",
                               matrices({"1\\0\\0\\nan\\0\\1\\0\\0\\0\\0\\1\\0\\0\\0\\0\\1"}), NONE,
                               Code::MatrixElementNotNumber, NOT_NUMBER},
        RegistrationDamageCase{"Huge",
                               matrices({"1\\0\\0\\1e999\\0\\1\\0\\0\\0\\0\\1\\0\\0\\0\\0\\1"}),
                               NONE, Code::MatrixElementOutOfRange, OUT_OF_RANGE},
        RegistrationDamageCase{"Infinite",
                               matrices({"1\\0\\0\\inf\\0\\1\\0\\0\\0\\0\\1\\0\\0\\0\\0\\1"}), NONE,
                               Code::MatrixElementOutOfRange, OUT_OF_RANGE},
        RegistrationDamageCase{
            "TooFewValues", matrices({"1\\0\\0\\0\\0\\1\\0\\0\\0\\0\\1\\0\\0\\0\\0"}), NONE,
            Code::MatrixTooShort,
            "DicomREG-file: transformation matrix has 15 elements, 16 are needed."}),
    [](const ::testing::TestParamInfo<RegistrationDamageCase>& info) {
        // Becomes part of the test name, so the names in the table must be unique and made of
        // letters, digits or underscores.
        return std::string(info.param.name);
    });

TEST(SpatialRegistrationReaderTest, RefusesAnEmptyFileName) {
    const Caught c = readFailure("");
    // Here the Error arrives directly and not as a cause, and its text has no outer part, as there
    // is no path to name.
    EXPECT_EQ(codeOf<SpatialRegistrationReader::Error>(c.error), Code::EmptyFileName);
    EXPECT_EQ(c.text, PREFIX + "File name of DicomREG-file not available.");
}
