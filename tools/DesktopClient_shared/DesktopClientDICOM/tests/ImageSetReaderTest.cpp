/*
 * Exercises ImageSetReader from files on disk to the density grid and the ImageSet it fills. Each
 * test writes a synthetic CT series into a temporary directory, sometimes damages or alters a
 * file, and reads the list back. Successful reads are compared voxel by voxel with values computed
 * from the same series description, and failures by code and complete message. Two kinds of
 * failure are kept apart: one met while reading a single file is wrapped in an error naming that
 * file, whereas one found across the series or in the lowest slice's header is thrown directly.
 */
#include "DesktopClientDICOM/ImageSetReader.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "DesktopClientDICOM/tests/DicomTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/CtSeriesWriter.h"
#include "tests/support/dicom/TagMutation.h"

using namespace dicomfixtures;
using Code = ImageSetReader::Code;

namespace {

// A wrapped failure contains this prefix twice, once from the outer error and once from the text
// of its cause.
const std::string PREFIX = "DICOM-RT-ImageSet input: : ";

// Keeps the two results of one read together, so a test can inspect the grid and the header data
// while both are owned in one place.
struct Read {
    std::unique_ptr<Grid3D<float>> grid;
    std::unique_ptr<ImageSet> imageSet;
};

Read read(const std::vector<std::string>& files) {
    Read r;
    // The grid is the return value, while the image set comes back through the second argument.
    r.grid = ImageSetReader::getDensityGrid(files, r.imageSet);
    return r;
}

// The grid holds slice k of the series (file number `file`) with the fixture's modality values.
void expectSlice(const Grid3D<float>& grid, int k, const CtSeries& series, int file) {
    // ASSERT leaves just this helper at the first wrong voxel; the calling test goes on with its
    // next slice, so one bad slice gives one message. The comparison is exact.
    for (int y = 0; y < series.rows; ++y)
        for (int x = 0; x < series.columns; ++x)
            ASSERT_EQ(grid.slices[k][y][x], modalityValue(series, storedValue(series, x, y, file)))
                << "x " << x << " y " << y << " slice " << k;
}

// Discards what a successful read would give, so callers check thrown before they look at the text
// or the codes.
Caught readFailure(const std::vector<std::string>& files) {
    return catchError<ImageSetReader::Error>([&] { read(files); });
}

}  // namespace

TEST(ImageSetReaderTest, ReadsSlicesInAscendingOrderWithTheLowestSlicesHeader) {
    TempDir dir;
    CtSeries series;
    // Files 0 to 3 lie at 5, -2.5, 2.5 and 0, so neither list order nor reversed list order is the
    // right answer. Ascending order takes files 1, 3, 2, 0.
    series.slicePositions = {5.0, -2.5, 2.5, 0.0};
    series.intercept = -1024;
    const std::vector<std::string> files = writeCtSeries(series, dir.str());
    const Read r = read(files);

    ASSERT_EQ(r.grid->nx, series.columns);
    ASSERT_EQ(r.grid->ny, series.rows);
    ASSERT_EQ(r.grid->nz, 4);
    // Entry k is the file that must end up as slice k. The same permutation is spelled out for the
    // instance UIDs below, which have to move together with the pixels.
    const int fileOfSlice[] = {1, 3, 2, 0};
    for (int k = 0; k < 4; ++k)
        expectSlice(*r.grid, k, series, fileOfSlice[k]);

    const ImageSet& s = *r.imageSet;
    EXPECT_EQ(s.getSlicePositions(), (std::vector<double>{-2.5, 0.0, 2.5, 5.0}));
    EXPECT_EQ(s.getSOPInstanceUIDs(),
              (std::vector<std::string>{series.sopInstanceUID(1), series.sopInstanceUID(3),
                                        series.sopInstanceUID(2), series.sopInstanceUID(0)}));
    // The third component is the position of the lowest slice, although that slice comes from the
    // second file in the list.
    EXPECT_EQ(s.getImagePosition(), (std::array<double, 3>{-10.0, -20.0, -2.5}));
    EXPECT_EQ(s.getPixelSpacing(), (std::array<double, 2>{0.5, 0.75}));
    // The texts are checked apart from the parsed numbers: they keep the backslash-separated form
    // of the DICOM attribute.
    EXPECT_EQ(s.getImagePositionPatientText(), "-10\\-20\\-2.5");
    EXPECT_EQ(s.getImageOrientationPatientText(), "1\\0\\0\\0\\1\\0");
    EXPECT_EQ(s.getPatientName(), series.patient.patientName);
    EXPECT_EQ(s.getPatientID(), series.patient.patientID);
    EXPECT_EQ(s.getPatientBirthDate(), series.patient.patientBirthDate);
    EXPECT_EQ(s.getPatientSex(), series.patient.patientSex);
    EXPECT_EQ(s.getStudyInstanceUID(), series.patient.studyInstanceUID);
    EXPECT_EQ(s.getSeriesInstanceUID(), series.seriesInstanceUID);
    EXPECT_EQ(s.getFrameOfReferenceUID(), series.patient.frameOfReferenceUID);
    EXPECT_EQ(s.getStudyDate(), series.patient.studyDate);
    EXPECT_EQ(s.getStudyTime(), series.patient.studyTime);
    EXPECT_EQ(s.getStudyID(), series.patient.studyID);
    EXPECT_EQ(s.getSeriesDate(), series.seriesDate);
    EXPECT_EQ(s.getSeriesTime(), series.seriesTime);
    EXPECT_EQ(s.getAccessionNumber(), series.patient.accessionNumber);
    EXPECT_EQ(s.getStudyDescription(), series.patient.studyDescription);
    EXPECT_EQ(s.getConvolutionKernel(), series.convolutionKernel);
    EXPECT_EQ(s.getManufacturerModelName(), series.manufacturerModelName);
    EXPECT_EQ(s.getStationName(), series.stationName);
    EXPECT_EQ(s.getPatientPositionText(), "HFS");
    // The position code stems from the PatientPosition text and the orientation code from the
    // direction vectors, so both are checked even though they agree here.
    EXPECT_EQ(s.getPatientPosition(), ImageSet::HFS);
    EXPECT_EQ(s.getOrientation(), ImageSet::ORIENTATION_HFS);
}

