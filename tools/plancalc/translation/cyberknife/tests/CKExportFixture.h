/*
 * Builds the XML text of a plan file and its matching report from one Export value. The circular
 * and Incise2 builders fill an Export with beams, a test may then change fields, and planXml and
 * reportXml turn it into text through the small element, point and number helpers. Both texts must
 * come from the same Export, because beam numbers, monitor units and the form of the export have
 * to agree between the files. The precision flag moves the patient identity from the plan file to
 * the report, and the collimator type decides which beam elements are written. Tests search and
 * edit the resulting text literally, so blanks, line breaks and element order are part of what
 * callers depend on.
 */
#pragma once

// Writes CyberKnife exports (plan file or plan-details file, and the report) from small
// spec structs whose defaults give a readable export, so that each test sets only what
// matters. The geometry of the default planning CT is that of the DICOM fixture builder's
// default CT series.

#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace ckfixtures {

using Point = std::array<double, 3>;

inline std::string number(double value) {
    std::ostringstream text;
    // The default of six digits would turn 1234.5678 into 1234.57; fifteen keep every decimal of
    // up to fifteen significant digits as it was written, provided it is within the normal range
    // of double.
    text.precision(15);
    text << value;
    return text.str();
}

struct PlanBeam {
    int id = 1;
    // Kept as text so that a value reaches the file exactly as given, even when it is empty or no
    // number. The text '0' marks a beam that is not delivered.
    std::string weight = "100";
    double collimatorSize = 5;  // circular collimators only
    Point node{};
    // Lies 100 away from the default node, since the reader refuses a beam whose node and target
    // coincide.
    Point target{0, 0, 100};
    // Incise2 only: one (bank 0, bank 1) position pair per leaf index.
    std::vector<std::array<double, 2>> leaves;
};

struct ReportBeam {
    // Must name the id of a delivered PlanBeam; the reader refuses a report beam that no plan beam
    // claims.
    int planId = 1;
    // Has to agree with the weight of the plan beam: against 100, the reader takes 100.000001 but
    // not 100.0001.
    std::string mu = "100";
    std::string referenceDose = "1200";  // hundredths
    Point up{};                          // Incise2 only
};

struct Export {
    bool precision = false;  // "PlanDetails.xml" form, else "plan.xml"
    int collimatorType = 0;  // 0, 1 circular, 2 Incise2
    std::string firstName = "Ada";
    std::string lastName = "Fixture";
    std::string medicalID = "CK-0001";
    std::string planName = "CK Plan 1";
    std::string machineName = "CKROOM1";
    std::string lastModifiedBy = "planner";
    // With 'IEC patient frame' instead, the reader swaps axes of origin, spacing and size.
    std::string originFrame = "DICOM patient frame";
    Point origin{-10, -20, 0};
    Point spacing{0.5, 0.75, 2.5};
    // Three different counts, like the three different spacings, so that exchanged axes show up in
    // a comparison.
    std::array<int, 3> size{5, 4, 3};
    std::string studyUID = "1.2.826.0.1.3680043.9.7777.1";
    std::string fractions = "3";
    // In hundredths, like the reference dose of a beam: '2400' is read as 24.
    std::string prescribedDose = "2400";
    std::string prescribedPercentage = "80";
    std::string prescribedVoiName = "PTV";
    std::string referenceFrame = "DICOM patient frame";
    Point referencePoint{1, 2, 3};
    std::vector<PlanBeam> beams;
    // Filled separately from beams and holding the delivered ones only, so its positions need not
    // line up with those of beams.
    std::vector<ReportBeam> reportBeams;

    std::string planFileName() const { return precision ? "PlanDetails.xml" : "plan.xml"; }
};

inline std::string xyz(const std::string& name, const Point& p, const std::string& attributes,
                       const std::string& indent) {
    // The attributes follow the name directly, so a text that is not empty must begin with a
    // blank. X, Y and Z have to keep this order: the reader reports a missing Y when Z comes
    // first.
    return indent + "<" + name + attributes + ">\n" + indent + "  <X>" + number(p[0]) + "</X>\n" +
           indent + "  <Y>" + number(p[1]) + "</Y>\n" + indent + "  <Z>" + number(p[2]) + "</Z>\n" +
           indent + "</" + name + ">\n";
}

inline std::string element(const std::string& name, const std::string& text,
                           const std::string& indent) {
    // The text goes in without escaping, so it must already be valid XML content.
    return indent + "<" + name + ">" + text + "</" + name + ">\n";
}

inline std::string identity(const Export& e, const std::string& indent) {
    return indent + "<PATIENT>\n" + element("FIRST_NAME", e.firstName, indent + "  ") +
           element("LAST_NAME", e.lastName, indent + "  ") +
           element("MEDICAL_ID", e.medicalID, indent + "  ") + indent + "</PATIENT>\n" +
           element("PLAN_NAME", e.planName, indent);
}

