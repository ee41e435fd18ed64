/*
 * Checks StructureSetReader end to end: a spec is written out as a DICOM RT structure set in a
 * temporary directory, read back, and the result compared with the spec. For refusals, one good
 * file is damaged by a tag mutation, and the exception's class, innermost code and full text are
 * compared. goodSpec() is the shared starting point, and the mutation paths address its ROIs and
 * contours by position, so its order is part of many expectations. readFailure() turns a throwing
 * read into a value the tests can inspect. Two further suites repeat reads under different
 * processor counts, since neither the result nor the reported fault may depend on them.
 */
#include "DesktopClientDICOM/StructureSetReader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "DesktopClientDICOM/tests/DicomTestSupport.h"
#include "DesktopClientResampler/thread_split.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/CtSeriesWriter.h"
#include "tests/support/dicom/StructureSetWriter.h"
#include "tests/support/dicom/TagMutation.h"

using namespace dicomfixtures;
using Code = StructureSetReader::Code;
using QuietCode = StructureSetReader::QuietCode;

namespace {

// Leads the reader's message in the expected texts below. The doubled colon belongs to the text:
// messages are compared whole, so a single changed character here fails the damage cases.
const std::string PREFIX = "DICOM-RT-StructureSet input: : ";

// Body with a hole on slice 0 and two islands on slice 2.5; a lung with a density; a marker.
StructureSetSpec goodSpec() {
    // The sequence indices in the mutations follow this construction order: item 0 is Body (number
    // 5), item 1 is Lung (number 2), item 2 is Marker (number 9). Reordering or inserting ROIs
    // shifts what "ROIContourSequence[0]" and the like point at, along with the expected names and
    // indices in the messages.
    StructureSetSpec spec;
    FixtureRoi body{5, "Body", {}, {}};
    // Contours 0 and 1 lie at z = 0 and contours 2 and 3 at z = 2.5. The tests rely on these
    // positions, for instance ContourSequence[3] is the last Body contour and contour 1 is the
    // small square of half-width 3.
    body.contours = {squareContour(0, 0, 10, 0.0), squareContour(0, 0, 3, 0.0),
                     squareContour(-5, 0, 2, 2.5), squareContour(5, 0, 2, 2.5)};
    // The one ROI with a physical property, so the mutations of a density value address
    // RTROIObservationsSequence[1].ROIPhysicalPropertiesSequence[0].
    FixtureRoi lung{2, "Lung", {squareContour(1, 1, 2, 0.0)}, {{"REL_MASS_DENSITY", "0.3"}}};
    FixtureRoi marker{9, "Marker", {}, {}};
    FixtureContour point;
    // A second geometric type beside the squares, with a single point, so that closing a contour
    // is also tried where the first and last point are the same one.
    point.type = "POINT";
    point.points = {{1.5, -2.5, 2.5}};
    marker.contours = {point};
    // The numbers run 5, 2, 9 here, deliberately not ascending: only then can a test tell sorting
    // by number from keeping the file's order.
    spec.rois = {body, lung, marker};
    return spec;
}

// Reads the path and returns what was thrown as a Caught, dropping the set itself. If nothing is
// thrown the test goes on, so callers check either the thrown flag or a code, which a successful
// read cannot supply.
Caught readFailure(const std::string& path) {
    return catchError<std::exception>([&] { StructureSetReader::getStructureSet(path); });
}

}  // namespace