TEST(ImageSetReaderTest, AbsentOptionalAttributesGiveEmptyTexts) {
    TempDir dir;
    CtSeries series;
    std::unique_ptr<DcmFileFormat> slice = makeCtSlice(series, 0);
    // These attributes may be missing without failing the read. The header attributes that may not
    // are covered by RefusesAMissingHeaderAttributeOfTheLowestSlice.
    const TagMutation strip =
        combine("optional attributes removed",
                {removeAttribute("StudyDate"), removeAttribute("StudyTime"),
                 removeAttribute("StudyID"), removeAttribute("AccessionNumber"),
                 removeAttribute("StationName"), removeAttribute("ManufacturerModelName"),
                 removeAttribute("StudyDescription"), removeAttribute("ConvolutionKernel"),
                 removeAttribute("SeriesDate"), removeAttribute("SeriesTime"),
                 removeAttribute("PatientBirthDate"), removeAttribute("PatientSex")});
    const Read r = read({writeMutated(*slice, strip, dir.file("ct.dcm"))});
    const ImageSet& s = *r.imageSet;
    // Taking addresses works because the getters return references to strings, which must stay
    // alive as long as the image set does.
    for (const std::string* text :
         {&s.getStudyDate(), &s.getStudyTime(), &s.getStudyID(), &s.getAccessionNumber(),
          &s.getStationName(), &s.getManufacturerModelName(), &s.getStudyDescription(),
          &s.getConvolutionKernel(), &s.getSeriesDate(), &s.getSeriesTime(),
          &s.getPatientBirthDate(), &s.getPatientSex()})
        EXPECT_EQ(*text, "");
    // A single file is enough for a grid, whose depth is then one.
    EXPECT_EQ(r.grid->nz, 1);
    EXPECT_EQ(s.getImagePosition()[2], 0.0);
    EXPECT_EQ(s.getSlicePositions(), std::vector<double>{0.0});
}

TEST(ImageSetReaderTest, SlicesAtOnePositionStayInListOrderAndTheFirstGivesTheHeader) {
    TempDir dir;
    CtSeries first;
    // The combined list holds a0 at 2, a1 at 0, b0 at 0 and b1 at 4. Sorting must give a1, b0, a0,
    // b1: the tie at 0 keeps list order, which requires a stable sort.
    first.slicePositions = {2.0, 0.0};
    CtSeries second = first;
    // The read succeeds although the two halves carry different series UIDs, so slices need not
    // come from one series. Patient and frame of reference stay those of the copied series, since
    // differences there are refused.
    second.seriesInstanceUID = newUID();
    second.stationName = "SECOND";
    second.slicePositions = {0.0, 4.0};
    // Separate subdirectories keep the files of the two series apart.
    std::vector<std::string> files = writeCtSeries(first, dir.str() + "/a");
    const std::vector<std::string> more = writeCtSeries(second, dir.str() + "/b");
    files.insert(files.end(), more.begin(), more.end());
    const Read r = read(files);
    EXPECT_EQ(r.imageSet->getSlicePositions(), (std::vector<double>{0.0, 0.0, 2.0, 4.0}));
    EXPECT_EQ(r.imageSet->getSOPInstanceUIDs()[0], first.sopInstanceUID(1));
    EXPECT_EQ(r.imageSet->getSOPInstanceUIDs()[1], second.sopInstanceUID(0));
    // Both a1 and b0 are lowest, so the station name shows which of them supplied the header.
    EXPECT_EQ(r.imageSet->getStationName(), first.stationName);
}

