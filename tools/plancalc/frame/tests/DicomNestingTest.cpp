#include "plancalc/frame/DicomNesting.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "plancalc/frame/private/DicomWalk.h"
#include "tests/support/DicomFiles.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/NestedSequences.h"

namespace {

using dicomfixtures::NestingForm;
using Syntax = NestingForm::Syntax;

struct FormCase {
    const char* name;
    NestingForm form;
};

void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

}  // namespace

namespace dicomfixtures {
void PrintTo(const DisguiseCase& c, std::ostream* os) {
    *os << c.name;
}
}  // namespace dicomfixtures

namespace {

unsigned depthOf(const std::string& bytes) {
    TempDir dir;
    return DicomNesting::depth(dir.write("walked.dcm", bytes));
}

// Sequences the library finds below the top level, one item each.
unsigned libraryLevels(const std::string& path) {
    DcmFileFormat file;
    EXPECT_TRUE(file.loadFile(path.c_str()).good()) << path;
    unsigned levels = 0;
    DcmItem* item = file.getDataset();
    DcmSequenceOfItems* sequence = nullptr;
    while (item != nullptr &&
           item->findAndGetSequence(DCM_ReferencedImageSequence, sequence).good() &&
           sequence != nullptr && sequence->card() == 1) {
        levels += 2;
        item = sequence->getItem(0);
    }
    return levels;
}

class DicomNestingFormTest : public ::testing::TestWithParam<FormCase> {};

// Every form counts as the library reads it: the bound is readable, one level more is not.
TEST_P(DicomNestingFormTest, CountsSequenceAndItemLevelsAsTheLibraryReadsThem) {
    const NestingForm& form = GetParam().form;
    TempDir dir;
    for (const unsigned sequences : {0u, 1u, 5u, DicomNesting::MAX_DEPTH / 2}) {
        const std::string bytes = dicomfixtures::nestedSequences(sequences, form);
        EXPECT_EQ(depthOf(bytes), 2 * sequences) << sequences;
        const std::string path = dir.write("ok-" + std::to_string(sequences) + ".dcm", bytes);
        EXPECT_FALSE(DicomNesting::tooDeep(path));
        EXPECT_EQ(libraryLevels(path), 2 * sequences);
    }
    for (const unsigned sequences : {DicomNesting::MAX_DEPTH / 2 + 1, 6000u}) {
        const std::string bytes = dicomfixtures::nestedSequences(sequences, form);
        EXPECT_EQ(depthOf(bytes), DicomNesting::MAX_DEPTH + 1) << sequences;
        EXPECT_TRUE(DicomNesting::tooDeep(dir.write("deep.dcm", bytes))) << sequences;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DicomNestingFormTest,
    ::testing::Values(FormCase{"ExplicitLittleDefined", {Syntax::ExplicitLittle, true, true}},
                      FormCase{"ExplicitLittleUndefined", {Syntax::ExplicitLittle, false, true}},
                      FormCase{"ImplicitLittleDefined", {Syntax::ImplicitLittle, true, true}},
                      FormCase{"ImplicitLittleUndefined", {Syntax::ImplicitLittle, false, true}},
                      FormCase{"ExplicitBigDefined", {Syntax::ExplicitBig, true, true}},
                      FormCase{"ExplicitBigUndefined", {Syntax::ExplicitBig, false, true}},
                      FormCase{"BareImplicitDefined", {Syntax::ImplicitLittle, true, false}},
                      FormCase{"BareImplicitUndefined", {Syntax::ImplicitLittle, false, false}},
                      FormCase{"BareExplicitDefined", {Syntax::ExplicitLittle, true, false}},
                      FormCase{"BareExplicitUndefined", {Syntax::ExplicitLittle, false, false}},
                      FormCase{"DeflatedDefined", {Syntax::ExplicitLittle, true, true, true}},
                      FormCase{"DeflatedUndefined", {Syntax::ExplicitLittle, false, true, true}},
                      FormCase{"BareExplicitBigDefined", {Syntax::ExplicitBig, true, false}},
                      FormCase{"BareExplicitBigUndefined", {Syntax::ExplicitBig, false, false}}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return std::string(info.param.name); });

// Files of every other shape end the walk without a level: text, nothing, a cut-short
// header, pixel data with fragments, and a file that only claims a huge value; a damaged
// deflated dataset ends it where it stops inflating.
TEST(DicomNestingTest, OtherFilesEndTheWalkWithinTheirBytes) {
    TempDir dir;
    EXPECT_EQ(depthOf(""), 0u);
    EXPECT_EQ(depthOf("plain text, not DICOM\n"), 0u);
    EXPECT_EQ(depthOf(std::string(128, '\0') + "DICM"), 0u);
    EXPECT_EQ(depthOf(std::string(128, '\0') + std::string("DICM\x02\x00\x10\x00UI\x40", 11)), 0u);
    EXPECT_EQ(depthOf(std::string("\x08\x00\x16\x00OB\x00\x00\xF0\xFF\xFF\xFF", 12)), 0u);
    // A deflated dataset cut short or overwritten ends where it no longer inflates.
    NestingForm deflated;
    deflated.deflated = true;
    const std::string whole = dicomfixtures::nestedSequences(5, deflated);
    EXPECT_LE(depthOf(whole.substr(0, whole.size() - 20)), 10u);
    std::string overwritten = whole;
    for (std::size_t n = overwritten.size() - 40; n < overwritten.size(); ++n)
        overwritten[n] = '\xFF';
    EXPECT_LE(depthOf(overwritten), 10u);
    const std::string ct = dicom::ct(dir.file("ct.dcm"), "1.2.3");
    EXPECT_FALSE(DicomNesting::tooDeep(ct));
    EXPECT_FALSE(DicomNesting::tooDeep(dir.file("absent.dcm")));
}

// Deflated, the library would allocate a value's length before it finds the dataset's end;
// a file whose last value claims more than the rest of its dataset is refused.
TEST(DicomNestingTest, ADeflatedValueLongerThanItsDatasetIsRefused) {
    TempDir dir;
    struct Case {
        bool deflated;
        std::uint32_t claimed;
        bool refused;
    };
    for (const Case& c : {Case{true, 4, false}, Case{true, 5, true}, Case{true, 0x8CC00000u, true},
                          Case{false, 0x8CC00000u, false}}) {
        SCOPED_TRACE(std::to_string(c.deflated) + " " + std::to_string(c.claimed));
        NestingForm form;
        form.deflated = c.deflated;
        form.overlongValue = c.claimed;
        const std::string path = dir.write("doc.dcm", dicomfixtures::nestedSequences(2, form));
        EXPECT_EQ(DicomNesting::check(path),
                  c.refused ? "DICOM file '" + path +
                                  "' holds a value longer than the rest of its deflated dataset "
                                  "and is not read."
                            : std::string());
    }
    const std::string deep = dir.write(
        "deep.dcm", dicomfixtures::nestedSequences(DicomNesting::MAX_DEPTH / 2 + 1, NestingForm()));
    EXPECT_EQ(DicomNesting::check(deep), DicomNesting::refusal(deep));
}

// The library reads the meta group to the end of its group length, an element of another group
// inside it included, and so finds the deflated syntax named after it.
TEST(DicomNestingTest, TheMetaGroupEndsWhereItsGroupLengthSays) {
    for (const bool deflated : {false, true}) {
        NestingForm form;
        form.deflated = deflated;
        form.foreignMetaElement = true;
        EXPECT_EQ(depthOf(dicomfixtures::nestedSequences(6000, form)), DicomNesting::MAX_DEPTH + 1)
            << deflated;
        EXPECT_EQ(depthOf(dicomfixtures::nestedSequences(3, form)), 6u) << deflated;
    }
}

// A meta group whose length the library finds wrong, and reads past, to the deflated syntax:
// the file is refused, shallow or deep, rather than inflated on the library's guess.
TEST(DicomNestingTest, ADamagedMetaGroupThatStillNamesTheDeflatedSyntaxIsRefused) {
    TempDir dir;
    for (const unsigned sequences : {0u, 3u, 6000u}) {
        SCOPED_TRACE(sequences);
        NestingForm form;
        form.deflated = true;
        const std::string sound =
            dir.write("sound.dcm", dicomfixtures::nestedSequences(sequences, form));
        EXPECT_EQ(DicomNesting::check(sound),
                  sequences > DicomNesting::MAX_DEPTH / 2 ? DicomNesting::refusal(sound) : "");
        form.metaLengthError = -2;
        const std::string path =
            dir.write("damaged.dcm", dicomfixtures::nestedSequences(sequences, form));
        DcmFileFormat library;
        if (sequences < 6000) {
            ASSERT_TRUE(library.loadFile(path.c_str()).good());
            EXPECT_EQ(library.getDataset()->getOriginalXfer(), EXS_DeflatedLittleEndianExplicit);
        }
        EXPECT_EQ(DicomNesting::check(path),
                  "DICOM file '" + path +
                      "' names the deflated syntax in a damaged meta group and is not read.");
    }
}

// A deflated file is inflated into a temporary file of its own, read whole and removed; the
// library then measures its values against the bytes that are there.
TEST(DicomNestingTest, ADeflatedFileIsReadFromItsInflatedBytes) {
    TempDir dir;
    boost::filesystem::create_directories(dir.file("tmp"));
    const char* const before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", dir.file("tmp").c_str(), 1);
    for (const bool deflated : {false, true}) {
        NestingForm form;
        form.deflated = deflated;
        const std::string path = dir.write("nested.dcm", dicomfixtures::nestedSequences(3, form));
        DcmFileFormat file;
        ASSERT_TRUE(DicomNesting::load(file, path, 4096).status.good()) << deflated;
        OFString series;
        EXPECT_TRUE(file.getDataset()->findAndGetOFString(DCM_SeriesInstanceUID, series).good());
        EXPECT_EQ(series, "1.2.826.0.1.3680043.2.1125.9.1");
        DcmSequenceOfItems* sequence = nullptr;
        EXPECT_TRUE(
            file.getDataset()->findAndGetSequence(DCM_ReferencedImageSequence, sequence).good());
        EXPECT_TRUE(boost::filesystem::is_empty(dir.file("tmp"))) << deflated;
    }
    NestingForm overlong;
    overlong.deflated = true;
    overlong.overlongValue = 0x8CC00000u;
    const std::string path = dir.write("doc.dcm", dicomfixtures::nestedSequences(1, overlong));
    DcmFileFormat file;
    EXPECT_EQ(std::string(DicomNesting::load(file, path, 4096).status.text()),
              DicomNesting::check(path));
    if (before)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

// A caller that reads only short values has a deflated file's long ones dropped, in sequences
// too, instead of read back from the copy; its short values are kept, and every value of a
// file that is not deflated.
TEST(DicomNestingTest, LongValuesOfADeflatedFileAreDroppedWhenAskedFor) {
    TempDir dir;
    for (const bool deflated : {false, true}) {
        DcmFileFormat written;
        DcmDataset& dataset = *written.getDataset();
        const std::vector<Uint8> longValue(10000, 7);
        ASSERT_TRUE(
            dataset.putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.2").good());
        ASSERT_TRUE(
            dataset.putAndInsertUint8Array(DCM_EncapsulatedDocument, longValue.data(), 10000)
                .good());
        DcmItem* item = nullptr;
        ASSERT_TRUE(dataset.findOrCreateSequenceItem(DCM_ReferencedImageSequence, item).good());
        ASSERT_TRUE(item->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.3").good());
        ASSERT_TRUE(
            item->putAndInsertUint8Array(DCM_EncapsulatedDocument, longValue.data(), 10000).good());
        const std::string path = dir.file(deflated ? "deflated.dcm" : "plain.dcm");
        ASSERT_TRUE(written
                        .saveFile(path.c_str(), deflated ? EXS_DeflatedLittleEndianExplicit
                                                         : EXS_LittleEndianExplicit)
                        .good());
        for (const auto longValues :
             {DicomNesting::LongValues::Kept, DicomNesting::LongValues::Dropped}) {
            const bool dropped = deflated && longValues == DicomNesting::LongValues::Dropped;
            SCOPED_TRACE(std::to_string(deflated) + " " + std::to_string(dropped));
            DcmFileFormat file;
            ASSERT_TRUE(DicomNesting::load(file, path, 4096, longValues).status.good());
            DcmDataset& read = *file.getDataset();
            ASSERT_TRUE(read.loadAllDataIntoMemory().good());
            EXPECT_TRUE(read.tagExists(DCM_SOPClassUID));
            DcmItem* readItem = nullptr;
            ASSERT_TRUE(read.findAndGetSequenceItem(DCM_ReferencedImageSequence, readItem).good());
            EXPECT_TRUE(readItem->tagExists(DCM_ReferencedSOPInstanceUID));
            for (DcmItem* holder : {static_cast<DcmItem*>(&read), readItem}) {
                const Uint8* bytes = nullptr;
                unsigned long count = 0;
                const bool found =
                    holder->findAndGetUint8Array(DCM_EncapsulatedDocument, bytes, &count).good();
                EXPECT_EQ(found, !dropped);
                if (found) {
                    EXPECT_EQ(std::vector<Uint8>(bytes, bytes + count), longValue);
                }
            }
        }
    }
}

class DicomNestingDisguiseTest : public ::testing::TestWithParam<dicomfixtures::DisguiseCase> {};

// Behind every form in which the library reads otherwise than a plain walk would, the walk
// finds the levels the library builds: up to the bound the file is read, past it refused.
TEST_P(DicomNestingDisguiseTest, TheWalkFindsTheLevelsTheLibraryBuilds) {
    const dicomfixtures::DisguiseCase& c = GetParam();
    // Forms the library does not read whole: it drops the blanks of a syntax's name (and
    // detects the deflated bytes as elements), and finds no value of undefined length.
    using dicomfixtures::Disguise;
    const bool unknownToTheLibrary = c.disguise == Disguise::BytesAfterFirstGroup ||
                                     c.disguise == Disguise::DeflatedByName ||
                                     c.disguise == Disguise::UndefinedLengthValue;
    TempDir dir;
    for (const unsigned sequences : {1u, 3u, DicomNesting::MAX_DEPTH / 2}) {
        SCOPED_TRACE(sequences);
        const std::string path =
            dir.write("shallow.dcm", dicomfixtures::disguisedNesting(sequences, c));
        DcmFileFormat file;
        const DicomNesting::Loaded loaded = DicomNesting::load(file, path, 4096);
        if (c.disguise == Disguise::UndefinedLengthValue) {
            EXPECT_EQ(DicomNesting::depth(path), 2 * sequences);
        }
        if (unknownToTheLibrary) {
            // Whatever the library makes of it, it builds no level the walk did not find.
            if (loaded.outcome == DicomNesting::Outcome::Parsed && loaded.status.good()) {
                EXPECT_LE(treeDepth(*file.getDataset()), DicomNesting::depth(path));
            }
            continue;
        }
        EXPECT_EQ(DicomNesting::depth(path), 2 * sequences);
        ASSERT_EQ(loaded.outcome, DicomNesting::Outcome::Parsed) << loaded.status.text();
        ASSERT_TRUE(loaded.status.good()) << loaded.status.text();
        EXPECT_EQ(treeDepth(*file.getDataset()), 2 * sequences);
        OFString series;
        EXPECT_TRUE(file.getDataset()->findAndGetOFString(DCM_SeriesInstanceUID, series).good());
    }
    for (const unsigned sequences : {DicomNesting::MAX_DEPTH / 2 + 1, 6000u}) {
        SCOPED_TRACE(sequences);
        const std::string path =
            dir.write("deep.dcm", dicomfixtures::disguisedNesting(sequences, c));
        const std::string refusal = DicomNesting::check(path);
        if (unknownToTheLibrary && c.disguise != Disguise::UndefinedLengthValue) {
            EXPECT_TRUE(!refusal.empty() || DicomNesting::depth(path) <= DicomNesting::MAX_DEPTH);
        } else {
            EXPECT_EQ(refusal, DicomNesting::refusal(path));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Disguises, DicomNestingDisguiseTest,
                         ::testing::ValuesIn(dicomfixtures::disguises()),
                         [](const ::testing::TestParamInfo<dicomfixtures::DisguiseCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DicomNestingTest, TheRefusalNamesTheFileAndTheBound) {
    EXPECT_EQ(DicomNesting::refusal("/data/x.dcm"),
              "DICOM file '/data/x.dcm' nests sequences more than 64 levels deep and is not read.");
}

}  // namespace