// Reads the undamaged file and follows each part of the spec into the result: patient and UID
// fields, ROIs reordered by number, densities, and contours closed by repeating their first point.
// The spec, not literals, supplies the expected header values, so the fixtures' defaults may
// change freely.
TEST(StructureSetReaderTest, ReadsRoisInNumberOrderWithClosedContours) {
    TempDir dir;
    const StructureSetSpec spec = goodSpec();
    const std::string path = writeStructureSet(spec, dir.file("rs.dcm"));
    // Has to exist before the read to see its messages; the undamaged file must produce none.
    LogCapture log;
    const auto set = StructureSetReader::getStructureSet(path);
    EXPECT_TRUE(log.records().empty());
    EXPECT_EQ(set->getPatientID(), spec.patient.patientID);
    EXPECT_EQ(set->getPatientName(), spec.patient.patientName);
    EXPECT_EQ(set->getStudyInstanceUID(), spec.patient.studyInstanceUID);
    EXPECT_EQ(set->getSOPInstanceUID(), spec.sopInstanceUID);
    EXPECT_EQ(set->getFrameOfReferenceUID(), spec.patient.frameOfReferenceUID);
    EXPECT_EQ(set->getReferencedSOPInstanceUIDs(), spec.referencedImageUIDs);

    const auto& rois = set->getRois();
    ASSERT_EQ(rois.size(), 3u);
    // The spec's order 5, 2, 9 comes back as 2, 5, 9, hence Lung, Body, Marker. Indices into
    // getRois() therefore differ from indices into spec.rois: Body is 0 in the spec but 1 here.
    EXPECT_EQ(rois[0]->getName(), "Lung");
    EXPECT_EQ(rois[0]->getNumber(), 2);
    EXPECT_FLOAT_EQ(rois[0]->getDensity(), 0.3f);
    EXPECT_EQ(rois[1]->getName(), "Body");
    // Body has no physical properties; -1 is the value that stands for no density, which keeps it
    // distinct from a real density of 0.
    EXPECT_EQ(rois[1]->getDensity(), -1.0f);
    EXPECT_EQ(rois[2]->getName(), "Marker");
    for (const auto& roi : rois)
        EXPECT_FALSE(roi->hasPriority());

    // Sorting applies to the ROIs only. Body's four contours keep the order in which they were
    // written, so index 2 is the first one at z = 2.5.
    const std::vector<RoiContour>& body = rois[1]->getContours();
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(body[0].z, 0.0);
    EXPECT_EQ(body[2].z, 2.5);
    // Contour 1 is the square centred on (0, 0) with half-width 3. Its four corners run from (-3,
    // -3) to the opposite (3, 3) at index 2, and a fifth point repeats the first to close it.
    ASSERT_EQ(body[1].points.size(), 5u);
    EXPECT_EQ(body[1].points.front(), (std::pair<double, double>{-3, -3}));
    EXPECT_EQ(body[1].points[2], (std::pair<double, double>{3, 3}));
    EXPECT_EQ(body[1].points.back(), body[1].points.front());
    const std::vector<RoiContour>& marker = rois[2]->getContours();
    ASSERT_EQ(marker.size(), 1u);
    // Closing has no exception for a single point: the marker's one point comes back twice. Code
    // that uses the contours can rely on the last point equalling the first here too.
    EXPECT_EQ(marker[0].points, (std::vector<std::pair<double, double>>{{1.5, -2.5}, {1.5, -2.5}}));
}

TEST(StructureSetReaderTest, ReadsDensitiesFromThePhysicalProperties) {
    const struct {
        std::vector<std::pair<std::string, std::string>> properties;
        float density;
    } cases[] = {{{{"REL_ELEC_DENSITY", "1.0"}, {"REL_MASS_DENSITY", "1.2"}}, 1.2f},
                 {{{"REL_MASS_DENSITY", "1.2"}, {"REL_ELEC_DENSITY", "1.0"}}, 1.2f},
                 {{{"REL_ELEC_DENSITY", "0.0"}}, 0.0f},
                 {{{"rel_elec_density", "0.5"}, {"REL_ELEC_DENSITY", "1.85"}}, 2.0f},
                 {{{"REL_ELEC_DENSITY", "0.5"}}, 0.5025f},
                 {{{"REL_MASS_DENSITY", "-0.5"}}, -1.0f},
                 {{{"EFFECTIVE_Z", "7.4"}}, -1.0f},
                 {{}, -1.0f}};
    for (const auto& c : cases) {
        // Created anew for each case, so the file name can be reused without one case reading the
        // file of another.
        TempDir dir;
        StructureSetSpec spec = goodSpec();
        // Index 1 in the spec and index 0 in the result below are the same ROI, Lung, because its
        // number 2 sorts first.
        spec.rois[1].physicalProperties = c.properties;
        const auto set =
            StructureSetReader::getStructureSet(writeStructureSet(spec, dir.file("rs.dcm")));
        // The tolerance absorbs float rounding but is far below the 0.0025 between 0.5 and 0.5025,
        // so an electron density passed through without conversion would still fail. The message
        // tests for an empty list first, since properties[0] does not exist for the last case.
        EXPECT_NEAR(set->getRois()[0]->getDensity(), c.density, 1e-4)
            << (c.properties.empty() ? "none" : c.properties[0].first);
    }
}

// With no ROIs there is nothing to contour or observe, so a file lacking both of those sequences
// is accepted; the damage cases show the same absence refused once ROIs are present. The frame of
// reference sequence is required either way.
TEST(StructureSetReaderTest, ZeroRoisNeedOnlyTheReferences) {
    TempDir dir;
    // Left at its defaults, a spec has no ROIs.
    StructureSetSpec spec;
    const std::string good = writeStructureSet(spec, dir.file("rs.dcm"));
    EXPECT_TRUE(StructureSetReader::getStructureSet(good)->getRois().empty());
    // Both sequences go in one mutation, so the read shows that neither is demanded when the ROI
    // list is empty.
    const std::string noSequences = writeMutated(
        *makeStructureSet(spec),
        combine(
            "no contour or observation sequences",
            {removeAttribute("ROIContourSequence"), removeAttribute("RTROIObservationsSequence")}),
        dir.file("bare.dcm"));
    EXPECT_TRUE(StructureSetReader::getStructureSet(noSequences)->getRois().empty());
    const Caught c = readFailure(writeMutated(*makeStructureSet(spec),
                                              removeAttribute("ReferencedFrameOfReferenceSequence"),
                                              dir.file("noref.dcm")));
    // codeOf gives an optional that is empty for another exception class, and an empty optional
    // never equals a code. This one comparison therefore checks the class as well as the code.
    EXPECT_EQ(codeOf<StructureSetReader::QuietError>(c.error), QuietCode::ContentFailed);
}