// A case describes its modality transformation either by slope and intercept or by a lookup table;
// an empty table means that there is none. lutFirstMapped is the stored value that belongs to the
// first table entry.
struct PixelCase {
    const char* name;
    PixelType type;
    double slope;
    double intercept;
    std::vector<std::uint16_t> lut;
    int lutFirstMapped;
};

class ImageSetReaderPixelTest : public ::testing::TestWithParam<PixelCase> {};

// DicomImage hands back the smallest integer type that holds a slice's modality values;
// the ranges below reach each of the six.
TEST_P(ImageSetReaderPixelTest, CopiesTheModalityValuesOfEveryPixelType) {
    const PixelCase& c = GetParam();
    TempDir dir;
    CtSeries series;
    series.pixelType = c.type;
    series.slope = c.slope;
    series.intercept = c.intercept;
    series.modalityLut = c.lut;
    series.lutFirstMapped = c.lutFirstMapped;
    // A slice has 63 pixels, so 8-bit pixel data has an odd length and needs a padding byte to
    // reach the even length DICOM demands. The unequal sides also reveal swapped rows and columns.
    series.rows = 7;
    series.columns = 9;
    const Read r = read(writeCtSeries(series, dir.str()));
    // The default series has three slices in ascending order, so k serves as slice index and as
    // file number.
    for (int k = 0; k < 3; ++k)
        expectSlice(*r.grid, k, series, k);
}

// The transformed range, not the stored type, decides the type handed back. Uint8 with slope 2 and
// intercept -100 spans -100 to 410 and needs 16 signed bits; Uint16 less 1024 spans -1024 to 64511
// and needs 32. In the Uint8 table, stored 3 maps to 0 and 4 to 100; by the DICOM rule, values
// below 3 take the first entry and those above 7 the last, 400.
INSTANTIATE_TEST_SUITE_P(
    Types, ImageSetReaderPixelTest,
    ::testing::Values(PixelCase{"Uint8", PixelType::Uint8, 1, 0, {}, 0},
                      PixelCase{"Int8", PixelType::Int8, 1, 0, {}, 0},
                      PixelCase{"Uint16", PixelType::Uint16, 1, 0, {}, 0},
                      PixelCase{"Int16", PixelType::Int16, 1, 0, {}, 0},
                      PixelCase{"Uint32", PixelType::Uint32, 1, 0, {}, 0},
                      PixelCase{"Int32", PixelType::Int32, 1, 0, {}, 0},
                      PixelCase{"Uint16Rescaled", PixelType::Uint16, 1, -1024, {}, 0},
                      PixelCase{"Uint8Slope2", PixelType::Uint8, 2, -100, {}, 0},
                      PixelCase{"Int16Slope3", PixelType::Int16, 3, 100, {}, 0},
                      PixelCase{"Uint8Lut", PixelType::Uint8, 1, 0, {0, 100, 200, 300, 400}, 3},
                      PixelCase{"Uint16Lut", PixelType::Uint16, 1, 0, {1000, 900, 800}, 100}),
    [](const ::testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.name); });

// The codes are written as plain numbers, so renumbering the enums behind them makes these cases
// fail.
struct GeometryCase {
    const char* position;
    std::array<double, 6> orientation;
    int positionCode;
    int orientationCode;
};

class ImageSetReaderGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(ImageSetReaderGeometryTest, GivesThePositionAndOrientationCodes) {
    const GeometryCase& c = GetParam();
    TempDir dir;
    CtSeries series;
    series.patientPosition = c.position;
    series.orientation = c.orientation;
    const Read r = read(writeCtSeries(series, dir.str()));
    EXPECT_EQ(r.imageSet->getPatientPosition(), c.positionCode);
    EXPECT_EQ(r.imageSet->getOrientation(), c.orientationCode);
    // The text must come back as it was written, whatever the orientation vectors say.
    EXPECT_EQ(r.imageSet->getPatientPositionText(), c.position);
}

// The last row pairs FFS with the vectors of FFP and expects codes 2 and 3: the two are derived
// independently and a contradiction is not refused. The row with 0.9995 and 0.0316 is a unit
// vector tilted by about 1.8 degrees, still accepted as HFS.
INSTANTIATE_TEST_SUITE_P(Positions, ImageSetReaderGeometryTest,
                         ::testing::Values(GeometryCase{"HFS", {1, 0, 0, 0, 1, 0}, 0, 0},
                                           GeometryCase{"HFP", {-1, 0, 0, 0, -1, 0}, 1, 1},
                                           GeometryCase{"FFS", {-1, 0, 0, 0, 1, 0}, 2, 2},
                                           GeometryCase{"FFP", {1, 0, 0, 0, -1, 0}, 3, 3},
                                           GeometryCase{"HFS", {0.9995, 0.0316, 0, 0, 1, 0}, 0, 0},
                                           GeometryCase{"FFS", {1, 0, 0, 0, -1, 0}, 2, 3}),
                         [](const ::testing::TestParamInfo<GeometryCase>& info) {
                             // The index is needed for uniqueness: rows 0 and 4 are both HFS with
                             // orientation 0 and become HFSOrientation0_0 and HFSOrientation0_4.
                             return std::string(info.param.position) + "Orientation" +
                                    std::to_string(info.param.orientationCode) + "_" +
                                    std::to_string(info.index);
                         });

