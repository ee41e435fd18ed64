/*
 * Pins down the DICOM library's exception types, partly while compiling and partly at run time.
 * The static assertions check how each error type derives from its base and which enum it carries,
 * so a broken hierarchy stops the build before a test runs. The parameterized test then throws one
 * error per table row, catches it as DicomError and compares the whole text. Since the text passed
 * in is just "x", whatever else stands in an expected string is the prefix added by the error
 * type.
 */
#include <functional>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "DesktopClientDICOM/BeamComponents.h"
#include "DesktopClientDICOM/DicomError.h"
#include "DesktopClientDICOM/DoseWriter.h"
#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientDICOM/PlanComponents.h"
#include "DesktopClientDICOM/PlanReader.h"
#include "DesktopClientDICOM/SpatialRegistrationReader.h"
#include "DesktopClientDICOM/StructureSetReader.h"
#include "DesktopClientDICOM/TomoBeamComponents.h"
#include "DesktopClientDICOM/TomoPlanComponents.h"

namespace {

// A coded error of the library: derived from its coded base, with a scoped code enum.
template <class Error, class Code>
constexpr bool isCodedError() {
    // Being an enum and not converting to int together single out a scoped enum: a plain enum
    // fails the second test, a class type the first. The base must be the template instantiated
    // with this very Code, so an error derived from the base of another enum is rejected.
    return std::is_base_of_v<DicomReaderError<Code>, Error> && std::is_enum_v<Code> &&
           !std::is_convertible_v<Code, int>;
}

static_assert(isCodedError<ImageSetReader::Error, ImageSetReader::Code>());
static_assert(isCodedError<StructureSetReader::Error, StructureSetReader::Code>());
// The quiet error has its own enum and therefore its own base, so a handler for the base with Code
// does not catch it through that base.
static_assert(isCodedError<StructureSetReader::QuietError, StructureSetReader::QuietCode>());
static_assert(isCodedError<SpatialRegistrationReader::Error, SpatialRegistrationReader::Code>());
static_assert(
    isCodedError<SpatialRegistrationReader::QuietError, SpatialRegistrationReader::QuietCode>());
static_assert(isCodedError<PlanComponents::Error, PlanComponents::Code>());
static_assert(isCodedError<PlanComponents::QuietError, PlanComponents::QuietCode>());
static_assert(isCodedError<BeamComponents::Error, BeamComponents::Code>());
static_assert(isCodedError<TomoPlanComponents::Error, TomoPlanComponents::Code>());
static_assert(isCodedError<TomoBeamComponents::Error, TomoBeamComponents::Code>());
// These two carry no code and are built from a text alone, so just the common base is required of
// them.
static_assert(std::is_base_of_v<DicomError, PlanReader::Error>);
static_assert(std::is_base_of_v<DicomError, DoseWriter::Error>);

// The throw is wrapped in a function so that it happens inside the test's try block and not while
// the table is being built. The name becomes part of the test name, so it must be unique and made
// of letters, digits or underscores.
struct MessageCase {
    const char* name;
    std::function<void()> raise;
    std::string message;
};

class DicomErrorMessage : public testing::TestWithParam<MessageCase> {};

// Each error is caught through the one base with its prefix exactly as composed.
TEST_P(DicomErrorMessage, CaughtThroughTheBaseWithItsText) {
    try {
        GetParam().raise();
        // Reached when raise returns normally. An exception outside the DicomError hierarchy
        // passes the handler below and is reported by the test framework as a failure.
        FAIL() << "nothing thrown";
    } catch (const DicomError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

// The spacing and the doubled colon in the expected texts count, since the comparison is exact.
// The quiet errors and DoseWriter::Error give back "x" unchanged, while plan and beam errors share
// a prefix, as do their Tomo counterparts.
INSTANTIATE_TEST_SUITE_P(
    DicomErrors, DicomErrorMessage,
    testing::Values(
        MessageCase{"ImageSetReader",
                    [] { throw ImageSetReader::Error(ImageSetReader::Code::NotCT, "x"); },
                    "DICOM-RT-ImageSet input: : x"},
        MessageCase{
            "StructureSetReader",
            [] { throw StructureSetReader::Error(StructureSetReader::Code::EmptyFileName, "x"); },
            "DICOM-RT-StructureSet input: : x"},
        MessageCase{"StructureSetReaderQuiet",
                    [] {
                        throw StructureSetReader::QuietError(
                            StructureSetReader::QuietCode::NoDataset, "x");
                    },
                    "x"},
        MessageCase{"SpatialRegistrationReader",
                    [] {
                        throw SpatialRegistrationReader::Error(
                            SpatialRegistrationReader::Code::EmptyFileName, "x");
                    },
                    "DICOM-Spatial-Registration input: : x"},
        MessageCase{"PlanComponents",
                    [] { throw PlanComponents::Error(PlanComponents::Code::NoBeams, "x"); },
                    "DICOM-RT-Plan: x"},
        MessageCase{"PlanComponentsQuiet",
                    [] {
                        throw PlanComponents::QuietError(
                            PlanComponents::QuietCode::CorrectionOutOfRange, "x");
                    },
                    "x"},
        MessageCase{
            "BeamComponents",
            [] { throw BeamComponents::Error(BeamComponents::Code::TooFewControlPoints, "x"); },
            "DICOM-RT-Plan: x"},
        MessageCase{
            "TomoPlanComponents",
            [] { throw TomoPlanComponents::Error(TomoPlanComponents::Code::MissingBeam, "x"); },
            "DICOM-RT-TOMO-Plan: x"},
        MessageCase{"TomoBeamComponents",
                    [] {
                        throw TomoBeamComponents::Error(
                            TomoBeamComponents::Code::FixedWithVariableGantry, "x");
                    },
                    "DICOM-RT-TOMO-Plan: x"},
        MessageCase{"PlanReader", [] { throw PlanReader::Error("x"); }, "DICOM-RT-Plan input: : x"},
        MessageCase{"DoseWriter", [] { throw DoseWriter::Error("x"); }, "x"}),
    [](const testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

}  // namespace