// An ROI without contours is dropped with a notification, as long as that loses nothing. If it
// carries a density, dropping it would silently discard a setting, so the whole read fails
// instead.
TEST(StructureSetReaderTest, RemovesRoisWithoutContoursUnlessTheyCarryADensity) {
    TempDir dir;
    StructureSetSpec spec = goodSpec();
    // Number 4 has neither contours nor properties. The name contains &, < and > because the
    // notification is written as markup and has to escape them.
    spec.rois.push_back(FixtureRoi{4, "Empty & <odd>", {}, {}});
    LogCapture log;
    const auto set =
        StructureSetReader::getStructureSet(writeStructureSet(spec, dir.file("rs.dcm")));
    ASSERT_EQ(set->getRois().size(), 3u);
    // The log shows & as &#38;, < as &#60; and > as &#62;. The whole record is compared, so this
    // also proves that exactly one message was logged.
    EXPECT_EQ(log.records(),
              std::vector<std::string>{"\t<Notification>Erased ROI Empty &#38; &#60;odd&#62; from "
                                       "structure set</Notification>"});

    // The same ROI, still without contours, now gets a density, which turns the removal into a
    // refusal.
    spec.rois.back().physicalProperties = {{"REL_MASS_DENSITY", "1.1"}};
    const Caught c = readFailure(writeStructureSet(spec, dir.file("dense.dcm")));
    EXPECT_EQ(codeOf<StructureSetReader::QuietError>(c.error), QuietCode::DensityWithoutContours);
    // Exception text, unlike the log record, carries the name unescaped. It also stands alone,
    // without PREFIX or the path.
    EXPECT_EQ(c.text,
              "ROI Empty & <odd> carried mass density setting, but no contours were provided.");
}

// Lung and Marker both claim number 2, so an item that refers to 2 is ambiguous. Contours and
// observations must settle on the same ROI, the first indexed; the other is then left empty and is
// removed like any ROI without contours.
TEST(StructureSetReaderTest, SharedRoiNumberGivesEverythingToTheFirstIndexed) {
    TempDir dir;
    StructureSetSpec spec = goodSpec();
    spec.rois[2].number = 2;  // Marker shares Lung's number
    const std::string path = writeMutated(
        *makeStructureSet(spec),
        combine("two items for number 2", {removeAttribute("ROIContourSequence[2]"),
                                           removeAttribute("RTROIObservationsSequence[2]")}),
        dir.file("rs.dcm"));
    // The observations now number one fewer than the ROIs, which fails; with contours only
    // removed the duplicate ROI ends without contours.
    EXPECT_EQ(codeOf<StructureSetReader::QuietError>(readFailure(path).error),
              QuietCode::ContentFailed);
    // Starts after the failing read above, so only messages of the second file are counted.
    LogCapture log;
    // This file keeps all three observations and loses just Marker's contour item. Two contour
    // items for three ROIs is merely logged, whereas two observations for three ROIs was refused
    // above. If Lung's density had gone to the ROI left without contours, the read would throw for
    // a density without contours.
    const auto set = StructureSetReader::getStructureSet(writeMutated(
        *makeStructureSet(spec), removeAttribute("ROIContourSequence[2]"), dir.file("rs2.dcm")));
    // Three ROIs were written and one was erased. The log holds the length mismatch first and the
    // removal second, because the removal can be decided only once the contours have been
    // assigned.
    ASSERT_EQ(set->getRois().size(), 2u);
    ASSERT_EQ(log.records().size(), 2u);
    EXPECT_NE(log.records()[0].find("Lengths of StructureSetROISequence and ROIContourSequence"),
              std::string::npos);
    EXPECT_NE(log.records()[1].find("Erased ROI"), std::string::npos);
}

// Damage to one good file: the reader's error class, its code (or the innermost code for the
// wrapping quiet errors) and the full text ("%" stands for the path).
struct StructureDamageCase {
    // Applied to the file made from goodSpec(), so its indices are positions in that spec.
    TagMutation mutation;
    // True if a QuietError wrapping the cause reaches the caller, false if the Error itself does.
    // In the cases below, faults in the header fields and in StructureSetROISequence come out
    // unwrapped, and faults in the contour, observation and reference sequences come out wrapped.
    bool quiet;
    Code code;  // innermost Error's code
    std::string text;
};

class StructureSetReaderDamageTest : public ::testing::TestWithParam<StructureDamageCase> {};

