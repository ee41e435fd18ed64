// The C++ readers against an independent reader (pydicom and numpy) on the same files: the
// fixture builder's and the real ones of a planning system. Both sides print the same lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientDICOM/SpatialRegistrationReader.h"
#include "DesktopClientDICOM/StructureSetReader.h"
#include "plancalc/frame/relativeElectronToMassDensity.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/CtSeriesWriter.h"
#include "tests/support/dicom/RegistrationWriter.h"
#include "tests/support/dicom/StructureSetWriter.h"

using namespace dicomfixtures;

namespace {

const std::string REAL = DOSVARA_RT_EXAMPLE_DIR;

// Nine significant digits are enough to tell any two different float values apart, while double
// results that differ only beyond the ninth digit print alike. One third becomes 0.333333333. The
// Python side has to format its numbers the same way, because the tests compare text and not
// values.
std::string num(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// Runs the reader script with the command and the file paths as arguments and returns its standard
// output split into lines. The command selects the kind of file: "ct", "rtss" or "reg".
std::vector<std::string> python(const std::string& command, const std::vector<std::string>& files) {
    std::vector<std::string> argv = {"/usr/bin/python3", DOSVARA_IMAGE_SIDE_READER, command};
    argv.insert(argv.end(), files.begin(), files.end());
    const dosvara_test::ProcessResult result = dosvara_test::runProcess(argv, "", {}, 120);
    // A failed run is recorded with the script's error output and the function still returns what
    // was printed. The fatal ASSERT form cannot be used in a function that returns a value.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream in(result.out);
    // getline drops the line ends, so a final newline in the output adds no empty last element
    // that would upset the comparison.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Reads the series once and turns the grid and the header values into lines. getDensityGrid
// returns the grid and fills the image set through its second argument, so the set may be used
// only after that call. The order of the lines is part of the comparison and has to change on the
// Python side as well when it changes here.
std::vector<std::string> ctLines(const std::vector<std::string>& files) {
    std::unique_ptr<ImageSet> set;
    const auto grid = ImageSetReader::getDensityGrid(files, set);
    std::vector<std::string> out;
    out.push_back("grid " + std::to_string(grid->nx) + " " + std::to_string(grid->ny) + " " +
                  std::to_string(grid->nz));
    // Slice positions and SOP instance UIDs are parallel lists: entry k of both belongs to the
    // same slice. Printing them together reveals a sort that moved one list without the other.
    for (std::size_t k = 0; k < set->getSlicePositions().size(); ++k)
        out.push_back("slice " + num(set->getSlicePositions()[k]) + " " +
                      set->getSOPInstanceUIDs()[k]);
    // The keywords are printed as part of the line, so they must match the spelling of the Python
    // side. The values are held by reference and need the set to stay alive until the loop has
    // run.
    const std::pair<const char*, const std::string&> fields[] = {
        {"PatientName", set->getPatientName()},
        {"PatientID", set->getPatientID()},
        {"PatientBirthDate", set->getPatientBirthDate()},
        {"PatientSex", set->getPatientSex()},
        {"StudyInstanceUID", set->getStudyInstanceUID()},
        {"SeriesInstanceUID", set->getSeriesInstanceUID()},
        {"PatientPosition", set->getPatientPositionText()},
        {"FrameOfReferenceUID", set->getFrameOfReferenceUID()},
        {"StudyDate", set->getStudyDate()},
        {"StudyTime", set->getStudyTime()},
        {"StudyID", set->getStudyID()},
        {"SeriesDate", set->getSeriesDate()},
        {"SeriesTime", set->getSeriesTime()},
        {"AccessionNumber", set->getAccessionNumber()},
        {"StudyDescription", set->getStudyDescription()},
        {"ConvolutionKernel", set->getConvolutionKernel()},
        {"ManufacturerModelName", set->getManufacturerModelName()},
        {"StationName", set->getStationName()}};
    for (const auto& [keyword, value] : fields)
        out.push_back(std::string("field ") + keyword + " " + value);
    out.push_back("codes " + std::to_string(set->getOrientation()) + " " +
                  std::to_string(set->getPatientPosition()));
    out.push_back("first " + num(set->getImagePosition()[0]) + " " +
                  num(set->getImagePosition()[1]) + " " + num(set->getImagePosition()[2]));
    out.push_back("spacing " + num(set->getPixelSpacing()[0]) + " " +
                  num(set->getPixelSpacing()[1]));
    // The plain sum finds wrong values but not voxels that changed places. The weights run from 1
    // to 1009 and then start again, so a swap of neighbours changes the second sum: values 2 and 5
    // at n = 0 and 1 give 2 + 10 = 12, swapped they give 5 + 4 = 9, while the plain sum stays 7.
    double total = 0.0, weighted = 0.0;
    for (std::size_t n = 0; n < grid->size(); ++n) {
        total += grid->values[n];
        weighted += static_cast<double>(grid->values[n]) * static_cast<double>(n % 1009 + 1);
    }
    out.push_back("sum " + num(total) + " " + num(weighted));
    const int nx = grid->nx, ny = grid->ny;
    // The four corners and the centre of each slice show where a flipped or transposed slice
    // differs, which the sums cannot. With nx = 13 and ny = 11 the centre is x = 6, y = 5. The
    // grid is indexed slice first, then row, then column.
    for (int k = 0; k < grid->nz; ++k)
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{
                 {0, 0}, {nx - 1, 0}, {0, ny - 1}, {nx - 1, ny - 1}, {nx / 2, ny / 2}})
            out.push_back("sample " + std::to_string(x) + " " + std::to_string(y) + " " +
                          std::to_string(k) + " " + num(grid->slices[k][y][x]));
    return out;
}

// Lists the header fields, then the referenced images, then each ROI followed by its contours, all
// in the order in which the reader returns them. A different ROI order therefore fails the
// comparison even when the contents agree.
std::vector<std::string> rtssLines(const std::string& file) {
    // Takes up what the reader logs, such as the notice about an erased ROI, for as long as this
    // function runs.
    const LogCapture quiet;
    const auto set = StructureSetReader::getStructureSet(file);
    std::vector<std::string> out = {"field PatientID " + set->getPatientID(),
                                    "field PatientName " + set->getPatientName(),
                                    "field StudyInstanceUID " + set->getStudyInstanceUID(),
                                    "field SOPInstanceUID " + set->getSOPInstanceUID(),
                                    "field FrameOfReferenceUID " + set->getFrameOfReferenceUID()};
    for (const std::string& uid : set->getReferencedSOPInstanceUIDs())
        out.push_back("image " + uid);
    for (const auto& roi : set->getRois()) {
        out.push_back("roi " + std::to_string(roi->getNumber()) + " " + num(roi->getDensity()) +
                      " " + roi->getName() + " " + std::to_string(roi->getContours().size()));
        // A contour is reduced to its plane, its number of points and its first point. Each
        // contour must therefore have at least one point when it gets here.
        for (const RoiContour& c : roi->getContours())
            out.push_back("contour " + num(c.z) + " " + std::to_string(c.points.size()) + " " +
                          num(c.points[0].first) + " " + num(c.points[0].second));
    }
    return out;
}

// Prints two lines per registration: the pair of frame of reference UIDs, from before to, and the
// sixteen matrix elements.
std::vector<std::string> regLines(const std::string& file) {
    std::vector<std::string> out;
    for (const auto& r : SpatialRegistrationReader::getRegistrations(file)) {
        out.push_back("registration " + r->getFromFrameOfReferenceUID() + " " +
                      r->getToFrameOfReferenceUID());
        std::string matrix = "matrix";
        // Walks the matrix row by row: i = 7 gives row 1, column 3, which is the y translation of
        // a homogeneous matrix.
        for (unsigned i = 0; i < 16; ++i)
            matrix += " " + num(r->getMatrix()(i / 4, i % 4));
        out.push_back(matrix);
    }
    return out;
}

// One variation of the CT series: the change is applied to the common series of the test before
// the files are written, and the name becomes the suffix of the test name, so it must be unique
// and consist of letters, digits or underscores.
struct CtCase {
    const char* name;
    std::function<void(CtSeries&)> change;
};

class IndependentCtTest : public ::testing::TestWithParam<CtCase> {};

}  // namespace

// Writes a small series, reads the same files with both readers and compares all lines. Unequal
// row and column counts make an exchange of the two axes visible in the grid line.
TEST_P(IndependentCtTest, CppReaderAgreesWithPydicom) {
    TempDir dir;
    CtSeries series;
    series.rows = 11;
    series.columns = 13;
    // The positions are unsorted, unevenly spaced and contain 3.0 twice, so both readers must
    // agree on the slice order and on the treatment of the duplicate.
    series.slicePositions = {3.0, -1.5, 0.0, 3.0, 7.25};
    // Applied after the common values are set, so a case can override any of them.
    GetParam().change(series);
    const std::vector<std::string> files = writeCtSeries(series, dir.str());
    EXPECT_EQ(ctLines(files), python("ct", files));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, IndependentCtTest,
    ::testing::Values(CtCase{"Int16Rescaled", [](CtSeries& s) { s.intercept = -1024; }},
                      CtCase{"Uint8", [](CtSeries& s) { s.pixelType = PixelType::Uint8; }},
                      CtCase{"Int8Slope",
                             [](CtSeries& s) {
                                 s.pixelType = PixelType::Int8;
                                 // With the DICOM rescale, slope times stored value plus
                                 // intercept, the signed 8-bit range -128 to 127 becomes -502 to
                                 // 518, which no longer fits the stored type.
                                 s.slope = 4;
                                 s.intercept = 10;
                             }},
                      CtCase{"Uint16", [](CtSeries& s) { s.pixelType = PixelType::Uint16; }},
                      CtCase{"Uint32", [](CtSeries& s) { s.pixelType = PixelType::Uint32; }},
                      CtCase{"Int32", [](CtSeries& s) { s.pixelType = PixelType::Int32; }},
                      CtCase{"Uint16Lut",
                             [](CtSeries& s) {
                                 s.pixelType = PixelType::Uint16;
                                 // Gives stored values from 0 to 39, a range wider than the table
                                 // on both sides.
                                 s.stored = [](int x, int y, int k) {
                                     return (x + 2 * y + 3 * k) % 40;
                                 };
                                 // Thirty entries starting at stored value 5 cover 5 to 34. Stored
                                 // value 7 takes entry 2, which is 100 + 74 = 174. By the DICOM
                                 // rule, values below 5 take the first entry, 100, and values
                                 // above 34 take the last, 1173.
                                 for (int i = 0; i < 30; ++i)
                                     s.modalityLut.push_back(
                                         static_cast<std::uint16_t>(100 + 37 * i));
                                 s.lutFirstMapped = 5;
                             }},
                      CtCase{"HFP",
                             [](CtSeries& s) {
                                 // The position name and the cosines change together, since they
                                 // describe the same pose. This pair and the two after it are
                                 // those of the codes 1, 2 and 3 of ImageSet.
                                 s.patientPosition = "HFP";
                                 s.orientation = {-1, 0, 0, 0, -1, 0};
                             }},
                      CtCase{"FFS",
                             [](CtSeries& s) {
                                 s.patientPosition = "FFS";
                                 s.orientation = {-1, 0, 0, 0, 1, 0};
                             }},
                      CtCase{"FFP",
                             [](CtSeries& s) {
                                 s.patientPosition = "FFP";
                                 s.orientation = {1, 0, 0, 0, -1, 0};
                             }},
                      CtCase{"RLE", [](CtSeries& s) { s.compression = Compression::RLE; }}),
    [](const ::testing::TestParamInfo<CtCase>& info) { return std::string(info.param.name); });

TEST(IndependentReaderTest, StructureSetFixtureAgreesWithPydicom) {
    TempDir dir;
    StructureSetSpec spec;
    // The ROI numbers 7, 3 and 5 are not in ascending order, and the density is given once as
    // relative electron density, once as relative mass density and once not at all. The third ROI
    // has no contours either.
    FixtureRoi body{7, "Body", {}, {{"REL_ELEC_DENSITY", "0.8"}}};
    body.contours = {squareContour(0, 0, 20, -2.5), squareContour(0, 0, 5, -2.5),
                     squareContour(0, 0, 18, 0.0)};
    FixtureRoi bolus{3, "Bolus", {squareContour(3, 4, 1.5, 0.0)}, {{"REL_MASS_DENSITY", "1.1"}}};
    FixtureRoi empty{5, "Empty", {}, {}};
    spec.rois = {body, bolus, empty};
    const std::string path = writeStructureSet(spec, dir.file("rs.dcm"));
    EXPECT_EQ(rtssLines(path), python("rtss", {path}));
}

TEST(IndependentReaderTest, RegistrationFixtureAgreesWithPydicom) {
    TempDir dir;
    RegistrationSpec spec;
    FixtureRegistrationItem second;
    // Rotations and translations do not commute, so chaining these three matrices in another order
    // would give a different result.
    second.matrices = {matrixText(translationMatrix(10, 20, -5)), matrixText(rotationZMatrix(15)),
                       matrixText(translationMatrix(-1, 0, 0.5))};
    spec.items[0].matrices = {matrixText(rotationZMatrix(-90))};
    spec.items.push_back(second);
    const std::string path = writeRegistration(spec, dir.file("reg.dcm"));
    EXPECT_EQ(regLines(path), python("reg", {path}));
}

TEST(IndependentReaderTest, RealCtSliceReadsAsOneSliceSeries) {
    const std::string file = REAL + "/ct.0.dcm";
    const std::vector<std::string> lines = ctLines({file});
    EXPECT_EQ(lines, python("ct", {file}));
    // The comparison above works on text and drops its image set, so the file is read again to
    // check single values.
    std::unique_ptr<ImageSet> set;
    const auto grid = ImageSetReader::getDensityGrid({file}, set);
    EXPECT_EQ(grid->nx, 512);
    EXPECT_EQ(grid->ny, 512);
    EXPECT_EQ(grid->nz, 1);
    EXPECT_EQ(set->getPatientPosition(), ImageSet::HFS);
    EXPECT_EQ(set->getOrientation(), ImageSet::ORIENTATION_HFS);
    // The image position must be that of the first slice, so its z equals the first slice position
    // exactly.
    EXPECT_EQ(set->getImagePosition()[2], set->getSlicePositions()[0]);
}

TEST(IndependentReaderTest, RealStructureSetReadsCompletely) {
    const std::string file = REAL + "/rtss.dcm";
    EXPECT_EQ(rtssLines(file), python("rtss", {file}));
    // Starts after the comparison, whose read had a capture of its own, so it holds just the
    // records of the following read.
    LogCapture log;
    const auto set = StructureSetReader::getStructureSet(file);
    // Ten ROIs; Areola has no contours and no density and is erased.
    EXPECT_EQ(log.records(),
              std::vector<std::string>{
                  "\t<Notification>Erased ROI Areola from structure set</Notification>"});
    // Fatal, because index 6 is used further down.
    ASSERT_EQ(set->getRois().size(), 9u);
    std::vector<std::string> names;
    std::size_t contours = 0;
    for (const auto& roi : set->getRois()) {
        names.push_back(roi->getName());
        contours += roi->getContours().size();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"BODY", "Borders", "Breast", "Heart", "Lt Lung",
                                               "Nodes", "Scar", "Tumor Bed", "Tumor Bed Block"}));
    // One addend for each of the nine remaining ROIs, 441 contours in total.
    EXPECT_EQ(contours, 141u + 2 + 48 + 33 + 165 + 4 + 6 + 18 + 24);
    // Index 6 is Scar in the list of names above. Its density is expected as the mass density
    // converted from a relative electron density of 0.6, narrowed to float as the ROI returns it.
    EXPECT_FLOAT_EQ(set->getRois()[6]->getDensity(),
                    static_cast<float>(relativeElectronToMassDensity(0.6)));
    EXPECT_EQ(set->getReferencedSOPInstanceUIDs().size(), 98u);
}