class ImageSetReaderCompressionTest : public ::testing::TestWithParam<Compression> {};

// Slices of more than 4096 bytes of pixels: the reader leaves values of that size in the file
// at first and reads them whole later (a deflated slice from its inflated copy).
TEST_P(ImageSetReaderCompressionTest, ReadsCompressedSeriesLikeUncompressedOnes) {
    TempDir dir;
    CtSeries series;
    series.compression = GetParam();
    // 64 * 48 pixels of two bytes make 6144 bytes before compression, above the 4096 bytes
    // mentioned above. With a smaller image the late reading of pixel data would go untested.
    series.rows = 64;
    series.columns = 48;
    series.intercept = -1024;
    series.pixelType = PixelType::Uint16;
    // The values climb from 0 to 40 * 47 + 90 * 63 + 700 * 2 = 8950, well inside Uint16. The term
    // with k makes the slices differ, so a mix-up between files is noticed.
    series.stored = [](int x, int y, int k) { return 40 * x + 90 * y + 700 * k; };
    const Read r = read(writeCtSeries(series, dir.str()));
    for (int k = 0; k < 3; ++k)
        expectSlice(*r.grid, k, series, k);
}

// All of these are lossless. A lossy codec could not be added here, because the voxels are
// compared exactly with the values before compression.
INSTANTIATE_TEST_SUITE_P(Codecs, ImageSetReaderCompressionTest,
                         ::testing::Values(Compression::RLE, Compression::JPEGLossless,
                                           Compression::JPEGLSLossless, Compression::Deflated));

TEST(ImageSetReaderTest, WarnsForEveryFileWhoseRescaleTypeIsNotHU) {
    struct Case {
        std::string rescaleType;
        std::size_t records;
    } cases[] = {{"", 0}, {"HU", 0}, {"hu", 0}, {"US", 3}};
    for (const Case& c : cases) {
        TempDir dir;
        CtSeries series;
        series.rescaleType = c.rescaleType;
        const std::vector<std::string> files = writeCtSeries(series, dir.str());
        // Created just before the read, after the files are written, so that the count covers the
        // records of the read.
        LogCapture log;
        read(files);
        ASSERT_EQ(log.records().size(), c.records) << c.rescaleType;
        if (c.records > 0) {
            // The first record names the first file, so warnings follow list order. The leading
            // tab and the markup belong to the expected text.
            EXPECT_EQ(log.records()[0],
                      "\t<Warning>DicomCT-file '" + files[0] +
                          "' has a rescaleType other than HU. Image calibration may be "
                          "wrong.</Warning>");
        }
    }
}

TEST(ImageSetReaderTest, EscapesThePathInTheWarning) {
    TempDir dir;
    CtSeries series;
    series.slicePositions = {0.0};
    series.rescaleType = "US";
    // The name contains the three characters that would break the markup around the warning; the
    // path has to appear with them replaced by numeric character references, 38 for the ampersand
    // and 60 and 62 for the angle brackets.
    const std::string path = writeCtSlice(series, 0, dir.file("a&b<c>.dcm"));
    LogCapture log;
    read({path});
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_NE(log.records()[0].find("a&#38;b&#60;c&#62;.dcm"), std::string::npos);
}

TEST(ImageSetReaderTest, RefusesAnEmptyFileList) {
    const Caught c = readFailure({});
    ASSERT_TRUE(c.thrown);
    // There is no file to blame, so the message has a single prefix and no wrapper around it.
    EXPECT_EQ(c.text, PREFIX + "Need at least one DicomCT-image to create a density grid.");
}

// One file of a good series damaged; the failure names the file in the wrapper and inside.
struct ImageDamageCase {
    // The name of the mutation also serves as the basis of the test name, so the cases carry no
    // name of their own.
    TagMutation mutation;
    // Code of the inner error, the cause; the outer one is FileFailed in each case.
    Code code;
    std::string message;  // after the inner prefix; "%" stands for the path
};

class ImageSetReaderDamageTest : public ::testing::TestWithParam<ImageDamageCase> {};