// Damages the good file in one way and checks three things separately: the whole message, the
// class of the outer exception, and the code of the innermost one. A change in how errors are
// wrapped thus fails differently from a change in what is detected.
TEST_P(StructureSetReaderDamageTest, RefusesTheDamageWithItsMessage) {
    const StructureDamageCase& c = GetParam();
    TempDir dir;
    const std::string path =
        writeMutated(*makeStructureSet(goodSpec()), c.mutation, dir.file("rs.dcm"));
    const Caught caught = readFailure(path);
    // Stops here if the read succeeded, as there would be no exception to examine.
    ASSERT_TRUE(caught.thrown);
    std::string text = c.text;
    // Replaces every placeholder, since the truncated file's message names the path twice. The
    // search restarts from the beginning each time, so it ends only while the path itself has no
    // '%'.
    for (auto at = text.find('%'); at != std::string::npos; at = text.find('%'))
        text.replace(at, 1, path);
    EXPECT_EQ(caught.text, text);
    if (c.quiet) {
        EXPECT_TRUE(codeOf<StructureSetReader::QuietError>(caught.error).has_value());
    } else {
        EXPECT_TRUE(codeOf<StructureSetReader::Error>(caught.error).has_value());
    }
    // The cause is the innermost error. It is checked for wrapped and unwrapped cases alike, which
    // is why one code field is enough for both.
    EXPECT_EQ(codeOf<StructureSetReader::Error>(caught.cause), c.code);
}

namespace {

// Outer layer of the message for faults found in the content. It is built from PREFIX during
// static initialisation, which runs from top to bottom within a source file, so it must stay below
// PREFIX.
const std::string CONTENT = "Error occurred when reading DicomRTstruct-file '%': " + PREFIX;
// Adds the layer for one contour, with its index and ROI, between CONTENT and the actual fault.
// PREFIX appears twice in the result because each wrapped error brings its own. The missing space
// in "of ROI'" is part of the expected text.
std::string contour(unsigned j, const std::string& roi, const std::string& inner) {
    return CONTENT + "Error when reading contour with contourIndex '" + std::to_string(j) +
           "' of ROI'" + roi + "': " + PREFIX + inner;
}

}  // namespace

