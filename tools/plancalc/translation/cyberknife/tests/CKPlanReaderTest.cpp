/*
 * Runs the CyberKnife plan reader on exports written to a temporary directory and compares the
 * components it returns, or the text of the error it throws. A typical test builds an Export,
 * writes the plan and report files, and then, if it needs a deviation the Export cannot express,
 * edits the generated text and writes it again under the same name before reading. The Paths value
 * from the first writing stays usable, because rewriting changes the content and not the name. Two
 * tables carry most of the failure cases: one pairs report versions with plan forms, the other
 * makes a single textual edit to a good export. Direct tests cover the values of good exports,
 * defaults, frame conversion and unreadable input.
 */
#include "plancalc/translation/cyberknife/CKPlanReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plancalc/frame/XMLParser.h"
#include "plancalc/translation/cyberknife/tests/CKExportFixture.h"
#include "tests/support/TempDir.h"

namespace {

using ckfixtures::Export;

// An empty name means that the file was not given. An export fills either plan or planDetails, and
// which of them is filled decides the form the reader expects.
struct Paths {
    std::string plan;
    std::string planDetails;
    std::string report;
};

// Writes both files and returns their names. Only the name belonging to the form of the export is
// set, so a plain plan file leaves planDetails empty and the reader falls back to plan.xml. Tests
// that write an edited text later use the same file names and go on using these paths.
Paths writeExport(const TempDir& dir, const Export& e) {
    Paths paths;
    const std::string plan = dir.write(e.planFileName(), ckfixtures::planXml(e));
    (e.precision ? paths.planDetails : paths.plan) = plan;
    paths.report = dir.write("report.xml", ckfixtures::reportXml(e));
    return paths;
}

std::unique_ptr<CKPlanComponents> read(const Paths& p) {
    return CKPlanReader::readPlan(p.plan, p.planDetails, p.report);
}

// Turns the outcome of a read into text that can be compared. Only the reader's own Error is
// caught; another kind of exception escapes and makes the test fail, so a message match also
// proves the type of the exception. A successful read gives 'no failure', which table cases
// compare against when an edit is harmless.
std::string failureOf(const Paths& p) {
    try {
        read(p);
    } catch (const CKPlanReader::Error& e) {
        return e.what();
    }
    return "no failure";
}

// The tolerance allows for rounding in the computed isocentres, which go through a normalised
// direction; the same helper serves for coordinates that are merely read.
void expectPoint(const CKPlanComponents::Point& p, double x, double y, double z) {
    EXPECT_NEAR(p[0], x, 1e-9);
    EXPECT_NEAR(p[1], y, 1e-9);
    EXPECT_NEAR(p[2], z, 1e-9);
}

TEST(CKPlanReader, ReadsCircularPlanFileExport) {
    TempDir dir;
    const auto plan = read(writeExport(dir, ckfixtures::circularExport()));
    // The last name comes first, joined to the first name by an underscore.
    EXPECT_EQ(plan->getPatientName(), "Fixture_Ada");
    EXPECT_EQ(plan->getPatientID(), "CK-0001");
    EXPECT_EQ(plan->getTreatmentMachineName(), "CKROOM1");
    EXPECT_EQ(plan->getPlanName(), "CK Plan 1");
    EXPECT_EQ(plan->getLastModifiedBy(), "planner");
    expectPoint(plan->getImageOrigin(), -10, -20, 0);
    expectPoint(plan->getImageSpacing(), 0.5, 0.75, 2.5);
    EXPECT_EQ(plan->getImageSize(), (CKPlanComponents::Size{5, 4, 3}));
    EXPECT_EQ(plan->getStudyInstanceUID(), "1.2.826.0.1.3680043.9.7777.1");
    EXPECT_EQ(plan->getNumberOfFractions(), 3);
    // The file holds '2400' in hundredths. The percentage on the next line is not scaled.
    EXPECT_DOUBLE_EQ(plan->getPrescribedDose(), 24);
    EXPECT_DOUBLE_EQ(plan->getPrescribedPercentage(), 80);
    EXPECT_EQ(plan->getPrescribedVoiName(), "PTV");
    expectPoint(plan->getReferencePoint(), 1, 2, 3);
    // The plan takes its reference dose from the first beam of the report, whose '1200' becomes
    // 12; the second beam's 15 stays with that beam.
    EXPECT_DOUBLE_EQ(plan->getReferenceDose(), 12);

    // The beam of weight 0 is not delivered.
    ASSERT_EQ(plan->getBeams().size(), 2u);
    const CKBeamComponents& first = *plan->getBeams()[0];
    EXPECT_EQ(first.getBeamID(), 1);
    EXPECT_EQ(first.getCollimatorType(), 0);
    EXPECT_DOUBLE_EQ(first.getCollimatorSize(), 5);
    // A circular beam has a collimator size and no leaves; an Incise2 beam has leaves and a size
    // of 0.
    EXPECT_TRUE(first.getLeftLeafPositions().empty());
    EXPECT_TRUE(first.getRightLeafPositions().empty());
    // Node (0, 0, 0) and target (0, 0, 100) give the direction (0, 0, 1); 800 along it from the
    // node is (0, 0, 800). The distance between node and target affects only the direction.
    expectPoint(first.getIsocenter(), 0, 0, 800);
    // Along z only: couch 270, gantry 270, both brought to -90.
    EXPECT_DOUBLE_EQ(first.getCouchAngle(), -90);
    EXPECT_NEAR(first.getGantryAngle(), -90, 1e-9);
    EXPECT_DOUBLE_EQ(first.getCollimatorAngle(), 0);
    EXPECT_DOUBLE_EQ(first.getMonitorUnits(), 100);
    EXPECT_DOUBLE_EQ(first.getReferenceDose(), 12);

    // Index 1 is the third beam of the file, because the undelivered second one leaves no gap in
    // the list.
    const CKBeamComponents& third = *plan->getBeams()[1];
    EXPECT_EQ(third.getBeamID(), 3);
    EXPECT_DOUBLE_EQ(third.getCollimatorSize(), 7.5);
    // From the node (800, 0, 0) the direction is (-1, 0, 0), so going 800 along it ends at the
    // origin.
    expectPoint(third.getIsocenter(), 0, 0, 0);
    EXPECT_DOUBLE_EQ(third.getCouchAngle(), 0);
    EXPECT_DOUBLE_EQ(third.getGantryAngle(), 90);
    EXPECT_DOUBLE_EQ(third.getMonitorUnits(), 150.5);
    // The value comes from the report beam whose BEAM_PLAN_ID is 3, '1500' in hundredths, and so
    // confirms that beams are paired by number.
    EXPECT_DOUBLE_EQ(third.getReferenceDose(), 15);
}

TEST(CKPlanReader, ReadsIncise2PlanDetailsExport) {
    TempDir dir;
    Export e = ckfixtures::incise2Export();
    const auto plan = read(writeExport(dir, e));
    EXPECT_EQ(plan->getPatientName(), "Fixture_Ada");
    EXPECT_EQ(plan->getTreatmentMachineName(), "CKROOM1");
    ASSERT_EQ(plan->getBeams().size(), 2u);
    const CKBeamComponents& first = *plan->getBeams()[0];
    EXPECT_EQ(first.getCollimatorType(), 2);
    EXPECT_DOUBLE_EQ(first.getCollimatorSize(), 0);
    ASSERT_EQ(first.getLeftLeafPositions().size(), 26u);
    ASSERT_EQ(first.getRightLeafPositions().size(), 26u);
    const auto leaves = ckfixtures::incise2Leaves();
    // Bank 0 is expected as the left side and bank 1 as the right, each sorted by leaf index. The
    // fixture writes bank 1 from index 25 down to 0, so the right side matches only if the index
    // in the file places the leaf. The narrow pairs, such as 2 and 2.05, must come through without
    // adjustment.
    for (std::size_t i = 0; i < 26; ++i) {
        EXPECT_DOUBLE_EQ(first.getLeftLeafPositions()[i], leaves[i][0]) << i;
        EXPECT_DOUBLE_EQ(first.getRightLeafPositions()[i], leaves[i][1]) << i;
    }
    // Along y from below: couch 0, gantry 0; up vector -z turns the collimator to 180.
    expectPoint(first.getIsocenter(), 0, 0, 0);
    EXPECT_DOUBLE_EQ(first.getCouchAngle(), 0);
    EXPECT_DOUBLE_EQ(first.getGantryAngle(), 0);
    EXPECT_DOUBLE_EQ(first.getCollimatorAngle(), 180);
    EXPECT_DOUBLE_EQ(first.getReferenceDose(), 8);

    const CKBeamComponents& second = *plan->getBeams()[1];
    // This beam runs the opposite way along y, from node (0, 800, 0) to the origin, which turns
    // the gantry from 0 to 180.
    EXPECT_DOUBLE_EQ(second.getGantryAngle(), 180);
    EXPECT_NEAR(second.getCollimatorAngle(), 90, 1e-9);
    EXPECT_DOUBLE_EQ(second.getMonitorUnits(), 90.25);
    // The last leaf of the second beam shows that its leaves are taken from its own segment and
    // not from the first beam, where leaf 25 is at -5.
    EXPECT_DOUBLE_EQ(second.getLeftLeafPositions()[25], -1);
}

TEST(CKPlanReader, TakesPrecisionIdentityFromReport) {
    TempDir dir;
    Export e = ckfixtures::incise2Export();
    Paths p = writeExport(dir, e);
    // A plan-details file that also names a patient.
    std::string details = ckfixtures::planXml(e);
    // A replaced length of 0 makes this an insertion in front of the machine name. The added names
    // are complete and valid, so reading them by mistake would give 'Person_Other' and not an
    // error.
    details.replace(details.find("<DEVICE_SERIALNO>"), 0,
                    "<FIRST_NAME>Other</FIRST_NAME><LAST_NAME>Person</LAST_NAME>"
                    "<MEDICAL_ID>X</MEDICAL_ID><PLAN_NAME>Y</PLAN_NAME>");
    dir.write(e.planFileName(), details);
    const auto plan = read(p);
    EXPECT_EQ(plan->getPatientName(), "Fixture_Ada");
    EXPECT_EQ(plan->getPatientID(), "CK-0001");
    EXPECT_EQ(plan->getPlanName(), "CK Plan 1");
}

TEST(CKPlanReader, PrefersPlanDetailsFileWhenBothAreGiven) {
    TempDir dir;
    Paths p = writeExport(dir, ckfixtures::incise2Export());
    // Text that cannot be parsed shows that plan.xml is not read once a plan-details name is
    // given; reading it would end in an error instead of two beams.
    p.plan = dir.write("plan.xml", "not XML at all");
    EXPECT_EQ(read(p)->getBeams().size(), 2u);
}

TEST(CKPlanReader, RefusesEmptyFileNames) {
    // None of the names used here is backed by a file, so the check for empty names has to come
    // before opening one. With both plan names empty, the message is about plan.xml.
    EXPECT_EQ(failureOf({"", "", "r.xml"}), "CKPlanReader: file name of plan.xml is empty. ");
    EXPECT_EQ(failureOf({"p.xml", "", ""}), "CKPlanReader: file name of report.xml is empty. ");
    EXPECT_STREQ(
        [] {
            try {
                // Called directly because readPlan treats an empty plan-details name as the
                // absence of that form and complains about plan.xml instead.
                CKPlanReader::readPrecisionExport("", "r.xml");
            } catch (const CKPlanReader::Error& e) {
                EXPECT_EQ(e.code(), CKPlanReader::Error::EMPTY_FILE_NAME);
                return std::string(e.what());
            }
            // Reached when nothing was thrown; the empty text then fails the comparison with the
            // expected message.
            return std::string();
        }()
            .c_str(),
        "CKPlanReader: file name of PlanDetails.xml is empty. ");
}

// The report's product text and version against the plan file's form.
struct VersionCase {
    const char* name;
    bool precision;
    // Replaces the whole line including its line break, so an empty text removes the element
    // altogether.
    std::string product;  // MULTIPLAN_VERSION element, whole; empty: none
    std::string version;  // REPORT element's start tag
    bool compatible;
};

class ReportVersion : public testing::TestWithParam<VersionCase> {};

// Starts from a consistent export, replaces the product line and the root's start tag in the
// report, and reads the result. The plan file is left alone, so only the fit between the report
// and the form of the plan decides. An incompatible pair must give the version message itself and
// not some later error.
TEST_P(ReportVersion, DecidesCompatibility) {
    const VersionCase& c = GetParam();
    TempDir dir;
    Export e = ckfixtures::circularExport(c.precision);
    Paths p = writeExport(dir, e);
    std::string report = ckfixtures::reportXml(e);
    const std::size_t product = report.find("  <MULTIPLAN_VERSION>");
    // The extra 1 takes the line break along with the product line.
    report.replace(product, report.find('\n', product) + 1 - product, c.product);
    const std::size_t start = report.find("<REPORT version");
    // Cuts from the start tag's '<' through its '>', so the case supplies the complete tag and can
    // leave out the version attribute.
    report.replace(start, report.find('>', start) + 1 - start, c.version);
    dir.write("report.xml", report);
    if (c.compatible)
        EXPECT_NO_THROW(read(p));
    else
        EXPECT_EQ(failureOf(p), "CKPlanReader: Incompatible reports.xml file version. ");
}

// The number differs from the 'MultiPlan 4.6.1' that the fixture writes, and both are accepted: it
// is the name in the text that counts, not the number after it.
const std::string MULTIPLAN = "<MULTIPLAN_VERSION>MultiPlan 5.3</MULTIPLAN_VERSION>\n";
const std::string PRECISION = "<MULTIPLAN_VERSION>Precision 3.1</MULTIPLAN_VERSION>\n";

// A plan.xml needs 'MultiPlan' in the product text and version '2.0.0'; a PlanDetails.xml goes
// with 'Precision' and '2.2.0'. The name may stand anywhere in the text but its case must match.
// The version is compared strictly: '2.0' and '2.0.0' followed by a blank are both refused, as is
// a missing attribute.
INSTANTIATE_TEST_SUITE_P(
    CKPlanReader, ReportVersion,
    testing::Values(
        VersionCase{"MultiPlanWithPlanFile", false, MULTIPLAN, "<REPORT version=\"2.0.0\">", true},
        VersionCase{"MultiPlanWithPlanDetails", true, MULTIPLAN, "<REPORT version=\"2.0.0\">",
                    false},
        VersionCase{"PrecisionWithPlanDetails", true, PRECISION, "<REPORT version=\"2.2.0\">",
                    true},
        VersionCase{"PrecisionWithPlanFile", false, PRECISION, "<REPORT version=\"2.2.0\">", false},
        VersionCase{"NameAnywhereInText", false,
                    "<MULTIPLAN_VERSION>Planning MultiPlan</MULTIPLAN_VERSION>",
                    "<REPORT version=\"2.0.0\">", true},
        VersionCase{"VersionWithTrailingBlank", false, MULTIPLAN, "<REPORT version=\"2.0.0 \">",
                    false},
        VersionCase{"ShortVersion", false, MULTIPLAN, "<REPORT version=\"2.0\">", false},
        VersionCase{"NoVersion", false, MULTIPLAN, "<REPORT>", false},
        VersionCase{"LowerCaseName", false, "<MULTIPLAN_VERSION>multiplan 5.3</MULTIPLAN_VERSION>",
                    "<REPORT version=\"2.0.0\">", false},
        VersionCase{"NoProductText", false, "", "<REPORT version=\"2.0.0\">", false}),
    [](const testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

// A missing root element is a different failure from a missing version: the reader has no element
// to take the attribute from, so the message is about the attribute and not about an incompatible
// version.
TEST(CKPlanReader, ReportWithoutReportElementFailsOnTheAttribute) {
    TempDir dir;
    Export e = ckfixtures::circularExport();
    Paths p = writeExport(dir, e);
    std::string report = ckfixtures::reportXml(e);
    // The 24 is the length of the start tag being replaced. The end tag is renamed as well, so the
    // report stays well-formed and the failure cannot come from the parser.
    report.replace(report.find("<REPORT version=\"2.0.0\">"), 24, "<OTHER>");
    report.replace(report.find("</REPORT>"), 9, "</OTHER>");
    dir.write("report.xml", report);
    EXPECT_EQ(failureOf(p), "CKPlanReader: No current node to get attribute on.");
}

TEST(CKPlanReader, ReadsPlanOfOnlyUndeliveredBeams) {
    TempDir dir;
    Export e = ckfixtures::circularExport();
    for (auto& beam : e.beams)
        beam.weight = "0";
    // With every weight at 0 no plan beam would claim a report beam, and an unclaimed one is an
    // error. The report then states a count of 0, which the reader accepts although it refuses a
    // BEAMSET size of 0.
    e.reportBeams.clear();
    Paths p = writeExport(dir, e);
    // The plan's reference dose, otherwise given by the first report beam.
    std::string report = ckfixtures::reportXml(e);
    // Placed before the PLAN element and at the level of the reference point, in hundredths, so
    // '1000' is expected as 10.
    report.replace(report.find("  <PLAN>"), 0, "  <REFERENCE_DOSE>1000</REFERENCE_DOSE>\n");
    dir.write("report.xml", report);
    const auto plan = read(p);
    EXPECT_TRUE(plan->getBeams().empty());
    EXPECT_DOUBLE_EQ(plan->getReferenceDose(), 10);
}

// Separates elements that may be empty from those that may be missing. Dose and percentage are
// present but empty and fall back to 0 and 100; the last-modified tag and the VOI name are cut out
// entirely and read as empty text. An absent percentage element, in contrast, is an error in the
// table of edits.
TEST(CKPlanReader, FillsDefaultsForEmptyAndOptionalFields) {
    TempDir dir;
    Export e = ckfixtures::circularExport();
    e.firstName = "";
    e.lastName = "";
    // Only the whole-number part is used, so 3.7 gives 3 and is not rounded to 4.
    e.fractions = "3.7";
    e.prescribedDose = "";
    e.prescribedPercentage = "";
    // The coord attribute is still written, with an empty value; the point is then taken as it
    // stands, without the axis swap of the IEC frame.
    e.referenceFrame = "";
    e.referencePoint = {4, 5, 6};
    Paths p = writeExport(dir, e);
    std::string plan = ckfixtures::planXml(e);
    const std::string modified =
        "<PERSON_LAST_MODIFIED_PLAN_TAG>planner</PERSON_LAST_MODIFIED_PLAN_TAG>";
    plan.erase(plan.find(modified), modified.size());
    dir.write(e.planFileName(), plan);
    std::string report = ckfixtures::reportXml(e);
    const std::string voi = "<PRESCRIBED_VOI_NAME>PTV</PRESCRIBED_VOI_NAME>";
    report.erase(report.find(voi), voi.size());
    dir.write("report.xml", report);
    // The local name hides the helper read(), so the reader is called by its full name; inside its
    // own initialiser the name would already mean the variable.
    const auto read = CKPlanReader::readPlan(p.plan, p.planDetails, p.report);
    // Both names are empty, which leaves only the underscore that joins them.
    EXPECT_EQ(read->getPatientName(), "_");
    EXPECT_EQ(read->getLastModifiedBy(), "");
    EXPECT_EQ(read->getNumberOfFractions(), 3);
    EXPECT_EQ(read->getPrescribedDose(), 0.0);
    EXPECT_EQ(read->getPrescribedPercentage(), 100.0);
    EXPECT_EQ(read->getPrescribedVoiName(), "");
    expectPoint(read->getReferencePoint(), 4, 5, 6);
}

// The copy placed after the real CT differs in study UID and origin, so taking the last match, or
// mixing values of the two data sets, would show in one of the two checks.
TEST(CKPlanReader, UsesFirstOfTwoPrimaryCts) {
    TempDir dir;
    Export e = ckfixtures::circularExport();
    Paths p = writeExport(dir, e);
    std::string report = ckfixtures::reportXml(e);
    // Searching from the MR modality onwards passes over the start tag of the MR data set, which
    // lies before that position, and finds the CT.
    const std::size_t start = report.find("<DICOM_IMAGE>", report.find("<MODALITY>MR"));
    // The 14 is the length of the closing tag, so the copied piece is a complete element.
    const std::size_t end = report.find("</DICOM_IMAGE>", start) + 14;
    std::string second = report.substr(start, end - start);
    // Changes the first occurrence only, which is the study UID; the series UID begins with the
    // same digits and keeps them.
    second.replace(second.find(e.studyUID), e.studyUID.size(), "9.9.9");
    second.replace(second.find("<X>-10</X>"), 10, "<X>77</X>");
    report.insert(end, second);
    dir.write("report.xml", report);
    const auto read = CKPlanReader::readPlan(p.plan, p.planDetails, p.report);
    EXPECT_EQ(read->getStudyInstanceUID(), e.studyUID);
    expectPoint(read->getImageOrigin(), -10, -20, 0);
}

// A point (x, y, z) in the IEC frame becomes (x, -z, y), so the origin (10, 20, 30) is expected as
// (10, -30, 20). Spacing and size have no direction: they swap their second and third values
// without a change of sign, giving (1, 3, 2) and (512, 512, 100). Their elements carry no frame
// attribute in the report, so they have to follow the frame stated for the origin.
TEST(CKPlanReader, ConvertsIecPatientFrame) {
    TempDir dir;
    Export e = ckfixtures::circularExport();
    e.originFrame = "IEC patient frame";
    e.origin = {10, 20, 30};
    e.spacing = {1, 2, 3};
    e.size = {512, 100, 512};
    e.referenceFrame = "IEC patient frame";
    e.referencePoint = {4, 5, 6};
    const auto plan = read(writeExport(dir, e));
    expectPoint(plan->getImageOrigin(), 10, -30, 20);
    expectPoint(plan->getImageSpacing(), 1, 3, 2);
    EXPECT_EQ(plan->getImageSize(), (CKPlanComponents::Size{512, 512, 100}));
    expectPoint(plan->getReferencePoint(), 4, -6, 5);
}

// One edit of a good export (every occurrence of `from` replaced) and what the reader
// answers; an empty expectation means that the edited export still reads.
struct Edit {
    const char* name;
    bool incise2;  // the Incise2 plan-details export, else the circular plan file
    bool inReport;
    // Has to match the generated text exactly, including line breaks and indentation where it
    // spans several elements. Context is needed when a value occurs more than once: '<Z>0</Z>'
    // alone would hit other points than the origin, so that case includes the closing ORIGIN tag.
    std::string from;
    // May contain the searched text, as when SPACING becomes SPACINGS; an empty text deletes the
    // match.
    std::string to;
    // Given without the common 'CKPlanReader: ' prefix, which the test adds. For 'Missing
    // FIRST_NAME Tag in ...' the three dots are dropped and only the part before them is compared,
    // because the rest of such a message is not fixed.
    std::string expected;  // whole message, or its beginning when it ends in "..."
};

// Lets a failing case be printed by name. Without it GoogleTest would fall back to dumping the
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Edit& e) {
    return out << e.name;
}

class EditedExport : public testing::TestWithParam<Edit> {};

// Writes a good export, applies the edit to the text of one of its two files, writes that file
// again and compares the outcome of reading. Apart from the edit the two files fit together, so
// the message can be attributed to it. Where one edit breaks several rules, the expected message
// also records which check comes first.
TEST_P(EditedExport, FailsWithMessage) {
    const Edit& edit = GetParam();
    TempDir dir;
    const Export e = edit.incise2 ? ckfixtures::incise2Export() : ckfixtures::circularExport();
    Paths p = writeExport(dir, e);
    std::string text = edit.inReport ? ckfixtures::reportXml(e) : ckfixtures::planXml(e);
    // Guards against an edit that no longer matches the fixture's text. Without it, a case that
    // expects a successful read would pass on an unchanged export.
    ASSERT_NE(text.find(edit.from), std::string::npos) << edit.from;
    // The search resumes behind the inserted text. Starting again at the same position would never
    // end for edits whose replacement contains the searched text, such as SIZE to SIZES. Replacing
    // every occurrence also renames start and end tags together, which keeps the XML well-formed.
    for (std::size_t at = text.find(edit.from); at != std::string::npos;
         at = text.find(edit.from, at + edit.to.size()))
        text.replace(at, edit.from.size(), edit.to);
    dir.write(edit.inReport ? "report.xml" : e.planFileName(), text);
    const std::string message = failureOf(p);
    const std::string prefix = "CKPlanReader: ";
    const std::string& expected = edit.expected;
    // Empty is tested first because it means success, not an empty message. The length check in
    // the next branch keeps the subtraction of 3 from wrapping around and leaves at least one
    // character to compare.
    if (expected.empty())
        EXPECT_EQ(message, "no failure");
    else if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0)
        EXPECT_EQ(message.substr(0, prefix.size() + expected.size() - 3),
                  prefix + expected.substr(0, expected.size() - 3));
    else
        EXPECT_EQ(message, prefix + expected);
}

// Named values for the two bool fields of Edit; they keep a row from reading as a bare pair of
// true and false. This one selects the plan.xml form, where the identity is edited in the plan
// file.
const bool CIRCULAR = false;
// Selects the PlanDetails.xml form, whose identity sits in the report, which is why the empty plan
// name is an edit of the report there.
const bool INCISE2 = true;
const bool PLAN = false;
const bool REPORT = true;

const std::string BEAM_TWO =
    "<ID>2</ID>\n      <WEIGHT>0</WEIGHT>\n      <COLLIMATOR_SIZE>10</COLLIMATOR_SIZE>";

// Limits are inclusive: collimator size 60 and leaf position 70 read, 60.01 and -70.0001 do not.
// Whole numbers are taken from the leading digits, so a leaf index of '1e10' still counts as 1 and
// a segment count of '2.0x' as 2. Undelivered beams are checked too: the second beam, of weight 0,
// still fails on a repeated ID or an unreadable coordinate. Instances are numbered from 0, so with
// 2 beams of 2 banks of 26 leaves the last of 104 leaves is instance 103.
INSTANTIATE_TEST_SUITE_P(
    CKPlanReader, EditedExport,
    testing::Values(
        // identity and header fields
        Edit{"MissingFirstName", CIRCULAR, PLAN, "<FIRST_NAME>Ada</FIRST_NAME>", "",
             "Missing FIRST_NAME Tag in ..."},
        Edit{"EmptyNames", CIRCULAR, PLAN, "<FIRST_NAME>Ada</FIRST_NAME>",
             "<FIRST_NAME></FIRST_NAME>", ""},
        Edit{"EmptyPatientID", CIRCULAR, PLAN, "<MEDICAL_ID>CK-0001</MEDICAL_ID>",
             "<MEDICAL_ID></MEDICAL_ID>",
             "While reading patient ID: patient ID is empty, PatientIDTag MEDICAL_ID was not read "
             "properly."},
        Edit{"EmptyMachineName", CIRCULAR, PLAN, "<CKSYSTEM_NAME>CKROOM1</CKSYSTEM_NAME>",
             "<CKSYSTEM_NAME/>",
             "While reading treatment machine name: treatmentMachineName is empty, tag "
             "CKSYSTEM_NAME was not read properly."},
        Edit{"MachineNameOfOtherForm", INCISE2, PLAN, "DEVICE_SERIALNO>CKROOM1</DEVICE_SERIALNO",
             "CKSYSTEM_NAME>CKROOM1</CKSYSTEM_NAME", "Missing DEVICE_SERIALNO Tag in ..."},
        Edit{"EmptyPlanName", INCISE2, REPORT, "<PLAN_NAME>CK Plan 1</PLAN_NAME>", "<PLAN_NAME/>",
             "While reading RT plan name: RTPlanName is empty, RTPlanNameTag PLAN_NAME was not "
             "read properly. "},
        // image geometry
        Edit{"NoPrimaryCt", CIRCULAR, REPORT, "<MODALITY>CT</MODALITY>", "<MODALITY>MR</MODALITY>",
             "Could not find primary CT dataset in report file. "},
        Edit{"PrimaryWithTrailingBlank", CIRCULAR, REPORT,
             "<PRIMARY>1</PRIMARY>\n      <MODALITY>CT", "<PRIMARY>1 </PRIMARY><MODALITY>CT",
             "Could not find primary CT dataset in report file. "},
        Edit{"NoCoordinateInformation", CIRCULAR, REPORT, "IMAGE_COORDINATE_INFORMATION",
             "IMAGE_COORDINATES",
             "Could not locate ImageCoordinateInformation for primary CT dataset in report "
             "file. "},
        Edit{"OriginInOtherFrame", CIRCULAR, REPORT, "coord=\"DICOM patient frame\" unit",
             "coord=\"patient\" unit",
             "DICOM image set origin was not given in either IEC or DICOM patient coordinates. "},
        Edit{"OriginInCentimetres", CIRCULAR, REPORT, "frame\" unit=\"mm\"", "frame\" unit=\"cm\"",
             "DICOM image set origin was not given in mm units. "},
        Edit{"OriginZBeforeY", CIRCULAR, REPORT, "<Y>-20</Y>\n          <Z>0</Z>",
             "<Z>0</Z><Y>-20</Y>", "DICOM image set origin did not contain Y tag. "},
        Edit{"OriginOtherElementBetween", CIRCULAR, REPORT, "<X>-10</X>", "<X>-10</X><W>1</W>",
             "DICOM image set origin did not contain Y tag. "},
        Edit{"OriginCommentBetweenIsFine", CIRCULAR, REPORT, "<X>-10</X>",
             "<V>0</V><X>-10</X><!-- c -->text", ""},
        Edit{"OriginWithoutX", CIRCULAR, REPORT, "<X>-10</X>", "<V>-10</V>",
             "DICOM image set origin did not contain X tag. "},
        Edit{"NoSpacing", CIRCULAR, REPORT, "SPACING", "SPACINGS",
             "Could not locate SpacingInformation for primary CT dataset in report file. "},
        Edit{"SpacingUnit", CIRCULAR, REPORT, "<SPACING unit=\"mm\"", "<SPACING unit=\"cm\"",
             "DICOM image set spacing was not given in mm units. "},
        Edit{"SpacingWithoutZ", CIRCULAR, REPORT, "<Z>2.5</Z>", "",
             "DICOM image set spacing did not contain Z tag. "},
        Edit{"SizeUnit", CIRCULAR, REPORT, "unit=\"voxel\"", "unit=\"mm\"",
             "DICOM image set size was not given in voxel units. "},
        Edit{"NoSize", CIRCULAR, REPORT, "SIZE", "SIZES",
             "Could not locate SizeInformation for primary CT dataset in report file. "},
        Edit{"EmptyOriginZ", CIRCULAR, REPORT, "<Z>0</Z>\n        </ORIGIN>", "<Z></Z></ORIGIN>",
             "While reading CT Coordinate Origin from report: CT Origin Coordinate ZTag is empty "
             "or was not read properly. "},
        Edit{"EmptySpacingX", CIRCULAR, REPORT, "<X>0.5</X>", "<X></X>",
             "While reading CT Coordinate Origin from report: spacing value could not be "
             "interpreted as a number: , 0.75, 2.5"},
        Edit{"OriginNotANumber", CIRCULAR, REPORT, "<X>-10</X>", "<X>nan</X>",
             "While reading CT Coordinate Origin from report: coordinate value could not be "
             "interpreted as a number: nan, -20, 0"},
        Edit{"OriginInfinite", CIRCULAR, REPORT, "<X>-10</X>", "<X>-1e999</X>",
             "While reading CT Coordinate Origin from report: coordinate value was out of range: "
             "-1e999, -20, 0"},
        Edit{"SizeOutOfRange", CIRCULAR, REPORT, "<X>5</X>", "<X>99999999999</X>",
             "While reading CT Coordinate Origin from report: size value was out of range: "
             "99999999999, 4, 3"},
        // study UID
        Edit{"TwoStudyUIDs", CIRCULAR, REPORT, "<STUDY_UID>1.2.3.999</STUDY_UID>",
             "<STUDY_UID>1.2.3.999</STUDY_UID><STUDY_UID>1</STUDY_UID>",
             "While reading report.xml (readDICOMImageUID()): Number of studyUID tag is not "
             "consistent. "},
        Edit{"NoSeriesUID", CIRCULAR, REPORT, "<SERIES_UID>1.2.3.999.1</SERIES_UID>", "",
             "While reading report.xml (readDICOMImageUID()): Number of seriesUID tag is not "
             "consistent. "},
        Edit{"EmptyStudyUID", CIRCULAR, REPORT, "<STUDY_UID>1.2.826.0.1.3680043.9.7777.1<",
             "<STUDY_UID><",
             "While reading report.xml (readDICOMImageUID()): DicomImageStudyUIDTag STUDY_UID "
             "was not read properly. "},
        // fractions and prescription
        Edit{"ZeroFractions", CIRCULAR, REPORT, "<PLANNED_DOSE_FRACTION_NUMBERS>3<",
             "<PLANNED_DOSE_FRACTION_NUMBERS>0<",
             "While reading report.xml (readNumberOfFractions()): NumberOfFractionsTag "
             "PLANNED_DOSE_FRACTION_NUMBERS is empty or was not read properly. "},
        Edit{"FractionsText", CIRCULAR, REPORT, "<PLANNED_DOSE_FRACTION_NUMBERS>3<",
             "<PLANNED_DOSE_FRACTION_NUMBERS>three<",
             "While reading report.xml (readNumberOfFractions()): number of fractions entry could "
             "not be interpreted as a number: three"},
        Edit{"NegativeDose", CIRCULAR, REPORT, "<PRESCRIBED_DOSE>2400<", "<PRESCRIBED_DOSE>-1<",
             "While reading report.xml (readPrescriptionItems()): PrescriptionDoseTag "
             "PRESCRIBED_DOSE is empty or was not read properly. "},
        Edit{"DoseNotANumber", CIRCULAR, REPORT, "<PRESCRIBED_DOSE>2400<", "<PRESCRIBED_DOSE>NaN<",
             "While reading report.xml (readPrescriptionItems()): prescription dose could not be "
             "interpreted as a number: NaN"},
        Edit{"PercentageAbove100", CIRCULAR, REPORT, "<PRESCRIBED_PERCENTAGE>80<",
             "<PRESCRIBED_PERCENTAGE>100.5<",
             "While reading report.xml (readPrescriptionItems()): PrescriptionPercentageTag "
             "PRESCRIBED_PERCENTAGE is empty or was not read properly. "},
        Edit{"PercentageInfinite", CIRCULAR, REPORT, "<PRESCRIBED_PERCENTAGE>80<",
             "<PRESCRIBED_PERCENTAGE>inf<",
             "While reading report.xml (readPrescriptionItems()): prescription percentage value "
             "was out of range: inf"},
        Edit{"NoPercentage", CIRCULAR, REPORT, "<PRESCRIBED_PERCENTAGE>80</PRESCRIBED_PERCENTAGE>",
             "", "Missing PRESCRIBED_PERCENTAGE Tag in ..."},
        // reference point
        Edit{"ReferencePointText", CIRCULAR, REPORT, "<X>1</X>", "<X>a</X>",
             "REFERENCE_POINT/REFERENCE_DOSE coordinate value could not be interpreted as a "
             "number: a, 2, 3"},
        Edit{"ReferenceDoseOutOfRange", CIRCULAR, REPORT, "<REFERENCE_DOSE>1200<",
             "<REFERENCE_DOSE>1e400<",
             "REFERENCE_POINT/REFERENCE_DOSE  coordinate value was out of range: 1, 2, 3"},
        Edit{"NoReferencePoint", CIRCULAR, REPORT, "REFERENCE_POINT", "REFERENCE_PT",
             "Requested instance 0 of tag REFERENCE_POINT not available in ..."},
        // beam set
        Edit{"BeamsetSizeZero", CIRCULAR, PLAN, "<BEAMSET size=\"3\">", "<BEAMSET size=\"0\">",
             "BeamSetSize is 0."},
        Edit{"BeamsetSizeText", CIRCULAR, PLAN, "<BEAMSET size=\"3\">", "<BEAMSET size=\"x\">",
             "While reading BeamsetSize: beamset size entry could not be interpreted as a "
             "number: x"},
        Edit{"BeamsetSizeAbsent", CIRCULAR, PLAN, "<BEAMSET size=\"3\">", "<BEAMSET>",
             "While reading BeamsetSize: beamset size entry could not be interpreted as a "
             "number: "},
        Edit{"BeamsetSizeOutOfRange", CIRCULAR, PLAN, "<BEAMSET size=\"3\">",
             "<BEAMSET size=\"2147483648\">",
             "While reading BeamsetSize: beamset size value was out of range: 2147483648"},
        Edit{"NegativeBeamsetSize", CIRCULAR, PLAN, "<BEAMSET size=\"3\">", "<BEAMSET size=\"-3\">",
             "Number of BEAM, ID, WEIGHT, NODE_COORD, TARGET_COORD,  tag(s) is not same as "
             "number of beams -3"},
        Edit{"MissingWeight", CIRCULAR, PLAN, "<WEIGHT>150.5</WEIGHT>", "",
             "Number of WEIGHT,  tag(s) is not same as number of beams 3"},
        Edit{"UnknownCollimatorType", CIRCULAR, PLAN, "<COLLIMATOR_TYPE>0<", "<COLLIMATOR_TYPE>3<",
             "Unknown collimatorType value."},
        Edit{"CollimatorTypeText", CIRCULAR, PLAN, "<COLLIMATOR_TYPE>0<", "<COLLIMATOR_TYPE>fixed<",
             "Collimator Type could not be interpreted as a number: fixed"},
        Edit{"TooManyReportBeams", CIRCULAR, REPORT, "<NUMBER_OF_NON_ZERO_BEAMS>2<",
             "<NUMBER_OF_NON_ZERO_BEAMS>4<",
             "NUMBER_OF_BEAMS: larger than BEAMSET size. Possibly wrong reports.xml file."},
        Edit{"ReportBeamCountText", CIRCULAR, REPORT, "<NUMBER_OF_NON_ZERO_BEAMS>2<",
             "<NUMBER_OF_NON_ZERO_BEAMS>two<",
             "Number of beams could not be interpreted as a number: two"},
        Edit{"ReportBeamNotANumber", CIRCULAR, REPORT, "<MU>150.5</MU>", "<MU>x</MU>",
             "BEAM group could not be interpreted as a number: ID 3, MUx, REFERENCE_DOSE 1500"},
        Edit{"ReportBeamOutOfRange", CIRCULAR, REPORT, "<MU>150.5</MU>", "<MU>1e500</MU>",
             "BEAM group values were out of range: ID3, MU1e500, REFERENCE_DOSE 1500"},
        Edit{"ReportBeamMissing", CIRCULAR, REPORT, "<NUMBER_OF_NON_ZERO_BEAMS>2<",
             "<NUMBER_OF_NON_ZERO_BEAMS>3<",
             "Requested instance 2 of tag BEAM not available in ..."},
        Edit{"WeightText", CIRCULAR, PLAN, "<WEIGHT>150.5</WEIGHT>", "<WEIGHT>w</WEIGHT>",
             "BEAM ID and Weight could not be interpreted as a number: 3, w"},
        Edit{"WeightInfinite", CIRCULAR, PLAN, "<WEIGHT>150.5</WEIGHT>",
             "<WEIGHT>infinity</WEIGHT>", "BEAM ID and Weight were out of range: 3, infinity"},
        Edit{"DuplicateIDOfUndeliveredBeam", CIRCULAR, PLAN, "<ID>2</ID>", "<ID>1</ID>",
             "BEAM ID '1' not unique in Cyberknife plan-xml-file"},
        Edit{"CollimatorSizeBelow5", CIRCULAR, PLAN, "<COLLIMATOR_SIZE>5<",
             "<COLLIMATOR_SIZE>4.99<", "Collimator Size was out of range: 4.990000"},
        Edit{"CollimatorSizeAbove60", CIRCULAR, PLAN, "<COLLIMATOR_SIZE>5<",
             "<COLLIMATOR_SIZE>60.01<", "Collimator Size was out of range: 60.010000"},
        Edit{"CollimatorSize4", CIRCULAR, PLAN, "<COLLIMATOR_SIZE>5<", "<COLLIMATOR_SIZE>4<",
             "Collimator Size was out of range: 4.000000"},
        Edit{"CollimatorSizeText", CIRCULAR, PLAN, "<COLLIMATOR_SIZE>5<", "<COLLIMATOR_SIZE>big<",
             "Collimator Size could not be interpreted as a number: big"},
        Edit{"CollimatorSize60IsFine", CIRCULAR, PLAN, "<COLLIMATOR_SIZE>5<",
             "<COLLIMATOR_SIZE>60<", ""},
        Edit{"NodeUnit", CIRCULAR, PLAN, "<NODE_COORD unit=\"mm\"", "<NODE_COORD unit=\"cm\"",
             "NodeCoordinate unit is not mm !"},
        Edit{"NodeFrame", CIRCULAR, PLAN, "<NODE_COORD unit=\"mm\" coord=\"DICOM patient frame\"",
             "<NODE_COORD unit=\"mm\" coord=\"IEC patient frame\"",
             "NodeCoordinate frame is not DICOM patient frame !"},
        Edit{"TargetUnit", CIRCULAR, PLAN, "<TARGET_COORD unit=\"mm\"",
             "<TARGET_COORD unit=\"inch\"", "TargetCoordinate unit is not mm !"},
        Edit{"TargetFrame", CIRCULAR, PLAN,
             "<TARGET_COORD unit=\"mm\" coord=\"DICOM patient frame\"", "<TARGET_COORD unit=\"mm\"",
             "TargetCoordinate frame is not DICOM patient frame !"},
        Edit{"NodeText", CIRCULAR, PLAN, "<X>800</X>", "<X>east</X>",
             "NODE coordinate value could not be interpreted as a number: east, 0, 0"},
        Edit{"TargetOutOfRange", CIRCULAR, PLAN, "<Z>100</Z>", "<Z>-1e309</Z>",
             "TARGET coordinate value was out of range: 0, 0, -1e309"},
        Edit{"UndeliveredBeamCoordinatesAreChecked", CIRCULAR, PLAN, "<Y>-800</Y>", "<Y>?</Y>",
             "NODE coordinate value could not be interpreted as a number: 0, ?, 0"},
        Edit{"NodeOnTarget", CIRCULAR, PLAN, "<Z>100</Z>", "<Z>0</Z>",
             "While computing isocenter: nodePos and targetPos have 0 distance, undefined beam "
             "direction vector."},
        Edit{"DirectionOverflows", CIRCULAR, PLAN, "<Z>100</Z>", "<Z>1.7e308</Z>", ""},
        Edit{"NodeAndTargetFarApart", CIRCULAR, PLAN,
             "<X>0</X>\n        <Y>0</Y>\n        <Z>100</Z>",
             "<X>1.7e308</X><Y>0</Y><Z>-1.7e308</Z>",
             "While computing isocenter: nodePos and targetPos do not give a finite "
             "isocenter."},
        Edit{"NoReportBeamForPlanBeam", CIRCULAR, REPORT, "<BEAM_PLAN_ID>3<", "<BEAM_PLAN_ID>4<",
             "Could not associate beam of node ID 3. Possibly wrong reports.xml file."},
        Edit{"MuDiffers", CIRCULAR, REPORT, "<MU>100</MU>", "<MU>100.0001</MU>",
             "Plan file BEAM->WEIGHT did not Match report file BEAM->MU for Beam ID 1. Possibly "
             "wrong reports.xml file."},
        Edit{"MuWithinTolerance", CIRCULAR, REPORT, "<MU>100</MU>", "<MU>100.000001</MU>", ""},
        Edit{"UnclaimedReportBeam", CIRCULAR, REPORT,
             "<NUMBER_OF_NON_ZERO_BEAMS>2</NUMBER_OF_NON_ZERO_BEAMS>",
             "<NUMBER_OF_NON_ZERO_BEAMS>3</NUMBER_OF_NON_ZERO_BEAMS><BEAM><BEAM_PLAN_ID>7</"
             "BEAM_PLAN_ID><MU>1</MU>"
             "<REFERENCE_DOSE>1</REFERENCE_DOSE></BEAM>",
             "Beam CKID 7 in report file was not associated with a beam in plan file."},
        // multileaf collimator
        Edit{"MlcVersion", INCISE2, PLAN, "<ACCURAY_MLC_VERSION_TYPE>2<",
             "<ACCURAY_MLC_VERSION_TYPE>1<", "ACCURAY_MLC_VERSION_TYPE is not the expected type"},
        Edit{"MlcVersionText", INCISE2, PLAN, "<ACCURAY_MLC_VERSION_TYPE>2<",
             "<ACCURAY_MLC_VERSION_TYPE>v2<",
             "MLC version could not be interpreted as a number: v2"},
        Edit{"MlcBanks", INCISE2, PLAN, "<NUMBER_OF_BANKS>2<", "<NUMBER_OF_BANKS>1<",
             "NUMBER_OF_BANKS is not 2 !"},
        Edit{"MlcBanksOutOfRange", INCISE2, PLAN, "<NUMBER_OF_BANKS>2<",
             "<NUMBER_OF_BANKS>-99999999999<",
             "MLC number of banks value was out of range: -99999999999"},
        Edit{"FirstBankLeafCount", INCISE2, PLAN, "<NUMBER_OF_LEAVES>26<", "<NUMBER_OF_LEAVES>25<",
             "NUMBER_OF_LEAVES is not the expected value !"},
        Edit{"LeafCountText", INCISE2, PLAN, "<NUMBER_OF_LEAVES>26<", "<NUMBER_OF_LEAVES>many<",
             "MLC number of leaves could not be interpreted as a number: many many"},
        Edit{"NegativeSecondBank", INCISE2, PLAN, "1\">\n      <NUMBER_OF_LEAVES>26<",
             "1\">\n      <NUMBER_OF_LEAVES>-1<",
             "MLC number of leaves value was out of range: 26 -1"},
        Edit{"AbsurdSecondBank", INCISE2, PLAN, "1\">\n      <NUMBER_OF_LEAVES>26<",
             "1\">\n      <NUMBER_OF_LEAVES>2000000000<",
             "MLC number of leaves value was out of range: 26 2000000000"},
        Edit{"SegmentsAboveBeamset", INCISE2, REPORT, "<MLC_NUMBER_OF_SEGMENTS>2<",
             "<MLC_NUMBER_OF_SEGMENTS>3<",
             "MLC_NUMBER_OF_SEGMENTS: larger than BEAMSET size. Possibly wrong reports.xml file."},
        Edit{"SegmentsText", INCISE2, REPORT, "<MLC_NUMBER_OF_SEGMENTS>2<",
             "<MLC_NUMBER_OF_SEGMENTS>2.0x<", ""},
        Edit{"UpVectorText", INCISE2, REPORT, "<Z>-1</Z>", "<Z>down</Z>",
             "MLC alignment group could not be interpreted as a number: ID 11, MU80, UP-X 0, "
             "UP-Y 0, UP-Z down, REFERENCE_DOSE 800"},
        Edit{"UpVectorOutOfRange", INCISE2, REPORT, "<Z>-1</Z>", "<Z>-1e999</Z>",
             "MLC alignment group values were out of range: ID11, MU80, UP-X 0, UP-Y0, "
             "UP-Z-1e999, REFERENCE_DOSE 800"},
        Edit{"NoUpVectorMatch", INCISE2, REPORT, "<BEAM_PLAN_ID>12<", "<BEAM_PLAN_ID>13<",
             "Could not associate UPVECTOR for collimator alignment of node ID 12. Possibly wrong "
             "reports.xml file."},
        Edit{"LeafOutsideLimits", INCISE2, PLAN, "<POSITION_X>20<", "<POSITION_X>75.5<",
             "Leaf position 75.500000 is outside limts -70.000000 ,70.000000"},
        Edit{"LeafAtLimit", INCISE2, PLAN, "<POSITION_X>20<", "<POSITION_X>70<", ""},
        Edit{"LeafJustOutside", INCISE2, PLAN, "<POSITION_X>20<", "<POSITION_X>-70.0001<",
             "Leaf position -70.000100 is outside limts -70.000000 ,70.000000"},
        Edit{"LeafNotANumber", INCISE2, PLAN, "<POSITION_X>20<", "<POSITION_X>nan<",
             "MLC segment group could not be interpreted as a number: bank index 1, leaf index "
             "1, leaf position nan"},
        Edit{"LeafIndexOutOfRange", INCISE2, PLAN, "<LEAF_INDEX>1<", "<LEAF_INDEX>1e10<", ""},
        Edit{"LeafIndexBeyondBank", INCISE2, PLAN, "<LEAF_INDEX>1<", "<LEAF_INDEX>26<",
             "LEAF_INDEX is not an expected value !"},
        Edit{"NegativeLeafIndex", INCISE2, PLAN, "<LEAF_INDEX>1<", "<LEAF_INDEX>-1<",
             "LEAF_INDEX is not an expected value !"},
        Edit{"HugeLeafIndex", INCISE2, PLAN, "<LEAF_INDEX>1<", "<LEAF_INDEX>99999999999<",
             "MLC segment group values were out of range: bank index 0, leaf index 99999999999, "
             "leaf position 0"},
        Edit{"BankIndex", INCISE2, PLAN, "<BANK_INDEX>0<", "<BANK_INDEX>2<",
             "BANK_INDEX is not an expected value !"},
        Edit{"LeafNeverGiven", INCISE2, PLAN, "<LEAF_INDEX>25<", "<LEAF_INDEX>24<",
             "MLC leftLeaf was not filled properly !"},
        Edit{"TooFewLeaves", INCISE2, PLAN,
             "<LEAF><BANK_INDEX>1</BANK_INDEX><LEAF_INDEX>0</LEAF_INDEX><POSITION_X>1</"
             "POSITION_X></LEAF>",
             "", "Requested instance 103 of tag LEAF not available in ..."}),
    [](const testing::TestParamInfo<Edit>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Exports are read with external entities refused: the declared entity is never fetched.
TEST(CKPlanReader, RefusesExportThatDeclaresExternalEntity) {
    TempDir dir;
    Export e = ckfixtures::circularExport();
    Paths p = writeExport(dir, e);
    // The entity points at a file that really exists and is readable, so its content would turn up
    // in the patient name if the entity were resolved.
    const std::string secret = dir.write("secret.txt", "Outside");
    std::string plan = ckfixtures::planXml(e);
    // The 6 is the length of the root's start tag. The declaration has to stand before the root
    // element, and its name matches the root, so the document is well-formed apart from what the
    // entity refers to.
    plan.replace(plan.find("<PLAN>"), 6,
                 "<!DOCTYPE PLAN [<!ENTITY outside SYSTEM \"file://" + secret + "\">]>\n<PLAN>");
    // The 15 covers the start tag and the name 'Ada'; the closing tag stays, so the entity becomes
    // the whole content of the element.
    plan.replace(plan.find("<FIRST_NAME>Ada"), 15, "<FIRST_NAME>&outside;");
    dir.write(e.planFileName(), plan);
    std::string message;
    try {
        const auto read = CKPlanReader::readPlan(p.plan, p.planDetails, p.report);
        // A successful read is turned into a message as well. It lacks the reader's prefix, so the
        // check after the block fails and shows the name that was read.
        message = "read as " + read->getPatientName();
    } catch (const CKPlanReader::Error& error) {
        message = error.what();
        // The refusal has to be reported as an error of the XML reader, not as a missing or empty
        // first name found later.
        EXPECT_EQ(error.code(), CKPlanReader::Error::XML_READER);
    }
    // A reverse search limited to position 0 succeeds only when the text begins with the prefix.
    EXPECT_EQ(message.rfind("CKPlanReader: ", 0), 0u) << message;
    // Checked separately so that an error message that quotes the entity's content fails as well.
    EXPECT_EQ(message.find("Outside"), std::string::npos) << message;
}

TEST(CKPlanReader, ReportsUnreadableFileWithReaderText) {
    TempDir dir;
    Paths p = writeExport(dir, ckfixtures::circularExport());
    // The file breaks off inside an open element, so the parser fails although the version
    // attribute is the right one.
    dir.write("report.xml", "<REPORT version=\"2.0.0\"><MULTIPLAN_VERSION>");
    const std::string message = failureOf(p);
    EXPECT_EQ(message.rfind("CKPlanReader: ", 0), 0u) << message;
    // Searching from position 1 passes over the prefix at the start; a second one would mean that
    // an error already carrying the prefix had been wrapped again.
    EXPECT_EQ(message.find("CKPlanReader: ", 1), std::string::npos) << message;
    // A name under which no file was written must end in the same kind of error as a broken file;
    // failureOf would let another exception type escape.
    p.report = dir.file("absent.xml");
    EXPECT_EQ(failureOf(p).rfind("CKPlanReader: ", 0), 0u);
}

}  // namespace