TEST_P(ImageSetReaderDamageTest, RefusesTheDamagedFileWithItsMessage) {
    const ImageDamageCase& c = GetParam();
    TempDir dir;
    CtSeries series;
    series.slicePositions = {0.0, 2.5};
    std::vector<std::string> files = writeCtSeries(series, dir.str());
    // The damaged slice is built anew and saved under another name, then takes the place of the
    // good file in the list. The first file stays readable, so the failure has to be attributed to
    // the second.
    files[1] = writeMutated(*makeCtSlice(series, 1), c.mutation, dir.file("damaged.dcm"));
    const Caught caught = readFailure(files);
    ASSERT_TRUE(caught.thrown) << caught.text;
    // The outer error tells which file failed and the nested one why. A caller that needs the
    // reason must look at the cause.
    EXPECT_EQ(codeOf<ImageSetReader::Error>(caught.error), Code::FileFailed);
    EXPECT_EQ(codeOf<ImageSetReader::Error>(caught.cause), c.code) << caught.text;
    std::string message = c.message;
    // One mark is replaced and the inserted path is not searched again, so a percent sign within
    // the path does no harm.
    const auto at = message.find('%');
    if (at != std::string::npos)
        message.replace(at, 1, files[1]);
    // The outer text embeds the complete text of the inner error, prefix included, which is why
    // the path and PREFIX occur twice.
    EXPECT_EQ(caught.text,
              PREFIX + "Error when reading image from '" + files[1] + "': " + PREFIX + message);
}

// Orientation is checked for length before direction. A y vector of length 1.002 is refused as no
// unit vector, while (0.998, 0.063) has length 0.99999 and fails just for lying too far from an
// axis. Unusable values count as missing: Rows stored as text, a non-numeric InstanceNumber, nan
// in a position. Rescale values that are not finite have a code of their own. Component numbers
// start at 1 for spacing and position but at 0 for orientation.
INSTANTIATE_TEST_SUITE_P(
    Mutations, ImageSetReaderDamageTest,
    ::testing::Values(
        ImageDamageCase{truncateFile(200), Code::FileNotReadable, "Could not read image file %"},
        ImageDamageCase{truncateFile(1000), Code::FileNotReadable, "Could not read image file %"},
        ImageDamageCase{removeAttribute("PixelData"), Code::MissingAttribute,
                        "Error reading mandatory Dicom-tag (PixelData) from '%'."},
        ImageDamageCase{removeAttribute("Rows"), Code::MissingAttribute,
                        "Error reading mandatory Dicom-tag (Rows) from '%'."},
        ImageDamageCase{removeAttribute("Columns"), Code::MissingAttribute,
                        "Error reading mandatory Dicom-tag (Columns) from '%'."},
        ImageDamageCase{removeAttribute("BitsAllocated"), Code::MissingAttribute,
                        "Error reading mandatory Dicom-tag (BitsAllocated) from '%'."},
        ImageDamageCase{setAttribute("Rows", "5"), Code::PixelDataLength,
                        "DICOM Image dimensions don't match the total number of pixels in '%'.  "},
        ImageDamageCase{setAttribute("BitsAllocated", "8"), Code::PixelDataLength,
                        "DICOM Image dimensions don't match the total number of pixels in '%'.  "},
        ImageDamageCase{retypeAttribute("Rows", EVR_LO, "4"), Code::MissingAttribute,
                        "Error reading mandatory Dicom-tag (Rows) from '%'."},
        ImageDamageCase{removeAttribute("SOPClassUID"), Code::MissingAttribute,
                        "Error reading mandatory Dicom-tag (SOPClassUID) from '%'."},
        ImageDamageCase{setAttribute("SOPClassUID", "1.2.840.10008.5.1.4.1.1.2.1"), Code::NotCT,
                        "DicomCT-file '%' does not have CT SOPClassUID."},
        ImageDamageCase{
            removeAttribute("ImageOrientationPatient"), Code::OrientationComponent,
            "Error reading mandatory Dicom-tag entry (ImageOrientationPatient) from '%': "
            "no entry with component index '0'."},
        ImageDamageCase{
            setAttribute("ImageOrientationPatient", "1\\0\\0\\0\\1"), Code::OrientationComponent,
            "Error reading mandatory Dicom-tag entry (ImageOrientationPatient) from '%': "
            "no entry with component index '5'."},
        ImageDamageCase{
            setAttribute("ImageOrientationPatient", "1\\0\\0\\0\\1.002\\0"),
            Code::OrientationNotUnitY,
            "Invalid ImageOrientationPatient '1\\0\\0\\0\\1.002\\0' in DicomCT-file '%'. "
            "Image Orientation unit vector in y-direction is not a unit vector"},
        ImageDamageCase{setAttribute("ImageOrientationPatient", "1.5\\0\\0\\0\\1\\0"),
                        Code::OrientationNotUnitX,
                        "Invalid ImageOrientationPatient '1.5\\0\\0\\0\\1\\0' in DicomCT-file '%'. "
                        "Image Orientation unit vector in x-direction is not a unit vector"},
        ImageDamageCase{
            setAttribute("ImageOrientationPatient", "0.998\\0.063\\0\\0\\1\\0"),
            Code::OrientationNotAxisAligned,
            "Invalid ImageOrientationPatient '0.998\\0.063\\0\\0\\1\\0' in DicomCT-file "
            "'%'. Valid orientations correspond to: HFS, HFP, FFS, FFP"},
        ImageDamageCase{setAttribute("ImageOrientationPatient", "0\\1\\0\\1\\0\\0"),
                        Code::OrientationNotAxisAligned,
                        "Invalid ImageOrientationPatient '0\\1\\0\\1\\0\\0' in DicomCT-file '%'. "
                        "Valid orientations correspond to: HFS, HFP, FFS, FFP"},
        ImageDamageCase{removeAttribute("SOPInstanceUID"), Code::MissingAttribute,
                        "Error reading mandatory Dicom-tag (SOPInstanceUID) from '%'."},
        ImageDamageCase{removeAttribute("PixelSpacing"), Code::MissingAttribute,
                        "Error reading mandatory Dicom-tag entry (PixelSpacing/1) from '%'."},
        ImageDamageCase{setAttribute("PixelSpacing", "0.75"), Code::MissingAttribute,
                        "Error reading mandatory Dicom-tag entry (PixelSpacing/2) from '%'."},
        ImageDamageCase{
            removeAttribute("ImagePositionPatient"), Code::MissingAttribute,
            "Error reading mandatory Dicom-tag entry (ImagePositionPatient/1) from '%'."},
        ImageDamageCase{
            setAttribute("ImagePositionPatient", "1\\2"), Code::MissingAttribute,
            "Error reading mandatory Dicom-tag entry (ImagePositionPatient/3) from '%'."},
        ImageDamageCase{
            setAttribute("ImagePositionPatient", "-10\\nan\\2.5"), Code::MissingAttribute,
            "Error reading mandatory Dicom-tag entry (ImagePositionPatient/2) from '%'."},
        ImageDamageCase{setAttribute("RescaleSlope", "NaN"), Code::ModalityValue,
                        "Invalid RescaleSlope 'NaN' in DicomCT-file '%'."},
        ImageDamageCase{setAttribute("RescaleSlope", "inf"), Code::ModalityValue,
                        "Invalid RescaleSlope 'inf' in DicomCT-file '%'."},
        ImageDamageCase{setAttribute("RescaleIntercept", "-Infinity"), Code::ModalityValue,
                        "Invalid RescaleIntercept '-Infinity' in DicomCT-file '%'."},
        ImageDamageCase{setAttribute("RescaleIntercept", "nan"), Code::ModalityValue,
                        "Invalid RescaleIntercept 'nan' in DicomCT-file '%'."},
        ImageDamageCase{removeAttribute("InstanceNumber"), Code::MissingAttribute,
                        "Error reading mandatory Dicom-tag (InstanceNumber) from '%'."},
        ImageDamageCase{setAttribute("InstanceNumber", "x"), Code::MissingAttribute,
                        "Error reading mandatory Dicom-tag (InstanceNumber) from '%'."}),
    [](const ::testing::TestParamInfo<ImageDamageCase>& info) {
        std::string name;
        // Test names may hold just letters, digits and underscores, so other characters of the
        // mutation's name are replaced. The cast matters because isalnum is undefined for negative
        // char values.
        for (const char ch : info.param.mutation.name)
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        // Several cases damage the same attribute, so the index keeps their names distinct.
        return name + "_" + std::to_string(info.index);
    });