// Some values probe a limit. The z-coordinates 0.0, 0.000009, 0.00001, 0 fail at index 8, the
// third point's z (2 * 3 + 2): a deviation of 0.000009 passes and 0.00001 does not. A count of
// 2000000000 points needs 6000000000 values, more than 32 bits hold, and must still end as a
// length error. A sequence retyped as LO counts as missing. An empty frame of reference sequence
// gets the same "multiple items" message as one with two items.
INSTANTIATE_TEST_SUITE_P(
    Mutations, StructureSetReaderDamageTest,
    ::testing::Values(
        StructureDamageCase{truncateFile(100), true, Code::FileNotReadable,
                            "Error reading DicomRTstruct-file '%': " + PREFIX +
                                "Could not read structure set file %"},
        StructureDamageCase{removeAttribute("SOPClassUID"), false, Code::MissingAttribute,
                            PREFIX + "Error reading mandatory Dicom-tag (SOPClassUID) from '%'."},
        StructureDamageCase{
            setAttribute("SOPClassUID", "1.2.840.10008.5.1.4.1.1.2"), false, Code::NotStructureSet,
            PREFIX + "DicomRTStruct-file '%' does not have RT-structure set SOPClassUID."},
        StructureDamageCase{removeAttribute("PatientName"), false, Code::MissingAttribute,
                            PREFIX + "Error reading mandatory Dicom-tag (PatientName) from '%'."},
        StructureDamageCase{removeAttribute("PatientID"), false, Code::MissingAttribute,
                            PREFIX + "Error reading mandatory Dicom-tag (PatientID) from '%'."},
        StructureDamageCase{
            removeAttribute("StudyInstanceUID"), false, Code::MissingAttribute,
            PREFIX + "Error reading mandatory Dicom-tag (StudyInstanceUID) from '%'."},
        StructureDamageCase{
            removeAttribute("SOPInstanceUID"), false, Code::MissingAttribute,
            PREFIX + "Error reading mandatory Dicom-tag (SOPInstanceUID) from '%'."},
        StructureDamageCase{removeAttribute("StructureSetROISequence"), false,
                            Code::MissingSequence,
                            PREFIX + "DicomRTstruct-file does not contain StructureSetROISequence"},
        StructureDamageCase{retypeAttribute("StructureSetROISequence", EVR_LO, "x"), false,
                            Code::MissingSequence,
                            PREFIX + "DicomRTstruct-file does not contain StructureSetROISequence"},
        StructureDamageCase{
            removeAttribute("StructureSetROISequence[1].ROINumber"), false, Code::MissingAttribute,
            PREFIX + "Error reading mandatory Dicom-tag (ROINumber) from DicomRTstruct-file "
                     "(roiIndex: '1')."},
        StructureDamageCase{
            setAttribute("StructureSetROISequence[0].ROINumber", "five"), false,
            Code::MissingAttribute,
            PREFIX + "Error reading mandatory Dicom-tag (ROINumber) from DicomRTstruct-file "
                     "(roiIndex: '0')."},
        StructureDamageCase{
            removeAttribute("StructureSetROISequence[2].ROIName"), false, Code::MissingAttribute,
            PREFIX + "Error reading mandatory Dicom-tag (ROIName) from DicomRTstruct-file "
                     "(roiIndex: '2')."},
        StructureDamageCase{removeAttribute("ROIContourSequence"), true, Code::MissingSequence,
                            CONTENT + "DicomRTstruct-file does not contain ROIContourSequence"},
        StructureDamageCase{removeAttribute("ROIContourSequence[1].ReferencedROINumber"), true,
                            Code::MissingAttribute,
                            CONTENT +
                                "Error reading mandatory Dicom-tag 'ReferencedROINumber' in "
                                "ROIContourSequence from DicomRTstruct-file (roiIndex: '1')."},
        StructureDamageCase{setAttribute("ROIContourSequence[0].ReferencedROINumber", "77"), true,
                            Code::UnknownRoiNumber,
                            CONTENT +
                                "ROIContourSequence item (roiIndex: '0') in DicomRTstruct-file "
                                "contains ReferencedRoiNumber '77' that cannot be associated."},
        StructureDamageCase{
            removeAttribute("ROIContourSequence[0].ContourSequence[1].ContourGeometricType"), true,
            Code::InvalidContourType,
            CONTENT + "ContourSequence of ROI 'Body' has a contour with missing or invalid "
                      "contour-type (contourIndex '1')."},
        StructureDamageCase{
            setAttribute("ROIContourSequence[0].ContourSequence[0].ContourGeometricType",
                         "OPEN_PLANAR"),
            true, Code::InvalidContourType,
            CONTENT + "ContourSequence of ROI 'Body' has a contour with missing or invalid "
                      "contour-type (contourIndex '0')."},
        StructureDamageCase{
            removeAttribute("ROIContourSequence[0].ContourSequence[3].NumberOfContourPoints"), true,
            Code::InvalidPointCount,
            contour(3, "Body",
                    "NumberOfContourPoints not present, empty or zero (roi "
                    "'Body', contourIndex: '3').")},
        StructureDamageCase{
            setAttribute("ROIContourSequence[0].ContourSequence[0].NumberOfContourPoints", "0"),
            true, Code::InvalidPointCount,
            contour(0, "Body",
                    "NumberOfContourPoints not present, empty or zero (roi "
                    "'Body', contourIndex: '0').")},
        StructureDamageCase{
            setAttribute("ROIContourSequence[0].ContourSequence[0].NumberOfContourPoints", "-3"),
            true, Code::InvalidPointCount,
            contour(0, "Body",
                    "NumberOfContourPoints not present, empty or zero (roi "
                    "'Body', contourIndex: '0').")},
        StructureDamageCase{
            setAttribute("ROIContourSequence[0].ContourSequence[0].NumberOfContourPoints",
                         "2000000000"),
            true, Code::ContourDataLength,
            contour(0, "Body",
                    "ContourData has invalid number of points for (roi "
                    "'Body', contourIndex: '0').")},
        StructureDamageCase{removeAttribute("ROIContourSequence[0].ContourSequence[0].ContourData"),
                            true, Code::MissingContourData,
                            contour(0, "Body",
                                    "List of contour points not existent for (roi 'Body', "
                                    "contourIndex: '0').")},
        StructureDamageCase{
            setAttribute("ROIContourSequence[0].ContourSequence[0].ContourData", "1\\2"), true,
            Code::InvalidComponents,
            contour(0, "Body",
                    "ContourPoint has invalid number of components (roi "
                    "'Body', contourIndex: '0').")},
        StructureDamageCase{setAttribute("ROIContourSequence[0].ContourSequence[0].ContourData",
                                         "1\\2\\0\\1\\2\\x\\1\\2\\0\\1\\2\\0"),
                            true, Code::InvalidContourData,
                            contour(0, "Body",
                                    "ContourPoint vector could not be retrieved from data "
                                    "string for (roi 'Body', contourIndex: '0').")},
        StructureDamageCase{setAttribute("ROIContourSequence[0].ContourSequence[0].ContourData",
                                         "1\\2\\0\\1\\nan\\0\\1\\2\\0\\1\\2\\0"),
                            true, Code::InvalidContourData,
                            contour(0, "Body",
                                    "ContourPoint vector could not be retrieved from data "
                                    "string for (roi 'Body', contourIndex: '0').")},
        StructureDamageCase{setAttribute("ROIContourSequence[0].ContourSequence[0].ContourData",
                                         "1\\2\\0\\1\\2\\0\\1\\2\\0\\1\\2\\0\\5"),
                            true, Code::ContourDataLength,
                            contour(0, "Body",
                                    "ContourData has invalid number of points for (roi "
                                    "'Body', contourIndex: '0').")},
        StructureDamageCase{setAttribute("ROIContourSequence[0].ContourSequence[0].ContourData",
                                         "1\\2\\0.0\\1\\2\\0.000009\\1\\2\\0.00001\\1\\2\\0"),
                            true, Code::ContourNotPlanar,
                            contour(0, "Body",
                                    "z-coordinate at index '8' does not match the first "
                                    "z-coordinate found in the contour data.")},
        StructureDamageCase{
            removeAttribute("RTROIObservationsSequence"), true, Code::MissingSequence,
            CONTENT + "DicomRTstruct-file does not contain RTROIObservationsSequence"},
        StructureDamageCase{
            removeAttribute("RTROIObservationsSequence[2]"), true, Code::SequenceLengthMismatch,
            CONTENT + "Lengths of StructureSetROISequence and RTROIObservationsSequence "
                      "do not match in DicomRTstruct-file."},
        StructureDamageCase{
            removeAttribute("RTROIObservationsSequence[1].ReferencedROINumber"), true,
            Code::MissingAttribute,
            CONTENT + "Error reading mandatory Dicom-tag 'ReferencedROINumber' in "
                      "RTROIObservationsSequence from DicomRTstruct-file (roiIndex: '1')."},
        StructureDamageCase{
            setAttribute("RTROIObservationsSequence[0].ReferencedROINumber", "3"), true,
            Code::UnknownRoiNumber,
            CONTENT + "RTROIObservationsSequence item (roiIndex: '0') in DicomRTstruct-file "
                      "contains ReferencedRoiNumber '3' that cannot be associated."},
        StructureDamageCase{
            removeAttribute("RTROIObservationsSequence[1].ROIPhysicalPropertiesSequence[0]."
                            "ROIPhysicalPropertyValue"),
            true, Code::MissingDensityValue,
            CONTENT + "Density value not present in RTROIObservationsSequence (roiNumber: "
                      "'2', roi name: 'Lung')."},
        StructureDamageCase{
            setAttribute("RTROIObservationsSequence[1].ROIPhysicalPropertiesSequence[0]."
                         "ROIPhysicalPropertyValue",
                         "inf"),
            true, Code::MissingDensityValue,
            CONTENT + "Density value not present in RTROIObservationsSequence (roiNumber: "
                      "'2', roi name: 'Lung')."},
        StructureDamageCase{
            removeAttribute("ReferencedFrameOfReferenceSequence"), true, Code::MissingSequence,
            CONTENT + "DicomRTstruct-file does not contain ReferencedFrameOfReferenceSequence"},
        StructureDamageCase{
            removeAttribute("ReferencedFrameOfReferenceSequence[0]"), true, Code::ItemCount,
            CONTENT + "DicomRTstruct-file contains multiple items in "
                      "ReferencedFrameOfReferenceSequence - only one item per sequence "
                      "accepted"},
        StructureDamageCase{
            setAttribute("ReferencedFrameOfReferenceSequence[1].FrameOfReferenceUID", "1.2"), true,
            Code::ItemCount,
            CONTENT + "DicomRTstruct-file contains multiple items in "
                      "ReferencedFrameOfReferenceSequence - only one item per sequence "
                      "accepted"},
        StructureDamageCase{
            removeAttribute("ReferencedFrameOfReferenceSequence[0].FrameOfReferenceUID"), true,
            Code::MissingAttribute,
            CONTENT + "Error reading mandatory Dicom-tag (FrameOfReferenceUID)"},
        StructureDamageCase{
            removeAttribute("ReferencedFrameOfReferenceSequence[0].RTReferencedStudySequence"),
            true, Code::MissingSequence,
            CONTENT + "DicomRTstruct-file does not contain RTReferencedStudySequence"},
        StructureDamageCase{
            removeAttribute("ReferencedFrameOfReferenceSequence[0]."
                            "RTReferencedStudySequence[0].RTReferencedSeriesSequence"),
            true, Code::MissingSequence,
            CONTENT + "DicomRTstruct-file does not contain RTReferencedSeriesSequence"},
        StructureDamageCase{
            setAttribute("ReferencedFrameOfReferenceSequence[0]."
                         "RTReferencedStudySequence[0].RTReferencedSeriesSequence[1]."
                         "SeriesInstanceUID",
                         "1.2"),
            true, Code::ItemCount,
            CONTENT + "DicomRTstruct-file contains multiple items in "
                      "RTReferencedSeriesSequence - only one item per sequence accepted"},
        StructureDamageCase{
            removeAttribute("ReferencedFrameOfReferenceSequence[0]."
                            "RTReferencedStudySequence[0].RTReferencedSeriesSequence[0]."
                            "ContourImageSequence"),
            true, Code::MissingSequence,
            CONTENT + "DicomRTstruct-file does not contain ContourImageSequence"},
        StructureDamageCase{
            combine("no contour images",
                    {removeAttribute("ReferencedFrameOfReferenceSequence[0]."
                                     "RTReferencedStudySequence[0]."
                                     "RTReferencedSeriesSequence[0].ContourImageSequence[1]"),
                     removeAttribute("ReferencedFrameOfReferenceSequence[0]."
                                     "RTReferencedStudySequence[0]."
                                     "RTReferencedSeriesSequence[0].ContourImageSequence[0]")}),
            true, Code::ItemCount,
            CONTENT + "DicomRTstruct-file does not contain any items in ContourImageSequence"},
        StructureDamageCase{
            removeAttribute("ReferencedFrameOfReferenceSequence[0]."
                            "RTReferencedStudySequence[0].RTReferencedSeriesSequence[0]."
                            "ContourImageSequence[1].ReferencedSOPInstanceUID"),
            true, Code::MissingUID, CONTENT + "Error while reading ReferencedSOPInstanceUID"}),
    [](const ::testing::TestParamInfo<StructureDamageCase>& info) {
        // Googletest accepts only letters, digits and underscores in these names and needs them
        // unique, so the position is used and not the mutation's name. Inserting a case renumbers
        // those after it.
        return "Case" + std::to_string(info.index);
    });