inline std::string planXml(const Export& e) {
    const std::string root = e.precision ? "CK_PLAN_DETAILS" : "PLAN";
    const bool mlc = e.collimatorType == 2;
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + ">\n";
    if (!e.precision)
        x += identity(e, "  ");
    x += element(e.precision ? "DEVICE_SERIALNO" : "CKSYSTEM_NAME", e.machineName, "  ");
    x += element("PERSON_LAST_MODIFIED_PLAN_TAG", e.lastModifiedBy, "  ");
    x += "  <ALIGN_SETUP>\n" +
         element("COLLIMATOR_TYPE", std::to_string(e.collimatorType), "    ") +
         "  </ALIGN_SETUP>\n";
    if (mlc) {
        x += "  <MLC_PROPERTIES>\n" + element("ACCURAY_MLC_VERSION_TYPE", "2", "    ") +
             element("NUMBER_OF_BANKS", "2", "    ");
        for (int bank = 0; bank < 2; ++bank)
            x += "    <BANK_PROPERTY bank=\"" + std::to_string(bank) + "\">\n" +
                 element("NUMBER_OF_LEAVES", "26", "      ") + "    </BANK_PROPERTY>\n";
        x += "  </MLC_PROPERTIES>\n";
    }
    const std::string frame = " unit=\"mm\" coord=\"DICOM patient frame\"";
    // The count is taken from the beams themselves; the reader compares it with the number of beam
    // elements.
    x += "  <BEAMSET size=\"" + std::to_string(e.beams.size()) + "\">\n";
    for (const PlanBeam& b : e.beams) {
        x += "    <BEAM>\n" + element("ID", std::to_string(b.id), "      ") +
             element("WEIGHT", b.weight, "      ");
        if (!mlc)
            x += element("COLLIMATOR_SIZE", number(b.collimatorSize), "      ");
        x += xyz("NODE_COORD", b.node, frame, "      ");
        x += xyz("TARGET_COORD", b.target, frame, "      ");
        if (mlc) {
            x += "      <SEGMENT>\n";
            for (int bank = 0; bank < 2; ++bank) {
                for (std::size_t leaf = 0; leaf < b.leaves.size(); ++leaf) {
                    // Bank 1 in falling leaf order: the leaf index, not the order, places it.
                    const std::size_t index = bank == 0 ? leaf : b.leaves.size() - 1 - leaf;
                    x += "        <LEAF><BANK_INDEX>" + std::to_string(bank) +
                         "</BANK_INDEX><LEAF_INDEX>" + std::to_string(index) +
                         "</LEAF_INDEX><POSITION_X>" + number(b.leaves[index][bank]) +
                         "</POSITION_X></LEAF>\n";
                }
            }
            x += "      </SEGMENT>\n";
        }
        x += "    </BEAM>\n";
    }
    x += "  </BEAMSET>\n</" + root + ">\n";
    return x;
}

inline std::string reportXml(const Export& e) {
    const bool mlc = e.collimatorType == 2;
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The root version and the product text below must both fit the form of the plan file, or the
    // reader calls the report incompatible.
    x += std::string("<REPORT version=\"") + (e.precision ? "2.2.0" : "2.0.0") + "\">\n";
    x += element("MULTIPLAN_VERSION", e.precision ? "Precision 2.0.1" : "MultiPlan 4.6.1", "  ");
    if (e.precision)
        x += identity(e, "  ");
    x += "  <DATASET>\n";
    // A secondary MR data set first: only the primary CT counts.
    x += "    <DICOM_IMAGE>\n" + element("PRIMARY", "1", "      ") +
         element("MODALITY", "MR", "      ") + element("STUDY_UID", "1.2.3.999", "      ") +
         element("SERIES_UID", "1.2.3.999.1", "      ") + "    </DICOM_IMAGE>\n";
    x += "    <DICOM_IMAGE>\n" + element("PRIMARY", "1", "      ") +
         element("MODALITY", "CT", "      ") + element("STUDY_UID", e.studyUID, "      ") +
         element("SERIES_UID", e.studyUID + ".1", "      ") +
         "      <IMAGE_COORDINATE_INFORMATION>\n" +
         xyz("ORIGIN", e.origin, " coord=\"" + e.originFrame + "\" unit=\"mm\"", "        ") +
         xyz("SPACING", e.spacing, " unit=\"mm\"", "        ") +
         "        <SIZE unit=\"voxel\">\n          <X>" + std::to_string(e.size[0]) +
         "</X>\n          <Y>" + std::to_string(e.size[1]) + "</Y>\n          <Z>" +
         std::to_string(e.size[2]) + "</Z>\n        </SIZE>\n" +
         "      </IMAGE_COORDINATE_INFORMATION>\n    </DICOM_IMAGE>\n  </DATASET>\n";
    x += "  <PRESCRIPTION>\n" + element("PLANNED_DOSE_FRACTION_NUMBERS", e.fractions, "    ") +
         element("PRESCRIBED_DOSE", e.prescribedDose, "    ") +
         element("PRESCRIBED_PERCENTAGE", e.prescribedPercentage, "    ") +
         element("PRESCRIBED_VOI_NAME", e.prescribedVoiName, "    ") + "  </PRESCRIPTION>\n";
    x += xyz("REFERENCE_POINT", e.referencePoint, " coord=\"" + e.referenceFrame + "\"", "  ");
    // The name of the count depends on the collimator, but the number is the count of report beams
    // in both cases.
    x += "  <PLAN>\n" + element(mlc ? "MLC_NUMBER_OF_SEGMENTS" : "NUMBER_OF_NON_ZERO_BEAMS",
                                std::to_string(e.reportBeams.size()), "    ");
    for (const ReportBeam& b : e.reportBeams) {
        x += "    <BEAM>\n" + element("BEAM_PLAN_ID", std::to_string(b.planId), "      ") +
             element("MU", b.mu, "      ") + element("REFERENCE_DOSE", b.referenceDose, "      ");
        if (mlc)
            x += xyz("UP_VECTOR", b.up, "", "      ");
        x += "    </BEAM>\n";
    }
    x += "  </PLAN>\n</REPORT>\n";
    return x;
}