// Failures of the series as a whole, found after every file was read.
struct SeriesCase {
    const char* name;
    std::function<void(CtSeries&)> change;  // applied to the series of the second file
    Code code;
    std::string message;  // "%0" the lowest file, "%1" the other
};

class ImageSetReaderSeriesTest : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(ImageSetReaderSeriesTest, RefusesSlicesOffTheLowestSlicesGrid) {
    const SeriesCase& c = GetParam();
    TempDir dir;
    CtSeries series;
    series.slicePositions = {0.0};
    // Copying first makes the two series agree in patient, frame of reference and geometry, so the
    // change applied below is the sole reason for a refusal.
    CtSeries other = series;
    other.slicePositions = {2.5};
    // Runs after the position is set to 2.5, so a case can override it and move the second file
    // below the first.
    c.change(other);
    const std::vector<std::string> files = {writeCtSlice(series, 0, dir.file("a.dcm")),
                                            writeCtSlice(other, 0, dir.file("b.dcm"))};
    const Caught caught = readFailure(files);
    ASSERT_TRUE(caught.thrown) << caught.text;
    // The code sits on the error itself and not on a cause: both files were readable and no
    // per-file wrapper is involved.
    EXPECT_EQ(codeOf<ImageSetReader::Error>(caught.error), c.code);
    std::string message = c.message;
    // A message may name both files, so each mark is looked up separately and skipped when it does
    // not occur.
    for (const auto& [mark, path] : {std::pair<std::string, std::string>{"%0", files[0]},
                                     std::pair<std::string, std::string>{"%1", files[1]}}) {
        const auto at = message.find(mark);
        if (at != std::string::npos)
            message.replace(at, 2, path);
    }
    EXPECT_EQ(caught.text, PREFIX + message);
}