// The contours' points are read on the workers: what is read, and which fault is reported when
// several are in the file, do not depend on how many there are.
class StructureSetReaderWorkersTest : public ::testing::TestWithParam<unsigned> {};

// Writes 12 ROIs with 25 to 102 contours each, 762 in all, and compares every point. Centre, size
// and height vary with r and k, so a contour stored in another's place, or under another ROI,
// shows up as a mismatch.
TEST_P(StructureSetReaderWorkersTest, ReadsEveryContourInTheFilesOrder) {
    // Set before the read, so that the reader works with the processor count under test.
    const resample3d::thread_split::processor_count_override processors(GetParam());
    StructureSetSpec spec;
    for (int r = 0; r < 12; ++r) {
        // Numbers ascend with r, so sorting by number leaves the order unchanged and rois[r] can
        // be compared directly with spec.rois[r].
        FixtureRoi roi{r + 1, "R" + std::to_string(r), {}, {}};
        // For r = 3 this makes 46 contours. Unequal counts let an error in working out where one
        // ROI ends and the next begins come to light.
        for (int k = 0; k < 25 + 7 * r; ++k)
            roi.contours.push_back(squareContour(r, -k, 1 + k % 5, 0.5 * k));
        spec.rois.push_back(roi);
    }
    TempDir dir;
    const auto set =
        StructureSetReader::getStructureSet(writeStructureSet(spec, dir.file("rs.dcm")));
    const auto& rois = set->getRois();
    ASSERT_EQ(rois.size(), spec.rois.size());
    for (std::size_t r = 0; r < rois.size(); ++r) {
        const std::vector<FixtureContour>& written = spec.rois[r].contours;
        const std::vector<RoiContour>& read = rois[r]->getContours();
        // Ends the test on a wrong count, because the loop below indexes both lists with the same
        // k.
        ASSERT_EQ(read.size(), written.size()) << rois[r]->getName();
        for (std::size_t k = 0; k < read.size(); ++k) {
            std::vector<std::pair<double, double>> expected;
            for (const auto& point : written[k].points)
                expected.emplace_back(point[0], point[1]);
            // The spec holds open contours and the reader closes them, so the expectation is
            // closed in the same way.
            expected.push_back(expected.front());
            // Exact comparison works because the coordinates are whole numbers and the heights
            // multiples of 0.5, which survive being written as decimal text.
            EXPECT_EQ(read[k].points, expected) << rois[r]->getName() << " contour " << k;
            EXPECT_EQ(read[k].z, written[k].points[0][2]);
        }
    }
}

