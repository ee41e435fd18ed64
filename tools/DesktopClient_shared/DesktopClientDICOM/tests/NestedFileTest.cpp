/*
 * Checks how the DICOM readers fail on files they cannot process: sequences nested too deeply, and
 * a deflated file for which no inflated copy can be written. Each reader is wrapped in a
 * ReaderCase with the start of its refusal message, and both tests run once per case. Files are
 * created in a temporary directory and passed to the reader by path. The second test changes
 * TMPDIR for the whole process and has to put it back before later tests run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DesktopClientDICOM/ImageSet.h"
#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientDICOM/PlanReader.h"
#include "DesktopClientDICOM/SpatialRegistrationReader.h"
#include "DesktopClientDICOM/StructureSetReader.h"
#include "plancalc/frame/DicomNesting.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/NestedSequences.h"

namespace {

// The whole text of an exception with its nested causes.
std::string fullText(const std::exception& e) {
    std::string text = e.what();
    try {
        // Throws the cause if the exception carries one and otherwise does nothing, which ends the
        // recursion. An exception "a" caused by "b" gives "a | b".
        std::rethrow_if_nested(e);
    } catch (const std::exception& cause) {
        text += " | " + fullText(cause);
    }
    return text;
}

struct ReaderCase {
    const char* name;
    std::function<void(const std::string&)> read;
    const char* refusal;  // followed by the path
};

// googletest calls this to show the parameter and finds it through the namespace of ReaderCase, so
// both must stay in the same one.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

class NestedFileTest : public ::testing::TestWithParam<ReaderCase> {};

// A file nested far beyond the bound would overflow the stack of the library's recursive
// reader: every reader refuses it as a file it cannot read, in every form.
TEST_P(NestedFileTest, EveryReaderRefusesAFileNestedBeyondTheBound) {
    const ReaderCase& c = GetParam();
    TempDir dir;
    // The first depth follows the constant and moves with it; the second is a fixed, much larger
    // one.
    const std::vector<std::string> files =
        dicomfixtures::nestingSeeds({DicomNesting::MAX_DEPTH / 2 + 1, 6000});
    for (std::size_t n = 0; n < files.size(); ++n) {
        const std::string path = dir.write("nested-" + std::to_string(n) + ".dcm", files[n]);
        try {
            c.read(path);
            // Not fatal, so the remaining files are still tried.
            ADD_FAILURE() << "read " << path;
        } catch (const std::exception& e) {
            // The message naming the file may sit in the outer exception or in a cause, so the
            // whole chain is searched.
            EXPECT_NE(fullText(e).find(c.refusal + path), std::string::npos) << fullText(e);
        }
    }
}

// A deflated file whose inflated copy cannot be made stops every reader with a message that
// quotes the text naming the file and the system's reason, once.
TEST_P(NestedFileTest, EveryReaderStopsNamingTheFileWhenItsInflatedCopyCannotBeMade) {
    const ReaderCase& c = GetParam();
    TempDir dir;
    dicomfixtures::NestingForm form;
    form.deflated = true;
    const std::string path = dir.write("deflated.dcm", dicomfixtures::nestedSequences(2, form));
    // This directory is never created, so writing a copy into it fails with the system's "No such
    // file or directory".
    const std::string missing = dir.file("gone");
    const char* const before = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer from getenv. After that the
    // pointer serves just to tell unset from set.
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", missing.c_str(), 1);
    // Stays in place if the reader does not throw, and then shows up in the failure output.
    std::string text = "<no error>";
    try {
        c.read(path);
    } catch (const std::exception& e) {
        // Takes the outermost message alone, so the reason must be quoted there and not merely in
        // a nested cause.
        text = e.what();
    }
    // A variable that was not set before is removed again, since an empty TMPDIR is not the same
    // as none.
    if (before)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    const std::string reason = "DICOM file '" + path +
                               "' cannot be inflated into the temporary directory '" + missing +
                               "': No such file or directory.";
    const std::size_t at = text.find(reason);
    EXPECT_NE(at, std::string::npos) << text;
    // Searches again from one character after the first hit. If there was none, npos + 1 wraps to
    // 0 and this check passes, leaving the failure to the one above.
    EXPECT_EQ(text.find(reason, at + 1), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Readers, NestedFileTest,
    ::testing::Values(
        ReaderCase{"Image",
                   [](const std::string& path) {
                       std::unique_ptr<ImageSet> imageSet;
                       ImageSetReader::getDensityGrid({path}, imageSet);
                   },
                   "Could not read image file "},
        ReaderCase{"StructureSet",
                   [](const std::string& path) { StructureSetReader::getStructureSet(path); },
                   "Could not read structure set file "},
        ReaderCase{
            "Registration",
            [](const std::string& path) { SpatialRegistrationReader::getRegistrations(path); },
            "Could not read spatial registration file "},
        ReaderCase{"Plan", [](const std::string& path) { PlanReader::getPlanComponents(path); },
                   "Could not read plan file "},
        ReaderCase{"TomoPlan",
                   [](const std::string& path) { PlanReader::getTomoPlanComponents(path); },
                   "Could not read plan file "}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

}  // namespace