// The x offset of 0.0011 lies just beyond the tolerance;
// AcceptsSmallOffsetsAndReadsOnlyTheLowestPatientPosition shows 0.001 passing. Widening or
// narrowing that limit breaks one of the two tests. Patient and frame of reference must agree
// across files, and the order of the names in a message shows that the other slices are measured
// against the lowest one.
INSTANTIATE_TEST_SUITE_P(
    Series, ImageSetReaderSeriesTest,
    ::testing::Values(
        SeriesCase{"OtherRows", [](CtSeries& s) { s.rows = 6; }, Code::DifferentDimensions,
                   "'%1' has different dimensions than '%0'."},
        SeriesCase{"OtherColumns", [](CtSeries& s) { s.columns = 6; }, Code::DifferentDimensions,
                   "'%1' has different dimensions than '%0'."},
        SeriesCase{"OffsetX", [](CtSeries& s) { s.x += 0.0011; }, Code::Offset,
                   "'%1' is offset in the x or y direction from '%0'."},
        SeriesCase{"OffsetY", [](CtSeries& s) { s.y -= 0.5; }, Code::Offset,
                   "'%1' is offset in the x or y direction from '%0'."},
        SeriesCase{"OtherOrientation", [](CtSeries& s) { s.orientation = {-1, 0, 0, 0, 1, 0}; },
                   Code::DifferentOrientation,
                   "'%1' has a different ImageOrientationPatient than '%0'."},
        SeriesCase{"OtherRowSpacing", [](CtSeries& s) { s.rowSpacing = 0.8; },
                   Code::DifferentPixelSpacing, "'%1' has a different PixelSpacing than '%0'."},
        SeriesCase{"OtherColumnSpacing", [](CtSeries& s) { s.columnSpacing = 0.6; },
                   Code::DifferentPixelSpacing, "'%1' has a different PixelSpacing than '%0'."},
        SeriesCase{"OtherPatient", [](CtSeries& s) { s.patient.patientID = "OTHER-ID"; },
                   Code::DifferentPatient, "'%1' has a different PatientID than '%0'."},
        SeriesCase{
            "OtherFrameOfReference", [](CtSeries& s) { s.patient.frameOfReferenceUID = newUID(); },
            Code::DifferentFrameOfReference, "'%1' has a different FrameOfReferenceUID than '%0'."},
        SeriesCase{"LowestSliceHFDR",
                   [](CtSeries& s) {
                       // Puts this file below the one at 0, so its header is the one whose patient
                       // position is interpreted. At 2.5 the same value would go unnoticed.
                       s.slicePositions = {-2.5};
                       s.patientPosition = "HFDR";
                   },
                   Code::InvalidPatientPosition,
                   "Invalid PatientPosition 'HFDR' in DicomCT-file '%1. Valid values: HFS, FFS, "
                   "HFP, FFP"}),
    [](const ::testing::TestParamInfo<SeriesCase>& info) { return std::string(info.param.name); });

TEST(ImageSetReaderTest, AcceptsSmallOffsetsAndReadsOnlyTheLowestPatientPosition) {
    TempDir dir;
    CtSeries series;
    series.slicePositions = {0.0};
    CtSeries other = series;
    other.slicePositions = {2.5};
    // Both shifts are within the tolerance, one in each direction, so the comparison must work on
    // the magnitude of the difference.
    other.x += 0.001;
    other.y -= 0.0009;
    // HFDR is not a valid position, yet the read succeeds because this slice is not the lowest.
    other.patientPosition = "HFDR";
    const Read r = read(
        {writeCtSlice(series, 0, dir.file("a.dcm")), writeCtSlice(other, 0, dir.file("b.dcm"))});
    EXPECT_EQ(r.grid->nz, 2);
    EXPECT_EQ(r.imageSet->getPatientPositionText(), "HFS");
}

TEST(ImageSetReaderTest, RefusesAMissingHeaderAttributeOfTheLowestSlice) {
    // These are read from the lowest slice when the image set is filled, after the files
    // themselves have been accepted. The message therefore lacks the wrapper that per-file
    // failures have.
    const char* keywords[] = {"PatientName",       "PatientID",       "StudyInstanceUID",
                              "SeriesInstanceUID", "PatientPosition", "FrameOfReferenceUID"};
    for (const char* keyword : keywords) {
        // A new directory for each keyword allows the same file name to be used again.
        TempDir dir;
        CtSeries series;
        series.slicePositions = {0.0};
        const std::string path =
            writeMutated(*makeCtSlice(series, 0), removeAttribute(keyword), dir.file("ct.dcm"));
        const Caught caught = readFailure({path});
        ASSERT_TRUE(caught.thrown) << keyword;
        EXPECT_EQ(caught.text, PREFIX + "Error reading mandatory Dicom-tag (" + keyword +
                                   ") from '" + path + "'.");
    }
}