// Two faults: the one earlier in the file is reported, whether it lies in a contour's points
// (read on the workers) or in the items around them (checked before).
struct FirstFaultCase {
    // Two removals or changes combined into one mutation, applied to the file made from
    // goodSpec().
    TagMutation faults;
    Code code;  // innermost Error's code
    std::string text;
};

// Googletest finds this overload through the argument's namespace, so it has to stay in the same
// one as FirstFaultCase. Failures then show the mutation's name and not a dump of the object.
void PrintTo(const FirstFaultCase& c, std::ostream* os) {
    *os << c.faults.name;
}

class StructureSetReaderFirstFaultTest
    : public ::testing::TestWithParam<std::tuple<FirstFaultCase, unsigned>> {};

// Puts two faults in one file and expects only the earlier one, with its complete text, under each
// processor count. A reader that threw whichever fault a worker met first could pass with one
// processor and fail, perhaps only now and then, with eight.
TEST_P(StructureSetReaderFirstFaultTest, ReportsTheFaultEarlierInTheFile) {
    const FirstFaultCase& c = std::get<0>(GetParam());
    const resample3d::thread_split::processor_count_override processors(std::get<1>(GetParam()));
    TempDir dir;
    const std::string path =
        writeMutated(*makeStructureSet(goodSpec()), c.faults, dir.file("rs.dcm"));
    const Caught caught = readFailure(path);
    ASSERT_TRUE(caught.thrown);
    std::string text = c.text;
    // One replacement is enough, as every text in FIRST_FAULTS starts with CONTENT, which has a
    // single placeholder.
    text.replace(text.find('%'), 1, path);
    EXPECT_EQ(caught.text, text);
    EXPECT_EQ(codeOf<StructureSetReader::Error>(caught.cause), c.code);
}

