// The RT Dose writer against DCMTK reading the file back, an independent pydicom reader, and
// the DICOM validators dciodvfy and dcmftest.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "DesktopClientDICOM/DoseWriter.h"
#include "DesktopClientDICOM/ImageSetReader.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcmetinf.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dosewire/ArrayText.h"
#include "dosewire/DosvaraVersion.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FullDisk.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/CtSeriesWriter.h"

namespace {

const std::string PLAN_UID = "1.2.826.0.1.3680043.2.1125.99.7";
const std::string FRAME_UID = "1.2.826.0.1.3680043.2.1125.99.8";

// The CT position -10\-20\0 differs from the origin that write() passes, so a dose header that
// took over the CT's position would be noticed. Sex and study are parameters because single tests
// vary them.
ImageSet imageSet(const std::string& patientSex = "M", const std::string& study = "1.2.3.4.5") {
    return ImageSet("Doe^Jane", "PID-7", "19800203", patientSex, study, "20261201", "101500", "ST9",
                    "1.2.3.4.6", "20261202", "101600", "ACC-5", "-10\\-20\\0", "1\\0\\0\\0\\1\\0",
                    "HFS", "1.2.3.4.7", "Scanner", "STATION", "Study", "B30f", {"1.2.3.4.8"}, 0, 0,
                    -10.0, -20.0, 0.0, 1.0, 1.0, {0.0});
}

// Dose (x, y, z) = 1 + x + 10 y + 100 z: every voxel tells its indices.
Tavri::CubicArray<float> ramp(std::size_t w, std::size_t h, std::size_t d) {
    // The values are unique only while w and h are at most 10: with x = 10 and y = 0 a voxel would
    // equal the one at x = 0 and y = 1.
    Tavri::CubicArray<float> dose(w, h, d, 0.0f);
    for (std::size_t z = 0; z < d; ++z)
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                dose(x, y, z) = static_cast<float>(1 + x + 10 * y + 100 * z);
    return dose;
}

struct Written {
    std::string path;
    DcmFileFormat file;
    DcmDataset& dataset() { return *file.getDataset(); }
};

// A run on 1 mm voxels from the origin that references PLAN_UID in FRAME_UID, into `directory`
// under the generated name.
DoseWriter::Inputs inputs(const ImageSet& images, const Tavri::CubicArray<float>& dose,
                          const std::string& directory) {
    DoseWriter::Inputs in{};
    // The image set and the dose go in as plain pointers, so both must outlive the call of
    // writeDose() that uses the result. The file name stays empty, which makes the writer generate
    // one.
    in.imageSet = &images;
    in.planSOPInstanceUID = PLAN_UID;
    in.frameOfReferenceUID = FRAME_UID;
    in.dose = &dose;
    in.voxelSize = Tavri::GridSize(1, 1, 1);
    in.origin = {0, 0, 0};
    in.outputDirectory = directory;
    return in;
}

// Writes a dose with defaults that suit most header checks and returns the path of the file. The
// three voxel sizes differ, so swapped axes show up in the pixel spacing or the frame offsets. The
// default image set is a temporary that lives until the calling expression ends, long enough for
// the pointer kept in the inputs.
std::string write(const TempDir& dir, const Tavri::CubicArray<float>& dose,
                  const ImageSet& images = imageSet(),
                  const std::optional<std::string>& plan = PLAN_UID,
                  const Tavri::GridSize& size = Tavri::GridSize(2.0, 3.0, 2.5),
                  const std::string& description = " models: A") {
    DoseWriter::Inputs in = inputs(images, dose, dir.str());
    in.planSOPInstanceUID = plan;
    in.voxelSize = size;
    in.beamModelDescription = description;
    in.origin = {-9.5, -18.5, 1.25};
    return DoseWriter::writeDose(in);
}

// Returns all values of an element as one string, joined by backslashes as in the file. A missing
// element gives "<absent>", which keeps it apart from one that is present but empty and gives "".
std::string text(DcmItem& item, const DcmTagKey& tag) {
    OFString value;
    if (item.findAndGetOFStringArray(tag, value).bad())
        return "<absent>";
    return std::string(value.c_str(), value.length());
}

// ASSERT_TRUE needs a function that returns void, hence the file as an output parameter. A failure
// leaves this helper only, not the test that called it.
void load(DcmFileFormat& file, const std::string& path) {
    ASSERT_TRUE(file.loadFile(path.c_str()).good()) << path;
}

// The expected start of the dose comment. inputs() sets neither an uncertainty nor a calibration
// method, so both texts come from default-constructed objects. The beam model description follows
// without a separator, which is why the default one in write() begins with a space.
std::string comment() {
    return "MCuncertainty " + Tavri::toStdString(Tavri::UncertaintyContainer().toString()) +
           " Calibration " + Tavri::toStdString(Tavri::MCCalibrationMethod().methodAsString());
}

// Uses the writer's own rule, which has a table of accepted and refused texts in a test further
// down.
bool validUID(const std::string& uid) {
    return DoseWriter::isUID(uid);
}

// What the independent pydicom reader sees in `path`; `expected` adds the raw dose to compare.
boost::property_tree::ptree readIndependently(const std::string& path,
                                              const std::vector<std::string>& expected = {}) {
    std::vector<std::string> command = {"/usr/bin/python3", DOSVARA_RTDOSE_READER, path};
    command.insert(command.end(), expected.begin(), expected.end());
    const auto result = dosvara_test::runProcess(command, "", {}, 120);
    // ASSERT macros cannot be used in a function that returns a value. After a failed run the
    // parsing still goes on, and read_json throws if the output is not JSON, which ends the test.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    boost::property_tree::ptree json;
    std::istringstream in(result.out);
    boost::property_tree::read_json(in, json);
    return json;
}

// A property tree holds a JSON array as children with empty keys, so the values sit in `second`.
// They are stored as text, and get_value throws if one does not convert to T.
template <class T>
std::vector<T> values(const boost::property_tree::ptree& list) {
    std::vector<T> result;
    for (const auto& item : list)
        result.push_back(item.second.get_value<T>());
    return result;
}

}  // namespace