// A palette colour image holds one sample per pixel, so its length passes the pixel check.
TEST(ImageSetReaderTest, RefusesAColourImage) {
    TempDir dir;
    CtSeries series;
    series.slicePositions = {0.0};
    // One byte per pixel matches the 256 entries of the palettes below, so each stored value has
    // an entry.
    series.pixelType = PixelType::Uint8;
    const TagMutation palette{"palette colour", [](DcmDataset& d) {
                                  d.putAndInsertString(DCM_PhotometricInterpretation,
                                                       "PALETTE COLOR");
                                  // Number of entries, first stored value mapped, and bits per
                                  // entry: 256 entries from 0 upwards with 16 bits each.
                                  const Uint16 descriptor[3] = {256, 0, 16};
                                  // All three tables hold the same constant, so each pixel would
                                  // come out grey. The refusal must rest on the photometric
                                  // interpretation and not on the colours found.
                                  const std::vector<Uint16> table(256, 1000);
                                  for (const auto& [descriptorTag, dataTag] :
                                       {std::pair{DCM_RedPaletteColorLookupTableDescriptor,
                                                  DCM_RedPaletteColorLookupTableData},
                                        std::pair{DCM_GreenPaletteColorLookupTableDescriptor,
                                                  DCM_GreenPaletteColorLookupTableData},
                                        std::pair{DCM_BluePaletteColorLookupTableDescriptor,
                                                  DCM_BluePaletteColorLookupTableData}}) {
                                      d.putAndInsertUint16Array(descriptorTag, descriptor, 3);
                                      d.putAndInsertUint16Array(dataTag, table.data(), 256);
                                  }
                              }};
    const std::string path = writeMutated(*makeCtSlice(series, 0), palette, dir.file("pal.dcm"));
    const Caught caught = readFailure({path});
    ASSERT_TRUE(caught.thrown);
    EXPECT_EQ(codeOf<ImageSetReader::Error>(caught.cause), Code::NotMonochrome) << caught.text;
    // The text of the cause is compared alone, so it has one prefix and no wrapper.
    EXPECT_EQ(textOf<ImageSetReader::Error>(caught.cause),
              PREFIX + "DicomCT-file '" + path + "' is not a monochrome image.");
}

TEST(ImageSetReaderTest, RefusesACompressedFileThatAnnouncesAHugeImage) {
    TempDir dir;
    CtSeries series;
    series.slicePositions = {0.0};
    series.compression = Compression::RLE;
    const std::string good = writeCtSlice(series, 0, dir.file("good.dcm"));
    DcmFileFormat file;
    // The compressed file is loaded back so that the header can be altered while the small
    // compressed pixel data stays as it is.
    ASSERT_TRUE(file.loadFile(good.c_str()).good());
    // The header now claims 65535 * 65535 = 4294836225 pixels, just under 2^32, so at two bytes
    // per pixel the size no longer fits 32 bits. Compressed data has no fixed length to compare
    // with the dimensions, which is why the announced size needs its own limit.
    const std::string path = writeMutated(
        file, combine("huge", {setAttribute("Rows", "65535"), setAttribute("Columns", "65535")}),
        dir.file("huge.dcm"), EXS_RLELossless);
    const Caught caught = readFailure({path});
    ASSERT_TRUE(caught.thrown) << caught.text;
    EXPECT_EQ(codeOf<ImageSetReader::Error>(caught.cause), Code::PixelDataTooLarge);
}

// Files are read side by side, but the outcome is that of a read in list order.
TEST(ImageSetReaderTest, ReportsTheFirstFailingFileAndOnlyTheRecordsBeforeIt) {
    TempDir dir;
    CtSeries series;
    series.rescaleType = "US";
    series.slicePositions.clear();
    // Twelve slices at 0 to 11 in list order leave good files before, between and after the two
    // bad ones.
    for (int k = 0; k < 12; ++k)
        series.slicePositions.push_back(k);
    std::vector<std::string> files = writeCtSeries(series, dir.str());
    // File 9 is damaged too, so a parallel read may meet its failure first; the error of file 5
    // must still win.
    files[5] = writeMutated(*makeCtSlice(series, 5), removeAttribute("Rows"), dir.file("bad5.dcm"));
    files[9] =
        writeMutated(*makeCtSlice(series, 9), removeAttribute("SOPClassUID"), dir.file("bad9.dcm"));
    // Repeated because the order in which files finish can vary from run to run, and a dependence
    // on it might not show in a single round.
    for (int round = 0; round < 5; ++round) {
        LogCapture log;
        const Caught caught = readFailure(files);
        ASSERT_TRUE(caught.thrown);
        // Both damaged files fail with this code, so it cannot tell them apart; the path in the
        // text below does.
        EXPECT_EQ(codeOf<ImageSetReader::Error>(caught.cause), Code::MissingAttribute);
        EXPECT_NE(caught.text.find("Error when reading image from '" + files[5] + "'"),
                  std::string::npos);
        // Files 0 to 4 warn; file 5 fails at its pixel data, before its units are checked.
        ASSERT_EQ(log.records().size(), 5u);
        // The last record belongs to file 4, the final one before the failure.
        EXPECT_NE(log.records()[4].find(files[4]), std::string::npos);
    }
}