namespace {

// Expected when the point count of Body's last contour is missing. Three of the pairs below share
// it, each with a different second fault.
const std::string BODY_POINTS_3 = contour(
    3, "Body", "NumberOfContourPoints not present, empty or zero (roi 'Body', contourIndex: '3').");
// Expected when the first Body contour has just the two values "1\2", fewer than one point needs.
const std::string BODY_COMPONENTS_0 = contour(
    0, "Body", "ContourPoint has invalid number of components (roi 'Body', contourIndex: '0').");

// Position in the file decides, not the order of the mutations: the last two pairs name the later
// fault first and still expect the earlier. The third and fourth pairs mirror each other. With a
// bad type in contour 1 and bad points in contour 2 the type is reported; with bad points in
// contour 0 and a bad type in contour 1 the points are, so a fault in the surrounding items may
// not win merely because it is checked first.
const FirstFaultCase FIRST_FAULTS[] = {
    {combine("points, then a later ROI's number",
             {removeAttribute("ROIContourSequence[0].ContourSequence[3].NumberOfContourPoints"),
              removeAttribute("ROIContourSequence[1].ReferencedROINumber")}),
     Code::InvalidPointCount, BODY_POINTS_3},
    {combine("points, then a later ROI's contour type",
             {removeAttribute("ROIContourSequence[0].ContourSequence[3].NumberOfContourPoints"),
              setAttribute("ROIContourSequence[1].ContourSequence[0].ContourGeometricType",
                           "OPEN_PLANAR")}),
     Code::InvalidPointCount, BODY_POINTS_3},
    {combine("a contour type, then points",
             {setAttribute("ROIContourSequence[0].ContourSequence[1].ContourGeometricType",
                           "OPEN_PLANAR"),
              setAttribute("ROIContourSequence[0].ContourSequence[2].ContourData", "1\\2")}),
     Code::InvalidContourType,
     CONTENT + "ContourSequence of ROI 'Body' has a contour with missing or invalid contour-type "
               "(contourIndex '1')."},
    {combine("points, then a contour type",
             {setAttribute("ROIContourSequence[0].ContourSequence[0].ContourData", "1\\2"),
              setAttribute("ROIContourSequence[0].ContourSequence[1].ContourGeometricType",
                           "OPEN_PLANAR")}),
     Code::InvalidComponents, BODY_COMPONENTS_0},
    {combine("points in two ROIs",
             {setAttribute("ROIContourSequence[1].ContourSequence[0].ContourData", "1\\2"),
              removeAttribute("ROIContourSequence[0].ContourSequence[3].NumberOfContourPoints")}),
     Code::InvalidPointCount, BODY_POINTS_3},
    {combine("points in two contours of one ROI",
             {removeAttribute("ROIContourSequence[0].ContourSequence[3].NumberOfContourPoints"),
              setAttribute("ROIContourSequence[0].ContourSequence[0].ContourData", "1\\2")}),
     Code::InvalidComponents, BODY_COMPONENTS_0},
};

}  // namespace

// Each count is held to the written spec and not to the result of another run, so an error common
// to all counts is noticed too.
INSTANTIATE_TEST_SUITE_P(Workers, StructureSetReaderWorkersTest, ::testing::Values(1u, 3u, 8u));

// Six faults times two processor counts give twelve tests.
INSTANTIATE_TEST_SUITE_P(
    Faults, StructureSetReaderFirstFaultTest,
    ::testing::Combine(::testing::ValuesIn(FIRST_FAULTS), ::testing::Values(1u, 8u)),
    [](const ::testing::TestParamInfo<std::tuple<FirstFaultCase, unsigned>>& info) {
        // Combine advances its last list fastest, so the two processor counts of one fault are
        // neighbours and index / 2 is the fault's position. Index 5 becomes "Case2On8Processors".
        // The divisor is the length of the processor list and has to change with it.
        return "Case" + std::to_string(info.index / 2) + "On" +
               std::to_string(std::get<1>(info.param)) + "Processors";
    });

// Two refusals that come before any content is looked at. An empty name is reported as a plain
// Error without a path, while a file that exists but is not DICOM comes out as a QuietError with
// LoadFailed, distinct from the ContentFailed of a readable file with bad content.
TEST(StructureSetReaderTest, RefusesAnEmptyFileNameAndANonDicomFile) {
    const Caught empty = readFailure("");
    EXPECT_EQ(codeOf<StructureSetReader::Error>(empty.error), Code::EmptyFileName);
    EXPECT_EQ(empty.text, PREFIX + "File name of DicomRTstruct-file not available.");
    TempDir dir;
    const std::string path = dir.write("text.dcm", "not a DICOM file at all");
    const Caught text = readFailure(path);
    EXPECT_EQ(codeOf<StructureSetReader::QuietError>(text.error), QuietCode::LoadFailed);
}

// The type comparison ignores case: were "closed_planar" not recognised, the read would throw for
// an invalid contour type.
TEST(StructureSetReaderTest, ReadsLowerCaseContourTypes) {
    TempDir dir;
    StructureSetSpec spec = goodSpec();
    spec.rois[0].contours[0].type = "closed_planar";
    const auto set =
        StructureSetReader::getStructureSet(writeStructureSet(spec, dir.file("rs.dcm")));
    // Body is index 0 in the spec and index 1 once sorted. All four contours must be there, so the
    // lower-case one was neither refused nor skipped.
    EXPECT_EQ(set->getRois()[1]->getContours().size(), 4u);
}