// Writes one dose with the defaults of write() and compares the reloaded header with fixed texts.
// Values that change from run to run, the UIDs and the creation time, are checked for their form
// and their agreement with each other.
TEST(DoseWriter, WritesTheHeaderOfTheImageSetAndTheRun) {
    TempDir dir;
    const std::string path = write(dir, ramp(4, 3, 5));
    DcmFileFormat file;
    load(file, path);
    DcmDataset& ds = *file.getDataset();
    const std::string sop = text(ds, DCM_SOPInstanceUID);
    EXPECT_EQ(path, dir.str() + "/RD." + sop + ".dcm");

    // The grid of 4 x 3 x 5 voxels becomes 4 columns, 3 rows and 5 frames. Pixel spacing names the
    // distance between rows first, so voxels of 2 mm in x and 3 mm in y give 3\2. The frame
    // offsets count from the first frame in steps of 2.5, up to 4 x 2.5 = 10. The largest dose of
    // the ramp is 1 + 3 + 20 + 400 = 424, and 424 / 65535 gives the scaling 6.469825e-03.
    const struct {
        DcmTagKey tag;
        std::string value;
    } cases[] = {
        {DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.481.2"},
        {DCM_Modality, "RTDOSE"},
        {DCM_PatientName, "Doe^Jane"},
        {DCM_PatientID, "PID-7"},
        {DCM_StudyInstanceUID, "1.2.3.4.5"},
        {DCM_ImagePositionPatient, "-9.500000\\-18.500000\\1.250000"},
        {DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0"},
        {DCM_FrameOfReferenceUID, FRAME_UID},
        {DCM_SamplesPerPixel, "1"},
        {DCM_PhotometricInterpretation, "MONOCHROME2"},
        {DCM_NumberOfFrames, "5"},
        {DCM_FrameIncrementPointer, "(3004,000c)"},
        {DCM_Rows, "3"},
        {DCM_Columns, "4"},
        {DCM_PixelSpacing, "3.000000\\2.000000"},
        {DCM_BitsAllocated, "16"},
        {DCM_BitsStored, "16"},
        {DCM_HighBit, "15"},
        {DCM_PixelRepresentation, "0"},
        {DCM_DoseUnits, "GY"},
        {DCM_DoseType, "PHYSICAL"},
        {DCM_DoseSummationType, "PLAN"},
        {DCM_GridFrameOffsetVector, "0.00\\2.50\\5.00\\7.50\\10.00"},
        {DCM_PatientBirthDate, "19800203"},
        {DCM_PatientSex, "M"},
        {DCM_StudyDate, "20261201"},
        {DCM_StudyTime, "101500"},
        {DCM_StudyID, "ST9"},
        {DCM_AccessionNumber, "ACC-5"},
        {DCM_Manufacturer, "Orvelant GmbH"},
        {DCM_ManufacturerModelName, "Dosvara_plancalc"},
        {DCM_SoftwareVersions, Tavri::DosvaraVersionRaw() + ", " + Tavri::libraryVersionString()},
        {DCM_ReferringPhysicianName, ""},
        {DCM_OperatorsName, ""},
        {DCM_SeriesNumber, ""},
        {DCM_SliceThickness, ""},
        {DCM_PositionReferenceIndicator, ""},
        {DCM_InstanceNumber, "1"},
        {DCM_DoseComment, comment() + " models: A"},
        {DCM_DoseGridScaling, "6.469825e-03"},
        // The CT had no character set: the default repertoire.
        {DCM_SpecificCharacterSet, "<absent>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(ds, c.tag), c.value) << DcmTag(c.tag).getTagName();

    // The UIDs are new for each file, so there is no fixed text to compare with. They must be well
    // formed and must differ from each other, and the instance UID must start with the writer's
    // root.
    const std::string series = text(ds, DCM_SeriesInstanceUID);
    EXPECT_TRUE(validUID(sop)) << sop;
    EXPECT_TRUE(validUID(series)) << series;
    EXPECT_NE(series, sop);
    EXPECT_EQ(sop.compare(0, std::string(DoseWriter::UID_ROOT).size(), DoseWriter::UID_ROOT), 0);

    // Taken at the time of writing, so only the form is checked: eight digits for the date and six
    // for the time, without separators or fractions.
    const std::string date = text(ds, DCM_InstanceCreationDate);
    const std::string time = text(ds, DCM_InstanceCreationTime);
    EXPECT_EQ(date.size(), 8u);
    EXPECT_EQ(time.size(), 6u);
    EXPECT_EQ(date.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(time.find_first_not_of("0123456789"), std::string::npos);

    // Points into the dataset, which keeps ownership of the item.
    DcmItem* plan = nullptr;
    ASSERT_TRUE(ds.findAndGetSequenceItem(DCM_ReferencedRTPlanSequence, plan, 0).good());
    EXPECT_EQ(text(*plan, DCM_ReferencedSOPClassUID), "1.2.840.10008.5.1.4.1.1.481.5");
    EXPECT_EQ(text(*plan, DCM_ReferencedSOPInstanceUID), PLAN_UID);

    // The file meta information repeats the class and instance UID of the dataset, and the two
    // places have to agree.
    DcmMetaInfo& meta = *file.getMetaInfo();
    EXPECT_EQ(text(meta, DCM_TransferSyntaxUID), UID_LittleEndianExplicitTransferSyntax);
    EXPECT_EQ(text(meta, DCM_MediaStorageSOPClassUID), "1.2.840.10008.5.1.4.1.1.481.2");
    EXPECT_EQ(text(meta, DCM_MediaStorageSOPInstanceUID), sop);
}

TEST(DoseWriter, StoresEveryVoxelScaledToTheLargestDose) {
    TempDir dir;
    const Tavri::CubicArray<float> dose = ramp(4, 3, 5);
    const std::string path = write(dir, dose);
    DcmFileFormat file;
    load(file, path);
    // Points into the pixel data held by `file` and is valid only as long as that is.
    const Uint16* words = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(file.getDataset()->findAndGetUint16Array(DCM_PixelData, words, &count).good());
    ASSERT_EQ(count, 60u);
    const double factor = 65535.0 / 424.0;  // the ramp's largest value: 1 + 3 + 20 + 400
    // Stored words run along x first, then y, then z. Voxel (1, 2, 3) has the dose 1 + 1 + 20 +
    // 300 = 322 and the index (3 * 3 + 2) * 4 + 1 = 45. Its scaled value is 322 * 65535 / 424 =
    // 49769.50, stored as 49769 because the fraction is cut off; rounding would give 49770.
    for (std::size_t z = 0; z < 5; ++z)
        for (std::size_t y = 0; y < 3; ++y)
            for (std::size_t x = 0; x < 4; ++x) {
                // The product for the largest dose can land slightly above 65535 in floating
                // point, and converting a value beyond the range of Uint16 is undefined, hence the
                // limit.
                const double v = dose(x, y, z) * factor;
                EXPECT_EQ(words[(z * 3 + y) * 4 + x], v >= 65535.0 ? 65535 : Uint16(v))
                    << x << "," << y << "," << z;
            }
}

// Hands the original floats to the Python reader, which compares them with the dose in the file.
// Then checks that both readers see the same header texts, so that an error shared by DCMTK's
// writing and reading does not go unnoticed.
TEST(DoseWriter, IndependentReaderSeesTheSameDoseAndHeader) {
    TempDir dir;
    const Tavri::CubicArray<float> dose = ramp(6, 4, 3);
    const std::string path = write(dir, dose);
    const std::string raw = dir.file("dose.f32");
    {
        // The inner block closes the stream, so the floats are on disk before the other process
        // opens them.
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(dose.begin()),
                  static_cast<std::streamsize>(dose.size() * sizeof(float)));
    }
    // The sizes are passed as width, height and depth, while the shape comes back with the frames
    // first: 3, 4, 6.
    const boost::property_tree::ptree json = readIndependently(path, {raw, "6", "4", "3"});

    EXPECT_EQ(json.get<std::string>("transferSyntax"), "1.2.840.10008.1.2.1");
    EXPECT_EQ(values<int>(json.get_child("shape")), (std::vector<int>{3, 4, 6}));
    const double scaling = json.get<double>("scaling");
    // Cutting off the fraction loses less than one stored step, and one step is worth `scaling` in
    // dose.
    EXPECT_LE(json.get<double>("maxDifference"), scaling);
    EXPECT_EQ(json.get<int>("maximumStored"), 65535);
    // DICOM requires the elements of a dataset in ascending order of their tags.
    EXPECT_TRUE(json.get<bool>("tagsAscending"));

    DcmFileFormat file;
    load(file, path);
    DcmDataset& ds = *file.getDataset();
    for (const char* keyword :
         {"SOPInstanceUID", "SeriesInstanceUID", "PatientName", "StudyInstanceUID",
          "FrameOfReferenceUID", "ImagePositionPatient", "PixelSpacing", "GridFrameOffsetVector",
          "DoseGridScaling", "DoseComment", "InstanceCreationDate", "InstanceCreationTime", "Rows",
          "Columns", "NumberOfFrames", "PatientSex", "OperatorsName"}) {
        // The lookup needs DCMTK's data dictionary; without it the assertion stops the test at the
        // first keyword.
        DcmTag tag;
        ASSERT_TRUE(DcmTag::findTagFromName(keyword, tag).good()) << keyword;
        EXPECT_EQ(json.get<std::string>(std::string("attributes.") + keyword),
                  text(ds, tag.getXTag()))
            << keyword;
    }
    // Counted because the loop would pass without a single check if the list were empty.
    int plans = 0;
    for (const auto& item : json.get_child("referencedPlans")) {
        EXPECT_EQ(values<std::string>(item.second),
                  (std::vector<std::string>{"1.2.840.10008.5.1.4.1.1.481.5", PLAN_UID}));
        ++plans;
    }
    EXPECT_EQ(plans, 1);
    EXPECT_EQ(json.get<std::string>("mediaStorageSOPClassUID"), "1.2.840.10008.5.1.4.1.1.481.2");
    EXPECT_EQ(json.get<std::string>("mediaStorageSOPInstanceUID"), text(ds, DCM_SOPInstanceUID));
}

// Runs small rows of three voxels through both readers to pin the scaling at its edges: no dose at
// all, negative and undefined values, and fractions.
TEST(DoseWriter, ScalesTheLargestDoseToTheFullWord) {
    // With a largest dose of 10 the factor is 6553.5, so 5 becomes 32767.5 and is stored as 32767.
    // A dose of zero everywhere stores full words, but with a scaling of 0 they still read back as
    // zero. A negative dose is stored as 0. NaN does not count towards the largest dose, which
    // stays 2 in that row, and is stored as 65535. With a largest dose of 65535 the scaling is 1,
    // so 0.9 and 1.5 show the truncation directly.
    const struct {
        const char* name;
        std::vector<float> dose;
        std::vector<Uint16> stored;
        const char* scaling;
    } cases[] = {
        {"ten and five Gy", {10.0f, 5.0f, 0.0f}, {65535, 32767, 0}, "1.525902e-04"},
        {"zero everywhere", {0.0f, 0.0f, 0.0f}, {65535, 65535, 65535}, "0.000000e+00"},
        {"negative below zero", {2.0f, -1.0f, 1.0f}, {65535, 0, 32767}, "3.051804e-05"},
        {"truncated, not rounded", {65535.0f, 0.9f, 1.5f}, {65535, 0, 1}, "1.000000e+00"},
        {"undefined at the top",
         {2.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f},
         {65535, 65535, 32767},
         "3.051804e-05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Tavri::CubicArray<float> dose(3, 1, 1, 0.0f);
        // In a grid of 3 x 1 x 1 the linear index is the x index.
        for (std::size_t n = 0; n < 3; ++n)
            dose[n] = c.dose[n];
        const std::string path = write(dir, dose);
        DcmFileFormat file;
        load(file, path);
        DcmDataset& ds = *file.getDataset();
        EXPECT_EQ(text(ds, DCM_DoseGridScaling), c.scaling);
        EXPECT_EQ(text(ds, DCM_NumberOfFrames), "1");
        EXPECT_EQ(text(ds, DCM_GridFrameOffsetVector), "0.00");
        const Uint16* words = nullptr;
        ASSERT_TRUE(ds.findAndGetUint16Array(DCM_PixelData, words).good());
        // The word count is not queried here; a grid of three voxels has three words.
        EXPECT_EQ(std::vector<Uint16>(words, words + 3), c.stored);

        // The same words and texts through the independent reader.
        const boost::property_tree::ptree json = readIndependently(path);
        EXPECT_EQ(values<Uint16>(json.get_child("stored")), c.stored);
        EXPECT_EQ(json.get<std::string>("attributes.DoseGridScaling"), c.scaling);
        EXPECT_EQ(json.get<std::string>("attributes.GridFrameOffsetVector"), "0.00");
        EXPECT_EQ(json.get<std::string>("attributes.NumberOfFrames"), "1");
    }
}

TEST(DoseWriter, FrameOffsetsStayExactOverManyFrames) {
    TempDir dir;
    DcmFileFormat file;
    load(file, write(dir, Tavri::CubicArray<float>(1, 1, 400, 1.0f), imageSet(), PLAN_UID,
                     Tavri::GridSize(1.0, 1.0, 1.1)));
    const std::string offsets = text(*file.getDataset(), DCM_GridFrameOffsetVector);
    char last[32];
    // The expected text is a single product, 399 * 1.1 = 438.90, free of the rounding that a
    // running sum over 400 frames would gather. The backslash in the format matches the separator
    // kept by the substr() below.
    std::snprintf(last, sizeof last, "\\%.2f", 399 * 1.1);
    EXPECT_EQ(offsets.substr(offsets.rfind('\\')), last);
}

TEST(DoseWriter, WritesAnEmptyPatientSexAsAnEmptyElement) {
    TempDir dir;
    DcmFileFormat file;
    load(file, write(dir, ramp(2, 2, 1), imageSet("")));
    // The element must be there without a value; if it were left out, text() would return
    // "<absent>".
    EXPECT_EQ(text(*file.getDataset(), DCM_PatientSex), "");
}

// The description alone has 120 characters, while the element's type LO allows 64. The text must
// come back whole, neither cut nor refused.
TEST(DoseWriter, KeepsADoseCommentLongerThanItsVR) {
    TempDir dir;
    const std::string description(120, 'm');
    DcmFileFormat file;
    load(file,
         write(dir, ramp(2, 2, 1), imageSet(), PLAN_UID, Tavri::GridSize(1, 1, 1), description));
    EXPECT_EQ(text(*file.getDataset(), DCM_DoseComment), comment() + description);
}

// The largest UID DICOM allows.
const std::string LONGEST_UID = "1.2.826.0.1.3680043.2.1125." + std::string(35, '7') + ".9";

// A plan that no DICOM RT Plan stands for (a CyberKnife export without one) is not referenced,
// whatever its name looks like; a DICOM plan is, by its SOP instance UID as read.
TEST(DoseWriter, ReferencesThePlanExactlyWhenADicomPlanStandsForIt) {
    // The root part has 27 characters, the sevens 35 and the ending 2, together 64. One more
    // character makes the overlong UID used in the tables.
    ASSERT_EQ(LONGEST_UID.size(), 64u);
    // What decides is whether a plan UID was given, not how it looks: the 65-character text and
    // PLAN-12 are referenced unchanged although neither is a valid UID.
    const struct {
        const char* name;
        std::optional<std::string> plan;
        std::string referenced;  // empty: no ReferencedRTPlanSequence
    } cases[] = {
        {"no DICOM plan", std::nullopt, ""},
        {"DICOM plan", PLAN_UID, PLAN_UID},
        {"DICOM plan of a 64-character UID", LONGEST_UID, LONGEST_UID},
        {"DICOM plan of a 65-character UID", LONGEST_UID + "1", LONGEST_UID + "1"},
        {"DICOM plan of no UID", std::string("PLAN-12"), "PLAN-12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DcmFileFormat file;
        load(file, write(dir, ramp(2, 2, 1), imageSet(), c.plan));
        DcmItem* plan = nullptr;
        const bool referenced =
            file.getDataset()->findAndGetSequenceItem(DCM_ReferencedRTPlanSequence, plan, 0).good();
        // Stops before `plan` is used if the sequence is present or missing against the
        // expectation; the pointer is still null when there is no such item.
        ASSERT_EQ(referenced, !c.referenced.empty());
        if (referenced) {
            EXPECT_EQ(text(*plan, DCM_ReferencedSOPClassUID), "1.2.840.10008.5.1.4.1.1.481.5");
            EXPECT_EQ(text(*plan, DCM_ReferencedSOPInstanceUID), c.referenced);
        }
    }
}

TEST(DoseWriter, AUIDIsAtMost64DigitsAndDotsInNonEmptyComponents) {
    // The refused texts break the rule in different ways: one character too many, nothing at all,
    // an empty component in the middle, at the start or at the end, and a letter or a blank. A
    // trailing blank is not trimmed. A single number without a dot is accepted.
    const struct {
        std::string text;
        bool uid;
    } cases[] = {
        {LONGEST_UID, true},   {LONGEST_UID + "1", false},
        {"1.2.3", true},       {"0", true},
        {"", false},           {"1..2", false},
        {".1.2", false},       {"1.2.", false},
        {"1.2a", false},       {"1.2.3 ", false},
        {"CK plan 12", false}, {"12", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DoseWriter::isUID(c.text), c.uid) << "'" << c.text << "'";
}

// The CT's study and frame are written as read, so that the dose links to its CT even where
// they are no valid UIDs.
TEST(DoseWriter, WritesTheStudyAndFrameOfTheCtExactlyAsRead) {
    const struct {
        const char* name;
        std::string study;
        std::string frame;
    } cases[] = {
        {"not UIDs", "STUDY-1", "FRAME-1"},
        {"empty", "", ""},
        {"64-character UIDs", LONGEST_UID, LONGEST_UID},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const ImageSet images = imageSet("M", c.study);
        const Tavri::CubicArray<float> dose = ramp(2, 2, 1);
        DoseWriter::Inputs in = inputs(images, dose, dir.str());
        // Replaces the frame that inputs() fills in; the study comes from the image set instead.
        in.frameOfReferenceUID = c.frame;
        const std::string path = DoseWriter::writeDose(in);
        DcmFileFormat file;
        load(file, path);
        // In the empty case the elements must still be present, because text() would report a
        // missing one as "<absent>".
        EXPECT_EQ(text(*file.getDataset(), DCM_StudyInstanceUID), c.study);
        EXPECT_EQ(text(*file.getDataset(), DCM_FrameOfReferenceUID), c.frame);
        const auto json = readIndependently(path);
        EXPECT_EQ(json.get<std::string>("attributes.StudyInstanceUID"), c.study);
        EXPECT_EQ(json.get<std::string>("attributes.FrameOfReferenceUID"), c.frame);
    }
}

TEST(DoseWriter, NamesAndPlacesTheFile) {
    TempDir dir;
    const Tavri::CubicArray<float> dose = ramp(2, 2, 1);
    const ImageSet images = imageSet();
    DoseWriter::Inputs in = inputs(images, dose, dir.str());
    // A name given here takes the place of the generated one, RD. followed by the instance UID.
    in.fileName = "dose.dcm";
    const std::string named = DoseWriter::writeDose(in);
    EXPECT_EQ(named, dir.str() + "/dose.dcm");
    EXPECT_TRUE(boost::filesystem::is_regular_file(named));

    // No directory: relative to the working directory.
    const boost::filesystem::path before = boost::filesystem::current_path();
    // The working directory belongs to the whole process, so it is changed for this one call and
    // put back before the checks. The returned path is relative, which is why the last check joins
    // it to the temporary directory.
    boost::filesystem::current_path(dir.path());
    const std::string relative = DoseWriter::writeDose(inputs(images, dose, ""));
    boost::filesystem::current_path(before);
    EXPECT_EQ(relative.compare(0, 3, "RD."), 0) << relative;
    EXPECT_TRUE(boost::filesystem::is_regular_file(dir.path() / relative));
}

// Goes through grids, doses and destinations that must end in DoseWriter::Error. For each case it
// compares the start of the message, and the end where one is given, and then makes sure that no
// partly written file remains.
TEST(DoseWriter, RefusesWhatItCannotWriteAndLeavesNoFile) {
    const float infinity = std::numeric_limits<float>::infinity();
    // 65536 is one more than the 16-bit Rows and Columns can hold, so either side alone is enough
    // for a refusal. The large files carry 300 * 300 * 2 = 180000 bytes of pixel data, the small
    // ones 8, which separates a failure during writing from one at closing. An empty `ending`
    // matches any message.
    const struct {
        const char* name;
        std::size_t width, height;
        float dose;
        std::string study;
        std::string frame;
        std::string directory;
        // "": room enough; "disk": a link to a file on a full disk; "limit": a file size limit;
        // "fifo": a FIFO at the file's name
        const char* fullDisk;
        std::string message;  // the start of it
        std::string ending = "";
    } cases[] = {
        {"too wide", 65536, 1, 1.0f, "1.2.3.4.5", FRAME_UID, "", "",
         "Dose grid of 65536 x 1 voxels exceeds"},
        {"too high", 1, 65536, 1.0f, "1.2.3.4.5", FRAME_UID, "", "",
         "Dose grid of 1 x 65536 voxels exceeds"},
        {"no voxel", 0, 2, 1.0f, "1.2.3.4.5", FRAME_UID, "", "", "Error creating dose pixel data."},
        {"infinite dose", 2, 2, infinity, "1.2.3.4.5", FRAME_UID, "", "",
         "Dose grid holds an infinite dose."},
        {"missing directory", 2, 2, 1.0f, "1.2.3.4.5", FRAME_UID, "/missing", "",
         "Error writing dose file "},
        // DCMTK sees the failed write of a large file itself; a small one fails only when it
        // is closed, which DCMTK does not check.
        {"full disk, large file", 300, 300, 1.0f, "1.2.3.4.5", FRAME_UID, "", "disk",
         "Error writing dose file "},
        {"full disk, small file", 2, 2, 1.0f, "1.2.3.4.5", FRAME_UID, "", "disk",
         "Error writing dose file ", "/full.dcm: the file was not written completely"},
        {"disk full at close", 2, 2, 1.0f, "1.2.3.4.5", FRAME_UID, "", "limit",
         "Error writing dose file ", "/full.dcm: the file was not written completely"},
        {"file size limit, large file", 300, 300, 1.0f, "1.2.3.4.5", FRAME_UID, "", "limit",
         "Error writing dose file "},
        {"a FIFO at the name", 2, 2, 1.0f, "1.2.3.4.5", FRAME_UID, "", "fifo",
         "Error writing dose file ", "/full.dcm: not a regular file; nothing was written to it"},
    };
    // Called once, ahead of the loop, since the answer holds for all full-disk cases.
    const bool mountable = enterPrivateMounts();
    bool skipped = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Holds the full disk outside `dir`, so that `dir` contains just the link and can be
        // checked for emptiness at the end.
        TempDir elsewhere;
        const ImageSet images = imageSet("M", c.study);
        // The link or FIFO has to exist before the writer runs, so these cases need a name known
        // in advance.
        const std::string fileName = *c.fullDisk ? "full.dcm" : "";
        const std::string at = c.fullDisk;
        // Declared after both directories and therefore destroyed before them.
        std::unique_ptr<FullDisk> fullDisk;
        if (at == "disk") {
            if (!mountable) {
                // Only noted here, because skipping at once would also drop the cases that follow.
                skipped = true;
                continue;
            }
            fullDisk = std::make_unique<FullDisk>(elsewhere.file("full"));
            fullDisk->linkAt(dir.file(fileName));
        }
        if (at == "fifo") {
            // Opening a FIFO for writing normally blocks until someone reads from it. No reader
            // exists here, so a writer that simply opened the name would hang the test.
            ASSERT_EQ(mkfifo(dir.file(fileName).c_str(), 0600), 0);
        }
        try {
            // Lives inside the try block, so unwinding destroys it before the handler runs and the
            // checks below work without the limit.
            std::unique_ptr<FileSizeLimit> limit;
            if (at == "limit")
                limit = std::make_unique<FileSizeLimit>(512);
            const Tavri::CubicArray<float> dose(c.width, c.height, 1, c.dose);
            DoseWriter::Inputs in = inputs(images, dose, dir.str() + c.directory);
            in.frameOfReferenceUID = c.frame;
            in.fileName = fileName;
            DoseWriter::writeDose(in);
            // Does not leave the test, so the checks and the removal below still run for this
            // case.
            ADD_FAILURE() << "no error";
        } catch (const DoseWriter::Error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.compare(0, c.message.size(), c.message), 0) << text;
            // The length is compared first: for a shorter text the unsigned subtraction would wrap
            // around and compare() would throw.
            EXPECT_TRUE(text.size() >= c.ending.size() &&
                        text.compare(text.size() - c.ending.size(), c.ending.size(), c.ending) == 0)
                << text;
        }
        // What was cut is gone; a link to it stays, and so does a FIFO.
        if (at == "disk") {
            // The file behind the link must be gone from the full disk while the link itself
            // stays. is_symlink() looks at the link and not at its target, so it holds for a
            // dangling link too. The link is then removed by hand to let the common emptiness
            // check work.
            EXPECT_EQ(fullDisk->files(), std::vector<std::string>());
            EXPECT_TRUE(boost::filesystem::is_symlink(dir.file(fileName)));
            boost::filesystem::remove(dir.file(fileName));
        }
        if (at == "fifo") {
            // Also shows that the FIFO was not replaced by a regular file of the same name.
            EXPECT_EQ(boost::filesystem::status(dir.file(fileName)).type(),
                      boost::filesystem::fifo_file);
            boost::filesystem::remove(dir.file(fileName));
        }
        EXPECT_TRUE(boost::filesystem::is_empty(dir.path()));
    }
    // The skip comes last, so the other cases have been checked even without the right to mount.
    if (skipped)
        GTEST_SKIP() << "the full-disk cases need a mount namespace of their own (run as root)";
}

TEST(DoseWriter, CopiesTheCharacterSetAndTextsOfTheCT) {
    dicomfixtures::CtSeries series;
    // The escapes are single Latin-1 bytes, as ISO_IR 100 needs, not UTF-8. A hex escape takes in
    // all hex digits that follow, and here the letters l and r end it.
    series.patient.patientName = "M\xfcller^J\xf6rg";
    TempDir ct;
    std::vector<std::string> files;
    for (std::size_t n = 0; n < series.slicePositions.size(); ++n) {
        std::unique_ptr<DcmFileFormat> slice = dicomfixtures::makeCtSlice(series, n);
        // Set in each slice, since the fixture's slices are made one by one and the reader gets
        // them all.
        ASSERT_TRUE(
            slice->getDataset()->putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100").good());
        files.push_back(ct.file("ct-" + std::to_string(n) + ".dcm"));
        ASSERT_TRUE(slice->saveFile(files.back().c_str(), EXS_LittleEndianExplicit).good());
    }
    std::unique_ptr<ImageSet> header;
    // Only the header is wanted, so the returned density grid is dropped. The header arrives
    // through the second argument and is checked before it is dereferenced.
    ImageSetReader::getDensityGrid(files, header);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->getSpecificCharacterSet(), "ISO_IR 100");

    TempDir dir;
    DcmFileFormat file;
    load(file, write(dir, ramp(2, 2, 1), *header));
    EXPECT_EQ(text(*file.getDataset(), DCM_SpecificCharacterSet), "ISO_IR 100");
    // The bytes must match exactly: a name converted to another encoding would no longer fit the
    // character set written beside it.
    EXPECT_EQ(text(*file.getDataset(), DCM_PatientName), "M\xfcller^J\xf6rg");
}

TEST(DoseWriter, PassesTheDicomValidators) {
    // The only complaint allowed is the length of a dose comment kept whole beyond the 64
    // characters of LO, with dciodvfy's closing line about it.
    const struct {
        // The long description adds 80 characters to the text of comment() and so exceeds the
        // limit by itself. It yields two errors, one for the element and one closing line.
        const char* name;
        std::string description;
        int errors;
    } cases[] = {{"short comment", " models: A", 0}, {"long comment", std::string(80, 'x'), 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = write(dir, ramp(5, 4, 3), imageSet(), PLAN_UID,
                                       Tavri::GridSize(2, 2, 2), c.description);
        const auto verify = dosvara_test::runProcess({DOSVARA_DCIODVFY, path}, "", {}, 120);
        // Both output streams are searched, so it does not matter which one the validator uses for
        // its messages. Lines that do not start with "Error", such as warnings, are passed over.
        std::istringstream lines(verify.out + verify.err);
        int errors = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.compare(0, 5, "Error") != 0)
                continue;
            ++errors;
            EXPECT_TRUE(line.find("LO Dose Comment") != std::string::npos ||
                        line ==
                            "Error - Dicom dataset contains invalid data values for Value "
                            "Representations")
                << line;
        }
        // The exact count matters: it also fails if the long comment was shortened and the
        // expected complaint is missing.
        EXPECT_EQ(errors, c.errors) << verify.out << verify.err;

        const auto test = dosvara_test::runProcess({DOSVARA_DCMFTEST, path}, "", {}, 60);
        EXPECT_EQ(test.exitStatus, 0) << test.out << test.err;
        // dcmftest starts its line with "yes:" for a file it recognises as DICOM.
        EXPECT_EQ(test.out.compare(0, 4, "yes:"), 0) << test.out;
    }
}