// Three circular-collimator beams, the second of weight 0: an isocentre straight along z,
// a skipped beam, and one along x.
inline Export circularExport(bool precision = false) {
    Export e;
    e.precision = precision;
    e.collimatorType = 0;
    PlanBeam first;
    first.id = 1;
    first.weight = "100";
    first.collimatorSize = 5;
    // The isocentre lies 800 from the node towards the target, here at (0, 0, 800), well beyond
    // the target at 100.
    first.node = {0, 0, 0};
    first.target = {0, 0, 100};
    PlanBeam skipped;
    skipped.id = 2;
    skipped.weight = "0";
    skipped.collimatorSize = 10;
    skipped.node = {0, -800, 0};
    skipped.target = {0, 0, 0};
    PlanBeam third;
    third.id = 3;
    third.weight = "150.5";
    third.collimatorSize = 7.5;
    third.node = {800, 0, 0};
    third.target = {0, 0, 0};
    // The beam of weight 0 sits in the middle, so the third plan beam pairs with the second report
    // beam and matching by position would fail.
    e.beams = {first, skipped, third};
    ReportBeam r1;
    r1.planId = 1;
    r1.mu = "100";
    r1.referenceDose = "1200";
    ReportBeam r3;
    r3.planId = 3;
    r3.mu = "150.5";
    r3.referenceDose = "1500";
    e.reportBeams = {r1, r3};
    return e;
}

// The leaf pairs of the first Incise2 beam: pairs with known corrections first, then
// open pairs of +-5 mm.
inline std::vector<std::array<double, 2>> incise2Leaves() {
    std::vector<std::array<double, 2>> leaves = {{-10, 10},   {0, 20},       {2, 2.05},
                                                 {-3, -2.99}, {-0.02, 0.02}, {5, 5}};
    // planXml writes a fixed leaf count of 26, so the list must have exactly that many pairs.
    while (leaves.size() < 26)
        leaves.push_back({-5, 5});
    return leaves;
}

// Two Incise2 beams along y: from below with up vector -z, from above with up vector x.
inline Export incise2Export(bool precision = true) {
    Export e;
    e.precision = precision;
    e.collimatorType = 2;
    PlanBeam first;
    first.id = 11;
    first.weight = "80";
    // Node and target are 800 apart, which puts the isocentre on the target itself.
    first.node = {0, -800, 0};
    first.target = {0, 0, 0};
    first.leaves = incise2Leaves();
    PlanBeam second;
    second.id = 12;
    second.weight = "90.25";
    second.node = {0, 800, 0};
    second.target = {0, 0, 0};
    second.leaves.assign(26, {-1, 1});
    e.beams = {first, second};
    ReportBeam r1;
    r1.planId = 11;
    r1.mu = "80";
    r1.referenceDose = "800";
    // The up vector is at right angles to the beam, which runs along y; it sets the collimator
    // angle, 180 degrees here and 90 for the second beam.
    r1.up = {0, 0, -1};
    ReportBeam r2;
    r2.planId = 12;
    r2.mu = "90.25";
    r2.referenceDose = "900";
    r2.up = {1, 0, 0};
    e.reportBeams = {r1, r2};
    return e;
}

}  // namespace ckfixtures
