/*
 * Runs the RT Plan reader on DICOM files made from good arrangements with small changes, and
 * checks the exact exception text, the exact log records and, where a row asks for it, the values
 * read. Each MessageCase joins a base plan, a Mutate that edits its dataset and the expected
 * outcome; linacCases and tomoCases build the rows and allCases joins them. The parameterised test
 * builds the file in memory, mutates it, saves it, and only then starts the log capture and the
 * reader. Expected texts carry {path} until withPath puts in the name of the temporary file. A
 * separate test covers a file that is not DICOM and an empty file name.
 */
#include "DesktopClientDICOM/PlanReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/RtPlanArrangements.h"
#include "tests/support/dicom/RtPlanWriter.h"

// Every admission rule and message of the RT Plan reader, as mutations of good plans.
namespace {

using dosvara_test::RtPlanArrangements;
using dosvara_test::RtPlanSpec;
using dosvara_test::RtPlanWriter;

using Mutate = std::function<void(DcmDataset&)>;

// The item at a path of sequence items, "BeamSequence[0].ControlPointSequence[2]"; items
// that do not exist yet are created. The empty path is the dataset.
DcmItem& at(DcmItem& root, const std::string& path) {
    // Each dot-separated part moves item one level down: "BeamSequence[0].ControlPointSequence[2]"
    // goes from the dataset to the first beam and then to its third control point. With an empty
    // path getline extracts nothing, the loop body never runs and the root is returned. The
    // reference points into the tree of the dataset, which keeps ownership.
    DcmItem* item = &root;
    std::istringstream parts(path);
    for (std::string part; std::getline(parts, part, '.');) {
        // Every part needs its bracketed index. The name before the bracket is looked up in the
        // DICOM dictionary, and stol reads the digits after it and stops at ']', so "[2]" gives 2.
        // Without a bracket, open + 1 wraps to 0 and stol throws on the sequence name.
        const std::size_t open = part.find('[');
        DcmTag tag;
        if (DcmTag::findTagFromName(part.substr(0, open).c_str(), tag).bad())
            throw std::runtime_error("no tag " + part);
        DcmItem* next = nullptr;
        // Since missing items are created here, an index beyond the existing items extends the
        // plan instead of failing. Rows use that on purpose: "PatientSetupSequence[1]" adds a
        // second setup to a plan that has one. An exception from this function leaves the test
        // outside its try block, so it shows as a broken row and is not compared with the expected
        // message.
        if (item->findOrCreateSequenceItem(tag, next, std::stol(part.substr(open + 1))).bad() ||
            next == nullptr)
            throw std::runtime_error("no item " + path);
        item = next;
    }
    return *item;
}

// Captures path and tag by value, because the rows are built when the tests are registered and the
// lambda runs much later. Only the addressed item is searched, not the sequences nested in it. The
// result is not looked at, so a row has to name an element that its base plan really holds, or the
// plan stays as it was.
Mutate del(const std::string& path, const DcmTagKey& tag) {
    return [=](DcmDataset& data) { at(data, path).findAndDeleteElement(tag); };
}

// Takes a DcmTag and not just a key, because the new element is created with the tag's VR; the
// DCM_ constants get theirs from the dictionary on conversion. An existing element is replaced.
// The value is stored as text, with a backslash between the values of a list, which is how "nan",
// "abc" or a list of the wrong length gets into the file.
Mutate put(const std::string& path, const DcmTag& tag, const std::string& value) {
    return [=](DcmDataset& data) { at(data, path).putAndInsertString(tag, value.c_str()); };
}

// Leaves the sequence present with zero items, which the reader tells apart from an absent one.
// EmptyFractionGroups expects "contains no items", while NoFractionGroups, which uses del, expects
// "not present".
Mutate empty(const std::string& path, const DcmTagKey& sequence) {
    return [=](DcmDataset& data) {
        DcmItem& item = at(data, path);
        item.findAndDeleteElement(sequence);
        item.insertEmptyElement(sequence);
    };
}

// remove only detaches the item and hands it to the caller, so it has to be deleted here. The
// index counts from zero, and later items move up by one. An index past the end yields a null
// pointer, and deleting that does nothing.
Mutate dropItem(const std::string& path, const DcmTagKey& sequence, unsigned long index) {
    return [=](DcmDataset& data) {
        DcmSequenceOfItems* items = nullptr;
        if (at(data, path).findAndGetSequence(sequence, items).good() && items != nullptr)
            delete items->remove(index);
    };
}

// The steps run in the order listed on the same dataset, so a later one sees what an earlier one
// changed. The vector is copied into the lambda and lives as long as the row.
Mutate all(std::vector<Mutate> steps) {
    return [=](DcmDataset& data) {
        for (const Mutate& step : steps)
            step(data);
    };
}

// Positions count from 1, as in the reader's "entry position" texts, so the default odd of 0 never
// matches and all values are alike. values(3, "1", 2, "x") gives 1\x\1. NanLeaf puts its NaN at
// entry 67 of 120: with 60 leaf pairs, entries 61 to 120 are the second bank, so entry 67 is the
// seventh leaf there, and the message names pair '6', counted from zero.
std::string values(std::size_t count, const std::string& value, std::size_t odd = 0,
                   const std::string& oddValue = "") {
    std::string text;
    for (std::size_t i = 1; i <= count; ++i) {
        if (i > 1)
            text += '\\';
        text += i == odd ? oddValue : value;
    }
    return text;
}

// The private attributes state their VR here because put creates an element with the VR its tag
// carries. Geometry is put on the dataset itself, the period on the beam and the sinogram on a
// control point, so each must be used with the matching path.
const DcmTag PERIOD(0x300D, 0x1040, DcmVR(EVR_DS));
const DcmTag GEOMETRY(0x300D, 0x10A4, DcmVR(EVR_CS));
const DcmTag SINOGRAM(0x300D, 0x10A7, DcmVR(EVR_DS));
// DICOM has retired this attribute, hence the DCMTK name, but the reader still evaluates it, as
// the SpecificationPoint rows show.
const DcmTagKey SPECIFICATION_POINT = DCM_RETIRED_BeamDoseSpecificationPoint;

// The text is compared character by character, so the doubled colon has to stay as it is. Every
// helper below builds on this constant.
const std::string PREFIX = "DICOM-RT-Plan input: : ";
std::string plain(const std::string& text) {
    return PREFIX + text;
}
// An error inside a sequence is wrapped in an outer one that names the sequence and the file, and
// both layers carry the prefix. groups("X") therefore reads: prefix, "Error when reading
// FractionGroupSequence from file '{path}': ", prefix again, "X".
std::string groups(const std::string& text) {
    return plain("Error when reading FractionGroupSequence from file '{path}': " + plain(text));
}
// Has the outer layer only, for inner texts that do not start with the prefix. MixedEnergies and
// TomoHelicalWithStaticGantry need it, as their inner texts open with a heading of their own,
// "DICOM-RT-Plan: " and "DICOM-RT-TOMO-Plan: ".
std::string beamsRaw(const std::string& text) {
    return plain("Error when reading BeamSequence from file '{path}': " + text);
}
std::string beams(const std::string& text) {
    return beamsRaw(plain(text));
}
// The leading tab is part of the record and is compared too. NoBeamDose and TomoContinuationBeam
// expect records without it, so these rows spell the tags out instead of calling this function.
std::string warning(const std::string& text) {
    return "\t<Warning>" + text + "</Warning>";
}
// Adds the prefix inside the warning tags. Which of the two helpers a row uses depends on the text
// the reader writes, not on the kind of problem: a missing BeamName has the prefix, a missing
// PrimaryDosimeterUnit has not.
std::string readerWarning(const std::string& text) {
    return warning(PREFIX + text);
}

// The quote is left open on purpose, since rows continue it either with "': " or with "'
// (BeamNumber: '4'): ". The 0 is the position in the sequence. Texts such as "BeamSequence item
// '4'" name the same beam by its BeamNumber, so the two forms must not be exchanged.
const std::string B0 = "BeamSequence item '0";
const std::string CP = "BeamSequence[0].ControlPointSequence";
// In the step-and-shoot plan item 0 holds the X jaws, item 1 the Y jaws and item 2 the leaves, as
// the texts of NanXJaw, InfiniteYJaw and NanLeaf show. The device list below has its MLC at index
// 2 as well.
const std::string POS0 = CP + "[0].BeamLimitingDevicePositionSequence";
const std::string DEVICES = "BeamSequence[0].BeamLimitingDeviceSequence";
const std::string GROUP = "FractionGroupSequence[0]";
// Meterset, dose and specification point of a beam stand here in the fraction group, while
// everything else about the beam stands in BeamSequence. ReferencedBeamNumber and BeamNumber tie
// the two together, which is why changing only one of them gives UnreferencedBeamNumber its error.
const std::string REFERENCED = GROUP + ".ReferencedBeamSequence[0]";
// Number 9 is the second beam of the setupBeam plan. Of the rows on that plan only
// FractionsOfTwoGroupsAddUp expects this record; the others fail at a check that comes before the
// beam is skipped, and so expect no record at all.
const std::string SETUP_SKIPPED = warning(
    "BeamSequence item '9': TreatmentDeliveryType must be TREATMENT or IMAGE_BEAM, skipping this "
    "beam.");
// For a linac plan this record is followed by the reader's own "no beam meterset weights found"
// error, for a tomo plan by the error about an empty beam list. Both rows need the record and the
// message.
const std::string ZERO_REFERENCED = warning("ReferencedBeamSequence has zero referenced beams");
const std::string ECLIPSE = warning(
    "Found and ignored Varian-Eclipse specific CompensatorSequence containing optimized fluence "
    "profiles");

using Base = RtPlanSpec (*)();
using CheckPlan = std::function<void(const PlanComponents&)>;
using CheckTomo = std::function<void(const TomoPlanComponents&)>;

// Rows fill the fields by position, so the order of the members is fixed by the tables, and a row
// may stop after message because the rest have defaults. A tomo row that checks values has to pass
// nullptr for check first. The base is a plain function pointer and not a std::function, because
// isTomo compares it with ==.
struct MessageCase {
    // Becomes the last part of the test's name, so it must be unique over both tables and may hold
    // only letters, digits and underscores, as GoogleTest demands.
    std::string name;
    Base base;
    Mutate mutate;
    // The whole message of the failure, "{path}" standing for the file; empty when the
    // plan is read, then with what check asserts. Either way exactly the records listed are
    // written.
    std::string message;
    // Compared as a whole list, so number and order count. The empty default is a demand too: the
    // reader must then write nothing.
    std::vector<std::string> records = {};
    CheckPlan check = nullptr;
    CheckTomo checkTomo = nullptr;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MessageCase. Without it a failing test would print the bytes of the parameter instead of the
// row's name.
void PrintTo(const MessageCase& c, std::ostream* os) {
    *os << c.name;
}

// Wrapping the arrangement gives it the type Base. The expected texts depend on what this plan
// holds: one beam with number 4, 20 fractions, four control points, 60 leaf pairs and a final
// weight of 1. A change to the arrangement means going through the rows again.
RtPlanSpec stepAndShoot() {
    return RtPlanArrangements::imrtStepAndShoot();
}
// Two beams, of which the second, number 9, is neither a treatment nor an image beam and is left
// out when read. Its entry in the fraction group is item 1, which several rows drop.
RtPlanSpec setupBeam() {
    return RtPlanArrangements::withSetupBeam();
}
RtPlanSpec edw() {
    return RtPlanArrangements::enhancedDynamicWedge();
}
RtPlanSpec motorized() {
    return RtPlanArrangements::conformalMotorizedWedge();
}
RtPlanSpec virtualWedge() {
    return RtPlanArrangements::siemensVirtualWedge();
}
// The beam has number 5 and two compensators, and the reader accepts them only in one order: item
// 0 OPTIMAL, item 1 TOTAL_ACTUAL. CompensatorsInTheOtherOrder swaps them and is refused at item 0.
RtPlanSpec compensators() {
    return RtPlanArrangements::compensatorPair();
}
RtPlanSpec slidingWindow() {
    return RtPlanArrangements::imrtSlidingWindow();
}
// The stacks are the devices 2 and 3, and the second must have one leaf pair more than the first.
// NoEdgeAtTheAxis can write 29 edges to the first stack without a count error, so that stack has
// 28 pairs and the second 29. The 60 positions of SecondStackBeyondTheBanks are then more than its
// 58.
RtPlanSpec dualStack() {
    return RtPlanArrangements::dualStackMlc();
}
// One beam with number 1 and eight control points, so index 7 in the rows is the last one, whose
// weight must equal the final weight of 1.
RtPlanSpec helical() {
    return RtPlanArrangements::tomoHelical();
}
RtPlanSpec fixedAngle() {
    return RtPlanArrangements::tomoFixedAngle();
}
// A base of its own and not a mutation, because the flag belongs to the specification that
// RtPlanWriter::build receives, before a Mutate can act. The values written are those of the
// helical plan.
RtPlanSpec helicalUnknownVR() {
    RtPlanSpec plan = RtPlanArrangements::tomoHelical();
    plan.privateAttributesAsUnknownVR = true;
    return plan;
}

// The virtual wedge on a Siemens MLC of 160 leaf pairs of 2.5 mm, without a distance.
RtPlanSpec siemens160() {
    RtPlanSpec plan = RtPlanArrangements::siemensVirtualWedge();
    RtPlanSpec::Beam& beam = plan.beams.at(0);
    for (RtPlanSpec::Device& device : beam.devices) {
        if (device.type != "MLCX")
            continue;
        // k runs from 0 to 160 inclusive, so there are 161 edges for 160 pairs, from -200 to -200
        // + 2.5 * 160 = 200.
        device.boundaries.clear();
        for (int k = 0; k <= 160; ++k)
            device.boundaries.push_back(-200 + 2.5 * k);
    }
    // Every control point that lists leaves must follow the new collimator: two banks of 160 make
    // 320 positions. Leaving the old number would run into the error of TooFewLeafPositions
    // instead of reaching the wedge.
    for (RtPlanSpec::ControlPoint& point : beam.controlPoints)
        for (RtPlanSpec::Position& position : point.positions)
            if (position.type == "MLCX")
                position.values.assign(320, 0.0);
    return plan;
}

// Decides which reader function the test calls. A new tomo base has to be added here, otherwise
// its file goes to getPlanComponents, and checkTomo never runs because no tomo plan exists.
bool isTomo(Base base) {
    return base == helical || base == fixedAngle || base == helicalUnknownVR;
}

// at(0) throws when a plan has no beams, which GoogleTest reports as a failure of that row, where
// an index with [] would be undefined behaviour.
const BeamComponents& firstBeam(const PlanComponents& plan) {
    return *plan.getBeamComponents().at(0);
}

// Relies on a base with one fraction group, so that index 1 is new and the first put creates it.
// Meterset and dose are filled in to keep the added group complete, leaving the fractions and the
// beam number as the only things under test. secondGroup(5, 4) refers to the step-and-shoot beam a
// second time and is refused. With beam 9 the first group's reference must be dropped beforehand.
Mutate secondGroup(std::int32_t fractions, std::int32_t beam) {
    return all(
        {put("FractionGroupSequence[1]", DCM_NumberOfFractionsPlanned, std::to_string(fractions)),
         put("FractionGroupSequence[1].ReferencedBeamSequence[0]", DCM_ReferencedBeamNumber,
             std::to_string(beam)),
         put("FractionGroupSequence[1].ReferencedBeamSequence[0]", DCM_BeamMeterset, "10"),
         put("FractionGroupSequence[1].ReferencedBeamSequence[0]", DCM_BeamDose, "0.5")});
}

// A row breaks one rule and must leave the rest of the plan good, or the reader stops at a
// different message. Where two entries belong together both are changed:
// MoreLeavesThanAnyCollimator writes 161 pairs with 162 edges, so that the count is consistent and
// only the limit of 160 is exceeded. Rows with an empty message and no records show changes that
// the reader accepts silently, such as "photon" in lower case.
std::vector<MessageCase> linacCases() {
    const std::string tomoBeam = "BeamSequence item '1";
    return {
        // File, SOP class and plan-level texts.
        {"OtherSopClass", stepAndShoot, put("", DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.481.8"),
         plain("DicomRTplan-file '{path}' does not have RT-plan SOPClassUID.")},
        {"NoSopClass", stepAndShoot, del("", DCM_SOPClassUID),
         plain("Error reading mandatory Dicom-tag (SOPClassUID) from '{path}'.")},
        {"NoPatientName", stepAndShoot, del("", DCM_PatientName),
         plain("Error reading mandatory Dicom-tag (PatientName) from '{path}'.")},
        {"NoPatientID", stepAndShoot, del("", DCM_PatientID),
         plain("Error reading mandatory Dicom-tag (PatientID) from '{path}'.")},
        {"NoStudyInstanceUID", stepAndShoot, del("", DCM_StudyInstanceUID),
         plain("Error reading mandatory Dicom-tag (StudyInstanceUID) from '{path}'.")},
        {"NoOptionalTexts",
         stepAndShoot,
         all({del("", DCM_RTPlanLabel), del("", DCM_RTPlanName), del("", DCM_OperatorsName),
              del("", DCM_FrameOfReferenceUID)}),
         "",
         {readerWarning("Error reading optional Dicom-tag (RTPlanLabel) from '{path}'."),
          readerWarning("Error reading optional Dicom-tag (RTPlanName) from '{path}'."),
          readerWarning("Error reading optional Dicom-tag (OperatorsName) from '{path}'."),
          readerWarning("Error reading optional Dicom-tag (FrameOfReferenceUID) from '{path}'.")},
         [](const PlanComponents& plan) {
             // A missing optional text does not stop the reading. It is read as an empty string
             // and leaves one record each, whereas a missing PatientName or PatientID ends in an
             // exception.
             EXPECT_EQ(plan.getRTPlanLabel(), "");
             EXPECT_EQ(plan.getFrameOfReferenceUID(), "");
         }},

        // Fraction groups and the referenced beams.
        {"NoFractionGroups", stepAndShoot, del("", DCM_FractionGroupSequence),
         groups("Mandatory FractionGroupSequence not present.")},
        {"EmptyFractionGroups", stepAndShoot, empty("", DCM_FractionGroupSequence),
         groups("FractionGroupSequence contains no items.")},
        {"OnlyGroupWithoutReferencedBeams", stepAndShoot, del(GROUP, DCM_ReferencedBeamSequence),
         groups("FractionGroupSequence does not contain ReferencedBeamSequence.")},
        {"SecondGroupWithoutReferencedBeams",
         stepAndShoot,
         put("FractionGroupSequence[1]", DCM_NumberOfFractionsPlanned, "5"),
         "",
         {readerWarning("FractionGroupSequence does not contain ReferencedBeamSequence.")},
         [](const PlanComponents& plan) { EXPECT_EQ(plan.getNumberOfFractions(), 20); }},
        {"NoReferencedBeamAtAll",
         stepAndShoot,
         all({empty(GROUP, DCM_ReferencedBeamSequence), del(GROUP, DCM_NumberOfFractionsPlanned)}),
         plain("Error when reading FractionGroupSequence from file '{path}': no beam meterset "
               "weights found."),
         {ZERO_REFERENCED}},
        {"NoNumberOfFractions", stepAndShoot, del(GROUP, DCM_NumberOfFractionsPlanned),
         groups("NumberOfFractionsPlanned not present.")},
        {"ZeroFractions", stepAndShoot, put(GROUP, DCM_NumberOfFractionsPlanned, "0"),
         groups("NumberOfFractionsPlanned (0) invalid.")},
        {"NoReferencedBeamNumber", stepAndShoot, del(REFERENCED, DCM_ReferencedBeamNumber),
         groups("ReferencedBeamNumber missing in item '0' of ReferencedBeamSequence.")},
        {"BeamReferencedTwice", stepAndShoot, secondGroup(5, 4),
         groups("ReferencedBeamSequence: ReferencedBeamNumber '4' referenced multiple times.")},
        {"FractionsOfTwoGroupsAddUp",
         setupBeam,
         all({dropItem(GROUP, DCM_ReferencedBeamSequence, 1), secondGroup(5, 9)}),
         "",
         {SETUP_SKIPPED},
         [](const PlanComponents& plan) {
             // The plan adds up its groups, 20 + 5 = 25, while a beam keeps the count of the group
             // that refers to it. FractionsBeyondAnInt uses the same arrangement with 2147483647 +
             // 1, one more than a 32-bit int can hold, and must be refused and not wrap round to a
             // negative number.
             EXPECT_EQ(plan.getNumberOfFractions(), 25);
             EXPECT_EQ(firstBeam(plan).getNumberOfFractions(), 20);
         }},
        {"FractionsBeyondAnInt", setupBeam,
         all({dropItem(GROUP, DCM_ReferencedBeamSequence, 1),
              put(GROUP, DCM_NumberOfFractionsPlanned, "2147483647"), secondGroup(1, 9)}),
         groups("NumberOfFractionsPlanned of the FractionGroupSequence items add up to more "
                "than 2147483647.")},
        {"SpecificationPointOfTwoValues", stepAndShoot,
         put(REFERENCED, SPECIFICATION_POINT, "1\\2"),
         groups("ReferencedBeamSequence item '4': BeamDoseSpecificationPoint has invalid number "
                "of components -- should be three.")},
        {"NanSpecificationPoint", stepAndShoot, put(REFERENCED, SPECIFICATION_POINT, "1\\nan\\3"),
         groups("ReferencedBeamSequence: ReferencedBeamNumber '4': BeamDoseSpecificationPoint is "
                "not a finite number (nan).")},
        {"SpecificationPointOfFourValues",
         stepAndShoot,
         put(REFERENCED, SPECIFICATION_POINT, "1\\2\\3\\4"),
         "",
         {},
         [](const PlanComponents& plan) {
             // Three components are needed and further ones are ignored without a record, so
             // 1\2\3\4 gives the point 1, 2, 3. Two components are an error, as
             // SpecificationPointOfTwoValues shows.
             EXPECT_EQ(firstBeam(plan).getBeamDoseSpecificationPoint(),
                       (BeamComponents::Point{1, 2, 3}));
         }},
        {"NoBeamDose",
         stepAndShoot,
         del(REFERENCED, DCM_BeamDose),
         "",
         {"<Warning>ReferencedBeamSequence: ReferencedBeamNumber '4' has invalid "
          "beamDose.</Warning>"},
         [](const PlanComponents& plan) { EXPECT_EQ(firstBeam(plan).getBeamDose(), 0.0); }},
        {"NoBeamMeterset", stepAndShoot, del(REFERENCED, DCM_BeamMeterset),
         beams(B0 + "' has invalid BeamMeterSet.")},
        {"MoreBeamsThanReferenced", setupBeam, dropItem(GROUP, DCM_ReferencedBeamSequence, 1),
         beams("BeamSequence contains inconsistent number of items ('2'; expected '1' according "
               "to FractionGroupSequence).")},
        {"NoBeamSequence", stepAndShoot, del("", DCM_BeamSequence),
         beams("File does not contain BeamSequence.")},
        {"NoBeamNumber", stepAndShoot, del("BeamSequence[0]", DCM_BeamNumber),
         beams(B0 + "' does not contain BeamNumber.")},

        // Admission of beams.
        {"BlockOnTheSecondItem", setupBeam, put("BeamSequence[1]", DCM_NumberOfBlocks, "1"),
         beams("BeamSequence item '1': BeamSequence contains unsupported non-zero valued item "
               "NumberOfBlocks")},
        {"NonEmptyBlockSequence", stepAndShoot,
         put("BeamSequence[0].BlockSequence[0]", DCM_BlockNumber, "1"),
         beams(B0 + "': BeamSequence contains non-empty sequence BlockSequence")},
        {"EmptyBlockSequence", stepAndShoot, empty("BeamSequence[0]", DCM_BlockSequence), ""},
        {"NoRadiationType", stepAndShoot, del("BeamSequence[0]", DCM_RadiationType),
         beams("BeamSequence item '4' does not contain RadiationType.")},
        {"Electrons", stepAndShoot, put("BeamSequence[0]", DCM_RadiationType, "ELECTRON"),
         beams("BeamSequence item '4': RadiationType must be PHOTON.")},
        {"LowerCasePhoton", stepAndShoot, put("BeamSequence[0]", DCM_RadiationType, "photon"), ""},
        {"ImageBeam",
         stepAndShoot,
         put("BeamSequence[0]", DCM_TreatmentDeliveryType, "IMAGE_BEAM"),
         "",
         {warning("BeamSequence item '4': has TreatmentDeliveryType IMAGE_BEAM and is "
                  "included.")}},
        {"ImageBeamInMinutes",
         stepAndShoot,
         all({put("BeamSequence[0]", DCM_TreatmentDeliveryType, "IMAGE_BEAM"),
              put("BeamSequence[0]", DCM_PrimaryDosimeterUnit, "MINUTE")}),
         beams("BeamSequence item '4': PrimaryDosimeterUnit must be MU."),
         {warning("BeamSequence item '4': has TreatmentDeliveryType IMAGE_BEAM and is "
                  "included.")}},
        {"MinutesWithoutDeliveryType", stepAndShoot,
         all({del("BeamSequence[0]", DCM_TreatmentDeliveryType),
              put("BeamSequence[0]", DCM_PrimaryDosimeterUnit, "MINUTE")}),
         ""},
        {"NoDosimeterUnit",
         stepAndShoot,
         del("BeamSequence[0]", DCM_PrimaryDosimeterUnit),
         "",
         {warning("BeamSequence item '4' does not contain PrimaryDosimeterUnit.")}},
        {"CompensatorsInTheOtherOrder", compensators,
         all({put("BeamSequence[0].CompensatorSequence[0]", DCM_CompensatorType, "TOTAL_ACTUAL"),
              put("BeamSequence[0].CompensatorSequence[1]", DCM_CompensatorType, "OPTIMAL")}),
         beams("CompensatorItem 0 of BeamSequence item '5': CompensatorType must be OPTIMAL.")},
        {"SecondCompensatorNotTotal", compensators,
         put("BeamSequence[0].CompensatorSequence[1]", DCM_CompensatorType, "OPTIMAL"),
         beams("CompensatorItem 1 of BeamSequence item '5': CompensatorType must be "
               "TOTAL_ACTUAL.")},
        {"NoCompensatorType", compensators,
         del("BeamSequence[0].CompensatorSequence[0]", DCM_CompensatorType),
         beams("CompensatorSequence item 0 in BeamSequence item '5' does not contain "
               "CompensatorType.")},
        {"SecondCompensatorWithoutType", compensators,
         del("BeamSequence[0].CompensatorSequence[1]", DCM_CompensatorType),
         beams("CompensatorSequence item 1 in BeamSequence item '5' does not contain "
               "CompensatorType.")},
        {"OneCompensator", compensators, put("BeamSequence[0]", DCM_NumberOfCompensators, "1"),
         beams(B0 + "': BeamSequence contains unsupported non-zero valued item "
                    "NumberOfCompensators")},
        {"TwoCompensatorsWithoutSequence", compensators,
         del("BeamSequence[0]", DCM_CompensatorSequence),
         beams("BeamSequence item '5' does not contain CompensatorSequence, but gives number of "
               "compensators as 2.")},
        {"OnlyOneCompensatorItem", compensators,
         dropItem("BeamSequence[0]", DCM_CompensatorSequence, 1),
         beams("CompensatorSequence does not contain item '1'.")},
        {"CompensatorTray", compensators,
         put("BeamSequence[0].CompensatorSequence[0]", DCM_SourceToCompensatorTrayDistance, "350"),
         beams(B0 + "': BeamSequence contains unsupported non-zero valued item "
                    "SourceToCompensatorTrayDistance")},
        {"CompensatorMaterial", compensators,
         put("BeamSequence[0].CompensatorSequence[1]", DCM_MaterialID, "LEAD"),
         beams(B0 + "': BeamSequence contains unsupported non-empty item MaterialID")},
        {"CompensatorsWithoutCount", stepAndShoot,
         put("BeamSequence[0].CompensatorSequence[0]", DCM_CompensatorType, "STANDARD"),
         beams(B0 + "': BeamSequence contains non-empty sequence CompensatorSequence")},

        // Beams.
        {"NoBeamName",
         stepAndShoot,
         del("BeamSequence[0]", DCM_BeamName),
         "",
         {readerWarning(B0 + "' does not contain BeamName.")}},
        {"NoBeamType",
         stepAndShoot,
         del("BeamSequence[0]", DCM_BeamType),
         "",
         {readerWarning(B0 + "' does not contain BeamType.")}},
        {"NoFinalWeight", stepAndShoot, del("BeamSequence[0]", DCM_FinalCumulativeMetersetWeight),
         beams(B0 + "' does not contain FinalCumulativeMetersetWeight.")},
        {"NegativeFinalWeight", stepAndShoot,
         put("BeamSequence[0]", DCM_FinalCumulativeMetersetWeight, "-1"),
         beams(B0 + "' has FinalCumulativeMetersetWeight equal 0.")},
        // Numbers that reach the dose: NaN or infinity refused naming the beam's number, where
        // the value's own check lets it pass; what that check catches gets its words.
        {"InfiniteFinalWeight", stepAndShoot,
         put("BeamSequence[0]", DCM_FinalCumulativeMetersetWeight, "inf"),
         beams(B0 + "' (BeamNumber: '4'): FinalCumulativeMetersetWeight is not a finite number "
                    "(inf).")},
        {"NanFinalWeight", stepAndShoot,
         put("BeamSequence[0]", DCM_FinalCumulativeMetersetWeight, "nan"),
         beams(B0 + "' has FinalCumulativeMetersetWeight equal 0.")},
        {"MinusInfiniteFinalWeight", stepAndShoot,
         put("BeamSequence[0]", DCM_FinalCumulativeMetersetWeight, "-inf"),
         beams(B0 + "' has FinalCumulativeMetersetWeight equal 0.")},
        {"InfiniteBeamMeterset", stepAndShoot, put(REFERENCED, DCM_BeamMeterset, "inf"),
         groups("ReferencedBeamSequence: ReferencedBeamNumber '4': BeamMeterset is not a finite "
                "number (inf).")},
        {"NanBeamMeterset", stepAndShoot, put(REFERENCED, DCM_BeamMeterset, "nan"),
         groups("ReferencedBeamSequence: ReferencedBeamNumber '4': BeamMeterset is not a finite "
                "number (nan).")},
        {"MinusInfiniteBeamMeterset", stepAndShoot, put(REFERENCED, DCM_BeamMeterset, "-inf"),
         beams(B0 + "' has invalid BeamMeterSet.")},
        {"NanBeamDose", stepAndShoot, put(REFERENCED, DCM_BeamDose, "nan"),
         groups("ReferencedBeamSequence: ReferencedBeamNumber '4': BeamDose is not a finite "
                "number (nan).")},
        {"InfiniteBeamDose", stepAndShoot, put(REFERENCED, DCM_BeamDose, "inf"),
         groups("ReferencedBeamSequence: ReferencedBeamNumber '4': BeamDose is not a finite "
                "number (inf).")},
        {"MinusInfiniteBeamDose", stepAndShoot, put(REFERENCED, DCM_BeamDose, "-inf"),
         beams(B0 + "' has invalid BeamDose.")},
        {"InfinitePrescriptionDose", stepAndShoot,
         put("DoseReferenceSequence[0]", DCM_TargetPrescriptionDose, "inf"),
         plain("DoseReferenceSequence item '0': TargetPrescriptionDose is not a finite number "
               "(inf).")},
        {"NanGantryAngle", stepAndShoot, put(CP + "[1]", DCM_GantryAngle, "nan"),
         beams(B0 + "' (BeamNumber: '4'): ControlPointSequence item '1' (ControlPointIndex: "
                    "'1'): GantryAngle is not a finite number (nan).")},
        {"InfiniteCollimatorAngle", stepAndShoot,
         put(CP + "[2]", DCM_BeamLimitingDeviceAngle, "-inf"),
         beams(B0 + "' (BeamNumber: '4'): ControlPointSequence item '2' (ControlPointIndex: "
                    "'2'): BeamLimitingDeviceAngle is not a finite number (-inf).")},
        {"NanCouchAngle", stepAndShoot, put(CP + "[0]", DCM_PatientSupportAngle, "nan"),
         beams(B0 + "' (BeamNumber: '4'): ControlPointSequence item '0' (ControlPointIndex: "
                    "'0'): PatientSupportAngle is not a finite number (nan).")},
        {"NanCumulativeWeight", stepAndShoot,
         all({put(CP + "[2]", DCM_ControlPointIndex, "7"),
              put(CP + "[2]", DCM_CumulativeMetersetWeight, "nan")}),
         beams(B0 + "' (BeamNumber: '4'): ControlPointSequence item '2' (ControlPointIndex: "
                    "'7'): CumulativeMetersetWeight is not a finite number (nan).")},
        {"InfiniteIsocentre", stepAndShoot, put(CP + "[0]", DCM_IsocenterPosition, "0\\inf\\0"),
         beams(B0 + "' (BeamNumber: '4'): ControlPointSequence item '0' (ControlPointIndex: "
                    "'0'): IsocenterPosition is not a finite number (inf).")},
        {"NanXJaw", stepAndShoot, put(POS0 + "[0]", DCM_LeafJawPositions, "-60\\nan"),
         beams(B0 + "' (BeamNumber: '4'): ControlPointSequence item '0' (ControlPointIndex: "
                    "'0'): LeafJawPositions of the X jaws is not a finite number (nan).")},
        {"InfiniteYJaw", stepAndShoot, put(POS0 + "[1]", DCM_LeafJawPositions, "inf\\60"),
         beams(B0 + "' (BeamNumber: '4'): ControlPointSequence item '0' (ControlPointIndex: "
                    "'0'): LeafJawPositions of the Y jaws is not a finite number (inf).")},
        {"NanLeaf", stepAndShoot,
         put(POS0 + "[2]", DCM_LeafJawPositions, values(120, "1", 67, "nan")),
         beams(B0 + "' (BeamNumber: '4'): ControlPointSequence item '0' (ControlPointIndex: "
                    "'0'): LeafJawPositions of leaf pair '6' is not a finite number (nan).")},
        // DICOM defines the final weight as the last control point's.
        {"LastWeightShortOfFinal", stepAndShoot,
         put(CP + "[3]", DCM_CumulativeMetersetWeight, "0.5"),
         beams(B0 + "' (BeamNumber: '4'): CumulativeMetersetWeight of the last control point "
                    "(0.5) differs from FinalCumulativeMetersetWeight (1).")},
        {"LastWeightBeyondFinal", stepAndShoot,
         put(CP + "[3]", DCM_CumulativeMetersetWeight, "1.0002"),
         beams(B0 + "' (BeamNumber: '4'): CumulativeMetersetWeight of the last control point "
                    "(1.0002) differs from FinalCumulativeMetersetWeight (1).")},
        {"LastWeightWithinTheRoundingOfItsText",
         stepAndShoot,
         all({put("BeamSequence[0]", DCM_FinalCumulativeMetersetWeight, "100"),
              put(CP + "[1]", DCM_CumulativeMetersetWeight, "40"),
              put(CP + "[2]", DCM_CumulativeMetersetWeight, "40"),
              put(CP + "[3]", DCM_CumulativeMetersetWeight, "99.999")}),
         "",
         {},
         [](const PlanComponents& plan) {
             // The last weight may miss the final weight by a little, because both are decimal
             // texts that may have been rounded. Here 99.999 against 100 is off by one part in
             // 100000 and passes; 1.0002 against 1 in LastWeightBeyondFinal is off by twenty parts
             // in 100000 and is refused. The points in between are set to 40 to fit the new scale
             // of 100.
             EXPECT_EQ(firstBeam(plan).getFinalCumulativeMetersetWeight(), 100.0);
             // The accepted weight is kept as written and not pulled up to 100, so code that uses
             // it can meet a last weight slightly different from the final one.
             EXPECT_EQ(firstBeam(plan).getControlPoints().back().cumulativeMetersetWeight, 99.999);
         }},
        {"UnreferencedBeamNumber", stepAndShoot, put("BeamSequence[0]", DCM_BeamNumber, "99"),
         beams(B0 + "' has BeamNumber that cannot be associated with BeamMeterset.")},
        {"NegativeBeamDose", stepAndShoot, put(REFERENCED, DCM_BeamDose, "-0.5"),
         beams(B0 + "' has invalid BeamDose.")},
        {"NoMachine", stepAndShoot, del("BeamSequence[0]", DCM_TreatmentMachineName),
         beams(B0 + "' does not contain TreatmentMachineName.")},
        {"TwoFluenceModes", slidingWindow,
         put("BeamSequence[0].PrimaryFluenceModeSequence[1]", DCM_FluenceMode, "STANDARD"),
         beams(B0 + "': PrimaryFluenceModeSequence contains incorrect number of items -- should "
                    "be one.")},
        {"EmptyFluenceModes", slidingWindow,
         empty("BeamSequence[0]", DCM_PrimaryFluenceModeSequence),
         beams(B0 + "': PrimaryFluenceModeSequence contains incorrect number of items -- should "
                    "be one.")},
        {"NoFluenceMode", slidingWindow,
         del("BeamSequence[0].PrimaryFluenceModeSequence[0]", DCM_FluenceMode),
         beams(B0 + "': PrimaryFluenceModeSequence does not contain mandatory Dicom-tag "
                    "FluenceMode.")},
        {"LowerCaseStandard", slidingWindow,
         put("BeamSequence[0].PrimaryFluenceModeSequence[0]", DCM_FluenceMode, "standard"),
         beams(B0 + "': PrimaryFluenceModeSequence has unrecognized fluence mode entry.")},
        {"NoFluenceModeID",
         slidingWindow,
         del("BeamSequence[0].PrimaryFluenceModeSequence[0]", DCM_FluenceModeID),
         "",
         {readerWarning(B0 + "': PrimaryFluenceModeSequence does not contain mandatory Dicom-tag "
                             "FluenceModeID. Assigning value 'FFF'.")},
         [](const PlanComponents& plan) { EXPECT_EQ(firstBeam(plan).getFluenceModeID(), "FFF"); }},

        // Control points.
        {"NoNumberOfControlPoints", stepAndShoot, del("BeamSequence[0]", DCM_NumberOfControlPoints),
         beams(B0 + "' does not contain mandatory tag NumberOfControlPoints.")},
        {"OneControlPoint", stepAndShoot, put("BeamSequence[0]", DCM_NumberOfControlPoints, "1"),
         beams(B0 + "': NumberOfControlPoints is smaller than two.")},
        {"NoControlPointSequence", stepAndShoot, del("BeamSequence[0]", DCM_ControlPointSequence),
         beams(B0 + "': ControlPointSequence invalid.")},
        {"MoreControlPointsAnnounced", stepAndShoot,
         put("BeamSequence[0]", DCM_NumberOfControlPoints, "5"),
         beams(B0 + "': ControlPointSequence contains incorrect number of items ('4'), should "
                    "be '5' according to Dicom-tag NumberOfControlPoints.")},
        {"NoControlPointIndex", stepAndShoot, del(CP + "[1]", DCM_ControlPointIndex),
         beams(B0 + "': ControlPointSequence item '1' does not contain mandatory Dicom-tag "
                    "ControlPointIndex.")},
        {"NoCumulativeMetersetWeight", stepAndShoot,
         all({put(CP + "[2]", DCM_ControlPointIndex, "7"),
              del(CP + "[2]", DCM_CumulativeMetersetWeight)}),
         beams(B0 + "': ControlPointSequence item '2' (ControlPointIndex: '7') has missing or "
                    "undefined CumulativeMetersetWeight.")},
        {"WedgePositionWithoutWedge", stepAndShoot,
         put(CP + "[1].WedgePositionSequence[0]", DCM_WedgePosition, "OUT"),
         beams(B0 + "': ControlPointSequence item '1' (ControlPointIndex: '1') indicates wedge "
                    "usage, but no wedge defined in BeamSequence item.")},
        {"IsocentreOfTwoValues", stepAndShoot, put(CP + "[0]", DCM_IsocenterPosition, "1\\2"),
         beams(B0 + "': ControlPointSequence item '0': IsocenterPosition has invalid number of "
                    "components -- should be three.")},
        {"MixedEnergies", stepAndShoot, put(CP + "[2]", DCM_NominalBeamEnergy, "6.000001"),
         beamsRaw("DICOM-RT-Plan: Error -- a control point sequence of a single beam must have "
                  "the same nominal beam energy for each control point.")},
        {"NoEnergyAnywhere",
         stepAndShoot,
         del(CP + "[0]", DCM_NominalBeamEnergy),
         "",
         {},
         [](const PlanComponents& plan) {
             // A linac beam without any energy is read without an error or a record and reports
             // the sentinel, which users of the value must test for. The tomo reader is stricter:
             // TomoNoEnergy expects a refusal.
             EXPECT_EQ(firstBeam(plan).getNominalBeamEnergy(), ControlPointComponents::UNSET);
         }},
        {"GantryAt180AfterCounterClockwise",
         stepAndShoot,
         all({put(CP + "[0]", DCM_GantryRotationDirection, "CC"),
              put(CP + "[1]", DCM_GantryAngle, "180")}),
         "",
         {},
         [](const PlanComponents& plan) {
             // Turning counter-clockwise the angle falls, so 180 is reached from above, and the
             // expected 180.001 lies on the side the gantry comes from. The direction stands on
             // control point 0 and the angle on point 1, so the reader has to remember the
             // direction from an earlier point.
             EXPECT_EQ(firstBeam(plan).getControlPoints()[1].gantryAngle, 180.001);
             // The mutation does not touch this point, yet it has the moved angle as well: the
             // adjusted value is carried on, not the 180 of the file.
             EXPECT_EQ(firstBeam(plan).getControlPoints()[2].gantryAngle, 180.001);
         }},
        {"GantryAtMinus180AfterClockwise",
         stepAndShoot,
         all({put(CP + "[0]", DCM_GantryRotationDirection, "CW"),
              put(CP + "[1]", DCM_GantryAngle, "-180")}),
         "",
         {},
         [](const PlanComponents& plan) {
             // The mirror image of the case above: clockwise the angle rises, -180 is reached from
             // below, and the result is -180.001.
             EXPECT_EQ(firstBeam(plan).getControlPoints()[1].gantryAngle, -180.001);
         }},
        {"GantryAt180WithoutAnyDirection",
         stepAndShoot,
         put(CP + "[0]", DCM_GantryAngle, "180"),
         "",
         {},
         [](const PlanComponents& plan) {
             // Without a rotation direction there is no side to choose, so the angle stays at
             // exactly 180.
             EXPECT_EQ(firstBeam(plan).getControlPoints()[0].gantryAngle, 180.0);
         }},

        // Patient setup, structure set.
        {"EmptyPatientSetup", stepAndShoot, empty("", DCM_PatientSetupSequence),
         plain("PatientSetupSequence does not have valid first item.")},
        {"NoPatientPosition", stepAndShoot, del("PatientSetupSequence[0]", DCM_PatientPosition),
         plain("Error reading mandatory Dicom-tag PatientPosition.")},
        {"SecondSetupWithoutPosition", stepAndShoot,
         put("PatientSetupSequence[1]", DCM_PatientSetupNumber, "2"),
         plain("Error reading mandatory Dicom-tag PatientPosition in item 1.")},
        {"DifferentPositions", stepAndShoot,
         put("PatientSetupSequence[1]", DCM_PatientPosition, "HFP"),
         plain("PatientSetupSequence has multiple items with different patient position.")},
        {"LowerCasePosition", stepAndShoot,
         put("PatientSetupSequence[0]", DCM_PatientPosition, "hfs"),
         plain("PatientPosition had unrecognizable value: 'hfs'.")},
        {"FeetFirstProne",
         stepAndShoot,
         put("PatientSetupSequence[0]", DCM_PatientPosition, "FFP"),
         "",
         {},
         [](const PlanComponents& plan) { EXPECT_EQ(plan.getPatientPosition(), "FFP"); }},
        {"NoPatientSetup",
         stepAndShoot,
         del("", DCM_PatientSetupSequence),
         "",
         {},
         [](const PlanComponents& plan) { EXPECT_EQ(plan.getPatientPosition(), "HFS"); }},
        {"TwoStructureSets", stepAndShoot,
         put("ReferencedStructureSetSequence[1]", DCM_ReferencedSOPInstanceUID, "1.2.3"),
         plain("ReferencedStructureSetSequence does not have exactly one item.")},
        {"NoStructureSetUID", stepAndShoot,
         del("ReferencedStructureSetSequence[0]", DCM_ReferencedSOPInstanceUID),
         plain("Error reading mandatory Dicom-tag ReferencedSOPInstanceUID.")},
        {"NoStructureSet",
         stepAndShoot,
         del("", DCM_ReferencedStructureSetSequence),
         "",
         {},
         [](const PlanComponents& plan) { EXPECT_EQ(plan.getReferencedStructureSetUID(), ""); }},

        // Beam limiting devices.
        {"NoDevices", stepAndShoot, del("BeamSequence[0]", DCM_BeamLimitingDeviceSequence),
         beams(B0 + "' does not contain mandatory BeamLimitingDeviceSequence.")},
        {"EmptyDevices", stepAndShoot, empty("BeamSequence[0]", DCM_BeamLimitingDeviceSequence),
         beams(B0 + "': BeamLimitingDeviceSequence is empty.")},
        {"NoDeviceType", stepAndShoot, del(DEVICES + "[0]", DCM_RTBeamLimitingDeviceType),
         beams(B0 + "': BeamLimitingDeviceSequence item '0': Mandatory RTBeamLimitingDeviceType "
                    "not found.")},
        {"Mlcy", stepAndShoot, put(DEVICES + "[2]", DCM_RTBeamLimitingDeviceType, "MLCY"),
         beams(B0 + "': BeamLimitingDeviceType 'MLCY' currently not supported.")},
        {"UnknownDevice", stepAndShoot, put(DEVICES + "[0]", DCM_RTBeamLimitingDeviceType, "foo"),
         beams(B0 + "': Unknown BeamLimitingDeviceType 'FOO'.")},
        {"LowerCaseMlcx", stepAndShoot,
         all({put(DEVICES + "[2]", DCM_RTBeamLimitingDeviceType, "mlcx"),
              put(POS0 + "[2]", DCM_RTBeamLimitingDeviceType, "mlcx")}),
         ""},
        {"NoMlcDistance",
         stepAndShoot,
         del(DEVICES + "[2]", DCM_SourceToBeamLimitingDeviceDistance),
         "",
         {readerWarning(B0 + "': BeamLimitingDeviceSequence item '2': "
                             "SourceToBeamLimitingDeviceDistance not found.")}},
        {"NoLeafPairCount", stepAndShoot, del(DEVICES + "[2]", DCM_NumberOfLeafJawPairs),
         beams(B0 + "': BeamLimitingDeviceSequence item '2': Mandatory NumberOfLeafJawPairs not "
                    "found.")},
        {"NoBoundaries", stepAndShoot, del(DEVICES + "[2]", DCM_LeafPositionBoundaries),
         beams(B0 + "': BeamLimitingDeviceSequence item '2': Mandatory LeafPositionBoundaries "
                    "not found.")},
        {"AsManyEdgesAsLeaves", stepAndShoot,
         put(DEVICES + "[2]", DCM_LeafPositionBoundaries, values(60, "1")),
         beams(B0 + "': BeamLimitingDeviceSequence item '2': inconsistent number of leaves "
                    "('60') and number of leaf edges ('60').")},
        // Every control point holds both banks: a huge leaf count would cost far more memory
        // than the file holds.
        {"MoreLeavesThanAnyCollimator", stepAndShoot,
         all({put(DEVICES + "[2]", DCM_NumberOfLeafJawPairs, "161"),
              put(DEVICES + "[2]", DCM_LeafPositionBoundaries, values(162, "1"))}),
         beams(B0 + "': BeamLimitingDeviceSequence item '2': NumberOfLeafJawPairs ('161') "
                    "exceeds the 160 leaf pairs of the largest collimator.")},
        // 160 pairs without a distance is Siemens geometry.
        {"VirtualWedgeOnA160PairMlc",
         siemens160,
         [](DcmDataset&) {},
         "",
         {readerWarning(B0 + "': BeamLimitingDeviceSequence item '2': "
                             "SourceToBeamLimitingDeviceDistance not found.")},
         [](const PlanComponents& plan) {
             // The 161 edges and 320 positions written by siemens160 come back as 161 edges and
             // two banks of 160 leaves. This is the largest size the reader takes, as 161 pairs
             // are refused above.
             EXPECT_EQ(firstBeam(plan).getLeafPositionBoundaries().size(), 161u);
             EXPECT_EQ(firstBeam(plan).getControlPoints()[1].leftLeafPositions.size(), 160u);
             // The mutation of this row is empty, since the base itself is the special case. The
             // missing distance costs a record but does not keep the wedge from being recognised.
             EXPECT_EQ(firstBeam(plan).getWedgeType(), BeamComponents::SIEMENS_VIRTUAL_WEDGE);
         }},
        {"UnreadableEdge", stepAndShoot,
         put(DEVICES + "[2]", DCM_LeafPositionBoundaries, values(61, "1", 3, "abc")),
         beams(B0 + "': BeamLimitingDeviceSequence item '2': Invalid leaf position boundary "
                    "value at entry position '3' of LeafPositionBoundaries list.")},
        {"SingleAndDualStack", dualStack,
         put(DEVICES + "[3]", DCM_RTBeamLimitingDeviceType, "MLCX"),
         beams(B0 + "' has inconclusive definition of single vs. double stack MLC.")},
        {"FirstStackAlone", dualStack,
         dropItem("BeamSequence[0]", DCM_BeamLimitingDeviceSequence, 3),
         beams(B0 + "' has unsupported arrangement of dual stack MLC. Expecting stack 2 to have "
                    "one more leaf then stack 1.")},
        {"NoEdgeAtTheAxis", dualStack,
         put(DEVICES + "[2]", DCM_LeafPositionBoundaries, values(29, "3")),
         beams(B0 + "' has unsupported arrangement of dual stack MLC. Expecting one leaf edge at "
                    "central axis.")},
        {"NoPositionType", stepAndShoot, del(POS0 + "[0]", DCM_RTBeamLimitingDeviceType),
         beams(B0 + "': ControlPointSequence item '0' (ControlPointIndex: '0'): "
                    "BeamLimitingDevicePositionSequence item '0': Mandatory DeviceType not "
                    "found.")},
        {"NoPositions", stepAndShoot, del(POS0 + "[2]", DCM_LeafJawPositions),
         beams(B0 + "': ControlPointSequence item '0' (ControlPointIndex: '0'): "
                    "BeamLimitingDevicePositionSequence item '2' does not contain Leaf/Jaw "
                    "Positions.")},
        {"TooFewLeafPositions", stepAndShoot,
         put(POS0 + "[2]", DCM_LeafJawPositions, values(118, "1")),
         beams(B0 + "': ControlPointSequence item '0' (ControlPointIndex: '0'): "
                    "BeamLimitingDevicePositionSequence item '2': Number of leaf/jaw positions "
                    "differs from machine specification in NumberOfLeafJawPairs and "
                    "LeafPositionBoundaries.")},
        {"LeafPositionsWithoutMlc", stepAndShoot,
         dropItem("BeamSequence[0]", DCM_BeamLimitingDeviceSequence, 2),
         beams(B0 + "': ControlPointSequence item '0' (ControlPointIndex: '0'): "
                    "BeamLimitingDevicePositionSequence item '2': Number of leaf/jaw positions "
                    "differs from machine specification in NumberOfLeafJawPairs and "
                    "LeafPositionBoundaries.")},
        {"UnreadableJawPosition", stepAndShoot, put(POS0 + "[1]", DCM_LeafJawPositions, "-60\\x"),
         beams(B0 + "': ControlPointSequence item '0' (ControlPointIndex: '0'): "
                    "BeamLimitingDevicePositionSequence item '1': Invalid leaf/jaw position value "
                    "at entry position '2' of LeafJawPositions list.")},
        {"SecondStackBeyondTheBanks", dualStack,
         put(POS0 + "[3]", DCM_LeafJawPositions, values(60, "1")),
         beams(B0 + "': ControlPointSequence item '0' (ControlPointIndex: '0'): "
                    "BeamLimitingDevicePositionSequence item '3': LeafJawPositions hold more "
                    "positions than the leaves of the MLC defined in LeafPositionBoundaries.")},
        {"LaterJawPairsOverwrite",
         stepAndShoot,
         put(POS0 + "[1]", DCM_LeafJawPositions, "-60\\70\\-10\\20"),
         "",
         {},
         [](const PlanComponents& plan) {
             // The four values are two pairs, and the later pair replaces the earlier one: -60\70
             // is overwritten by -10\20.
             EXPECT_EQ(firstBeam(plan).getControlPoints()[0].jawY1, -10.0);
             // Only control point 0 was changed. The last point shows the same jaws, so positions
             // that are not given again are taken over from the point before.
             EXPECT_EQ(firstBeam(plan).getControlPoints()[3].jawY2, 20.0);
         }},

        // Wedges.
        {"NoNumberOfWedges", stepAndShoot, del("BeamSequence[0]", DCM_NumberOfWedges),
         beams(B0 + "' does not contain mandatory tag NumberOfWedges.")},
        {"TwoWedges", edw, put("BeamSequence[0]", DCM_NumberOfWedges, "2"),
         beams(B0 + "': more than one wedge per beam not supported (found NumberOfWedges='2').")},
        {"WedgeWithoutSequence", edw, del("BeamSequence[0]", DCM_WedgeSequence),
         beams(B0 + "' does not contain WedgeSequence.")},
        {"TwoWedgeItems", edw, put("BeamSequence[0].WedgeSequence[1]", DCM_WedgeType, "STANDARD"),
         beams(B0 + "': WedgeSequence contains incorrect number of items (2) -- should be one "
                    "item.")},
        {"NoWedgeType", edw, del("BeamSequence[0].WedgeSequence[0]", DCM_WedgeType),
         beams(B0 + "': WedgeSequence does not contain mandatory tag WedgeType.")},
        {"LowerCaseDynamic", edw, put("BeamSequence[0].WedgeSequence[0]", DCM_WedgeType, "dynamic"),
         beams(B0 + "': WedgeSequence contains unrecognized WedgeType 'dynamic'.")},
        {"NoWedgeID", edw, del("BeamSequence[0].WedgeSequence[0]", DCM_WedgeID),
         beams(B0 + "': WedgeSequence does not contain mandatory tag WedgeID.")},
        {"NoWedgeAngle", edw, del("BeamSequence[0].WedgeSequence[0]", DCM_WedgeAngle),
         beams(B0 + "': WedgeSequence does not contain mandatory tag WedgeAngle.")},
        {"WedgeAngle61", edw, put("BeamSequence[0].WedgeSequence[0]", DCM_WedgeAngle, "61"),
         beams(B0 + "': WedgeAngle '61' out of bounds -- should be in range [-60...60].")},
        {"WedgeAngleMinus60",
         edw,
         put("BeamSequence[0].WedgeSequence[0]", DCM_WedgeAngle, "-60"),
         "",
         {},
         [](const PlanComponents& plan) { EXPECT_EQ(firstBeam(plan).getWedgeAngle(), 60.0); }},
        {"NoWedgeOrientation", edw, del("BeamSequence[0].WedgeSequence[0]", DCM_WedgeOrientation),
         beams(B0 + "': WedgeSequence does not contain mandatory tag WedgeOrientation.")},
        {"MotorizedWedgeTurned", motorized,
         put("BeamSequence[0].WedgeSequence[0]", DCM_WedgeOrientation, "90"),
         beams(B0 + "': invalid WedgeOrientation '90.000000' for WedgeType 'MOTORIZED' -- should "
                    "be zero.")},
        {"StandardWedgeOnVarian",
         edw,
         put("BeamSequence[0].WedgeSequence[0]", DCM_WedgeType, "STANDARD"),
         "",
         {},
         [](const PlanComponents& plan) {
             // The same beam with another WedgeType stays with the Varian types but falls into the
             // group of other wedges. It is still accepted, without a record.
             EXPECT_EQ(firstBeam(plan).getWedgeType(), BeamComponents::VARIAN_OTHER_WEDGE);
             // The angle comes from the base plan. Its sign would not survive: WedgeAngleMinus60
             // writes -60 and expects 60, and WedgeAngle61 shows that anything beyond 60 is
             // refused.
             EXPECT_EQ(firstBeam(plan).getWedgeAngle(), 30.0);
         }},
        {"StandardWedgeOnSiemens",
         virtualWedge,
         put("BeamSequence[0].WedgeSequence[0]", DCM_WedgeType, "STANDARD"),
         "",
         {readerWarning(B0 + "': BeamLimitingDeviceSequence item '2': "
                             "SourceToBeamLimitingDeviceDistance not found.")},
         [](const PlanComponents& plan) {
             // STANDARD gives a Siemens type here and a Varian type in the row before, so
             // WedgeType alone does not settle the manufacturer. This base has no distance for its
             // MLC, hence the record; the next four rows vary nothing but that distance.
             EXPECT_EQ(firstBeam(plan).getWedgeType(), BeamComponents::SIEMENS_OTHER_WEDGE);
         }},
        {"VirtualWedgeAtSiemensDistance",
         virtualWedge,
         put(DEVICES + "[2]", DCM_SourceToBeamLimitingDeviceDistance, "330"),
         "",
         {},
         [](const PlanComponents& plan) {
             // Now that the distance is in the file, the record about its absence must be gone, so
             // the row lists none.
             EXPECT_EQ(firstBeam(plan).getWedgeType(), BeamComponents::SIEMENS_VIRTUAL_WEDGE);
         }},
        {"VirtualWedgeAt360mm",
         virtualWedge,
         put(DEVICES + "[2]", DCM_SourceToBeamLimitingDeviceDistance, "360"),
         "",
         {},
         [](const PlanComponents& plan) {
             // The limit belongs to the Siemens side: exactly 360 still counts, and the next row
             // moves it by only 0.001.
             EXPECT_EQ(firstBeam(plan).getWedgeType(), BeamComponents::SIEMENS_VIRTUAL_WEDGE);
         }},
        {"VirtualWedgeJustBeyond360mm",
         virtualWedge,
         put(DEVICES + "[2]", DCM_SourceToBeamLimitingDeviceDistance, "360.001"),
         "",
         {},
         [](const PlanComponents& plan) {
             // Just beyond the limit the wedge is neither refused nor reported but classed as a
             // different type. Code that depends on the wedge type would notice such a change only
             // through the value itself.
             EXPECT_EQ(firstBeam(plan).getWedgeType(), BeamComponents::VARIAN_OTHER_WEDGE);
         }},
        {"VirtualWedgeAtVarianDistance",
         virtualWedge,
         put(DEVICES + "[2]", DCM_SourceToBeamLimitingDeviceDistance, "509"),
         "",
         {},
         [](const PlanComponents& plan) {
             // Far beyond the limit the outcome is the same as at 360.001, so nothing but the side
             // of the threshold matters.
             EXPECT_EQ(firstBeam(plan).getWedgeType(), BeamComponents::VARIAN_OTHER_WEDGE);
         }},
        {"EmptyWedgePosition", edw, empty(CP + "[0]", DCM_WedgePositionSequence),
         beams(B0 + "': ControlPointSequence item '0' (ControlPointIndex: '0'): "
                    "WedgePositionSequence has invalid item.")},
        {"NoWedgePosition", edw, del(CP + "[0].WedgePositionSequence[0]", DCM_WedgePosition),
         beams(B0 + "': ControlPointSequence item '0' (ControlPointIndex: '0'): WedgePosition "
                    "not present.")},
        {"LowerCaseIn", edw, put(CP + "[0].WedgePositionSequence[0]", DCM_WedgePosition, "in"),
         beams(B0 + "': ControlPointSequence item '0' (ControlPointIndex: '0'): WedgePosition "
                    "has invalid value 'in' -- expecting 'IN' or 'OUT'.")},
    };
}

// The rows are read by getTomoPlanComponents, whose rules differ from the linac ones: the
// dosimeter unit must be MINUTE and not MU, the beam type DYNAMIC, and the final weight 1, where
// 0.999 is already refused. The names start with Tomo so that they cannot clash with the linac
// rows in the common suite.
std::vector<MessageCase> tomoCases() {
    // B0 and B1 mean the same beam, once by its position 0 and once by its BeamNumber 1. The
    // checks that admit a beam, such as radiation type and dosimeter unit, use the number; later
    // ones use the position.
    const std::string B1 = "BeamSequence item '1";
    // Has neither the prefix nor the file name, so no helper is applied to it. It is expected
    // whenever no beam is left, be it that none is referenced or that the only one was skipped as
    // a continuation.
    const std::string tomoEmpty =
        "DICOM-RT-TOMO-Plan: Error -- a TomoPlanComponents object cannot be created with empty "
        "BeamComponents sequence.";
    // Item 1 holds the jaws that end up in jaw1 and jaw2. Item 0 holds the X jaws, whose positions
    // are ignored but whose device type is still checked.
    const std::string jaws =
        "BeamSequence[0].ControlPointSequence[0]."
        "BeamLimitingDevicePositionSequence";
    // Stops before the closing bracket, so the rows that use it begin their text with "): ".
    const std::string cp0 = B0 + "': ControlPointSequence item '0' (ControlPointIndex: '0'";
    return {
        {"TomoOtherSopClass", helical, put("", DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.2"),
         plain("DicomRTplan-file '{path}' does not have RT-plan SOPClassUID.")},
        {"TomoNoPlanLabel",
         helical,
         del("", DCM_RTPlanLabel),
         "",
         {readerWarning("Error reading optional Dicom-tag (RTPlanLabel) from '{path}'.")},
         nullptr,
         [](const TomoPlanComponents& plan) { EXPECT_EQ(plan.getRTPlanLabel(), ""); }},
        {"TomoNoReferencedBeams",
         helical,
         empty(GROUP, DCM_ReferencedBeamSequence),
         tomoEmpty,
         {ZERO_REFERENCED}},
        {"TomoContinuationBeam",
         helical,
         put("BeamSequence[0]", DCM_TreatmentDeliveryType, "CONTINUATION"),
         tomoEmpty,
         {"<Warning>BeamSequence item '1': TreatmentDeliveryType must be TREATMENT, skipping "
          "this beam.</Warning>"}},
        {"TomoNoDosimeterUnit", helical, del("BeamSequence[0]", DCM_PrimaryDosimeterUnit),
         beams(B1 + "' does not contain PrimaryDosimeterUnit.")},
        {"TomoMonitorUnits", helical, put("BeamSequence[0]", DCM_PrimaryDosimeterUnit, "MU"),
         beams(B1 + "': PrimaryDosimeterUnit must be MINUTE.")},
        {"TomoNoBeamType", helical, del("BeamSequence[0]", DCM_BeamType),
         beams(B1 + "' does not contain BeamType.")},
        {"TomoStaticBeam", helical, put("BeamSequence[0]", DCM_BeamType, "STATIC"),
         beams("BeamType item '1': BeamType must be DYNAMIC.")},
        {"TomoElectrons", helical, put("BeamSequence[0]", DCM_RadiationType, "ELECTRON"),
         beams(B1 + "': RadiationType must be PHOTON.")},
        {"TomoNoBeamNumber", helical, del("BeamSequence[0]", DCM_BeamNumber),
         beams(B0 + "' does not contain BeamNumber.")},
        {"TomoNoFinalWeight", helical, del("BeamSequence[0]", DCM_FinalCumulativeMetersetWeight),
         beams(B0 + "' does not contain FinalCumulativeMetersetWeight.")},
        {"TomoFinalWeightBelowOne", helical,
         put("BeamSequence[0]", DCM_FinalCumulativeMetersetWeight, "0.999"),
         beams(B0 + "' FinalCumulativeMetersetWeight is not 1.0 ")},
        {"TomoUnreferencedBeam", helical, put("BeamSequence[0]", DCM_BeamNumber, "99"),
         beams(B0 + "' has BeamNumber that cannot be associated with BeamMeterset.")},
        {"TomoNoMeterset", helical, del(REFERENCED, DCM_BeamMeterset),
         beams(B0 + "' has invalid BeamMeterSet.")},
        {"TomoNoMachine", helical, del("BeamSequence[0]", DCM_TreatmentMachineName),
         beams(B0 + "' does not contain TreatmentMachineName.")},
        {"TomoNoDescription", helical, del("BeamSequence[0]", DCM_BeamDescription),
         beams(B0 + "' does not contain BeamDescription.")},
        {"TomoLowerCaseGeometry", helical, put("", GEOMETRY, "helical"),
         beams("PlanData has unsupported TomoPlanGeometry.")},
        {"TomoNoGeometry",
         helical,
         del("", GEOMETRY),
         "",
         {},
         nullptr,
         [](const TomoPlanComponents& plan) {
             // A missing geometry is read as HELICAL, but the gantry period is then converted:
             // 4.25 * 60 / 7 * 51 is about 1857.86. With the geometry present the period is
             // expected just as written, see TomoPrivateAttributesOfUnknownVR. The comparison
             // allows for rounding because the order of the arithmetic in the reader may differ.
             const TomoBeamComponents& beam = *plan.getBeams()[0];
             EXPECT_EQ(beam.getPlanGeometry(), TomoBeamComponents::HELICAL);
             EXPECT_DOUBLE_EQ(beam.getGantryPeriod(), 4.25 * 60 / 7 * 51);
         }},
        {"TomoNoPeriod", helical, del("BeamSequence[0]", PERIOD),
         beams(B0 + "' does not contain TomoGantryPeriod.")},
        {"TomoZeroPeriod", helical, put("BeamSequence[0]", PERIOD, "0"),
         beams(B0 + "' has TomoGantryPeriod less than eq 0.")},
        {"TomoInfinitePeriod", helical, put("BeamSequence[0]", PERIOD, "inf"),
         beams(B0 + "' (BeamNumber: '1'): TomoGantryPeriod is not a finite number (inf).")},
        {"TomoNanPeriod", helical, put("BeamSequence[0]", PERIOD, "nan"),
         beams(B0 + "' has TomoGantryPeriod less than eq 0.")},
        {"TomoMinusInfinitePeriod", helical, put("BeamSequence[0]", PERIOD, "-inf"),
         beams(B0 + "' has TomoGantryPeriod less than eq 0.")},
        {"TomoFixedAngleWithPeriod",
         fixedAngle,
         put("BeamSequence[0]", PERIOD, "12"),
         "",
         {},
         nullptr,
         [](const TomoPlanComponents& plan) {
             // A fixed-angle beam has no use for a gantry period: the 12 in the file is dropped
             // without a record and the beam reports 0.
             EXPECT_EQ(plan.getBeams()[0]->getGantryPeriod(), 0.0);
         }},
        {"TomoEnergyWrittenLonger", helical, put(CP + "[0]", DCM_NominalBeamEnergy, "6.00"), ""},
        {"TomoEnergy10", helical, put(CP + "[0]", DCM_NominalBeamEnergy, "10"),
         beams(B0 + "': ControlPointSequence items '0' does not contain NominalBeamEnergy 6.0. ")},
        {"TomoNoEnergy", helical, del(CP + "[0]", DCM_NominalBeamEnergy),
         beams(B0 + "': ControlPointSequence items '0' does not contain NominalBeamEnergy 6.0. ")},
        {"TomoCounterClockwise", helical, put(CP + "[3]", DCM_GantryRotationDirection, "CC"),
         beams(B0 + "': ControlPointSequence items '3' GantryRotationDirection CC is not "
                    "valid. ")},
        {"TomoNoCumulativeMetersetWeight", helical, del(CP + "[4]", DCM_CumulativeMetersetWeight),
         beams(B0 + "': ControlPointSequence item '4' (ControlPointIndex: '4') has missing or "
                    "undefined CumulativeMetersetWeight.")},
        {"TomoInfiniteFinalWeight", helical,
         put("BeamSequence[0]", DCM_FinalCumulativeMetersetWeight, "inf"),
         beams(B0 + "' FinalCumulativeMetersetWeight is not 1.0 ")},
        {"TomoNanFinalWeight", helical,
         put("BeamSequence[0]", DCM_FinalCumulativeMetersetWeight, "nan"),
         beams(B0 + "' FinalCumulativeMetersetWeight is not 1.0 ")},
        {"TomoMinusInfiniteMeterset", helical, put(REFERENCED, DCM_BeamMeterset, "-inf"),
         beams(B0 + "' has invalid BeamMeterSet.")},
        {"TomoNanMeterset", helical, put(REFERENCED, DCM_BeamMeterset, "nan"),
         groups("ReferencedBeamSequence: ReferencedBeamNumber '1': BeamMeterset is not a finite "
                "number (nan).")},
        {"TomoInfiniteGantryAngle", helical, put(CP + "[2]", DCM_GantryAngle, "inf"),
         beams(B0 + "' (BeamNumber: '1'): ControlPointSequence item '2' (ControlPointIndex: "
                    "'2'): GantryAngle is not a finite number (inf).")},
        {"TomoNanCumulativeWeight", helical, put(CP + "[3]", DCM_CumulativeMetersetWeight, "nan"),
         beams(B0 + "' (BeamNumber: '1'): ControlPointSequence item '3' (ControlPointIndex: "
                    "'3'): CumulativeMetersetWeight is not a finite number (nan).")},
        {"TomoNanJaw", helical, put(jaws + "[1]", DCM_LeafJawPositions, "-12.5\\nan"),
         beams(B0 + "' (BeamNumber: '1'): ControlPointSequence item '0' (ControlPointIndex: "
                    "'0'): LeafJawPositions of the jaws is not a finite number (nan).")},
        {"TomoInfiniteIsocentre", helical, put(CP + "[5]", DCM_IsocenterPosition, "0\\0\\-inf"),
         beams(B0 + "' (BeamNumber: '1'): ControlPointSequence item '5' (ControlPointIndex: "
                    "'5'): IsocenterPosition is not a finite number (-inf).")},
        {"TomoNanSinogram", helical, put(CP + "[1]", SINOGRAM, values(64, "0.5", 9, "nan")),
         beams(B0 + "' (BeamNumber: '1'): ControlPointSequence item '1' (ControlPointIndex: "
                    "'1'): TomoProjectionSinogramData is not a finite number (nan).")},
        {"TomoLastWeightShortOfFinal", helical,
         put(CP + "[7]", DCM_CumulativeMetersetWeight, "0.9"),
         beams(B0 + "' (BeamNumber: '1'): CumulativeMetersetWeight of the last control point "
                    "(0.9) differs from FinalCumulativeMetersetWeight (1).")},
        // Forwarded without the private dictionary: read by the VRs registered for them.
        {"TomoPrivateAttributesOfUnknownVR",
         helicalUnknownVR,
         [](DcmDataset&) {},
         "",
         {},
         nullptr,
         [](const TomoPlanComponents& plan) {
             // The expected values are taken from a fresh specification and not repeated as
             // numbers here. The plain helical arrangement will do, since the base of this row
             // differs from it only in how the private attributes are encoded.
             const RtPlanSpec written = RtPlanArrangements::tomoHelical();
             const TomoBeamComponents& beam = *plan.getBeams().at(0);
             EXPECT_EQ(beam.getPlanGeometry(), TomoBeamComponents::HELICAL);
             EXPECT_EQ(beam.getGantryPeriod(), *written.beams[0].gantryPeriod);
             const auto& points = beam.getControlPoints();
             // Must be an ASSERT, because the loop below uses one index for both lists and would
             // read past the end if the written list were shorter.
             ASSERT_EQ(points.size(), written.beams[0].controlPoints.size());
             std::size_t sinograms = 0;
             for (std::size_t c = 0; c < points.size(); ++c) {
                 const std::vector<double>& sinogram = written.beams[0].controlPoints[c].sinogram;
                 // Control points for which the specification has no sinogram give nothing to
                 // compare with and are passed over.
                 if (sinogram.empty())
                     continue;
                 ++sinograms;
                 // at throws if the specification holds fewer than SINOGRAM_SIZE values, so a
                 // shortened arrangement shows up as a failure and not as a read beyond the
                 // vector.
                 for (std::size_t t = 0; t < TomoControlPoint::SINOGRAM_SIZE; ++t)
                     EXPECT_EQ(points[c].sinogram[t], sinogram.at(t)) << c << " " << t;
             }
             // Without this count the test would pass without comparing anything if every control
             // point were passed over above.
             EXPECT_GT(sinograms, 0u);
         }},
        {"TomoShortSinogram", helical, put(CP + "[0]", SINOGRAM, values(63, "0.5")),
         beams(cp0 + "): Number of TomoProjectionSinogramData is not 0 or 64.")},
        {"TomoUnreadableSinogram", helical, put(CP + "[0]", SINOGRAM, values(64, "0.5", 5, "x")),
         beams(cp0 + "): Invalid TomoProjectionSinogramData entry position '5'.")},
        {"TomoLastSinogramIgnored",
         helical,
         put(CP + "[7]", SINOGRAM, values(64, "1")),
         "",
         {},
         nullptr,
         [](const TomoPlanComponents& plan) {
             // Eight control points bound seven segments, so the last point has no segment of its
             // own. Its sinogram of ones is not used, and it shows that of point 6 instead.
             const auto& points = plan.getBeams()[0]->getControlPoints();
             EXPECT_EQ(points[7].sinogram, points[6].sinogram);
         }},
        {"TomoAsymx", helical, put(jaws + "[0]", DCM_RTBeamLimitingDeviceType, "ASYMX"),
         beams(cp0 + "): BeamLimitingDevicePositionSequence item '0': deviceType MLCX or MLCY or "
                     "ASYMX not supported. ")},
        {"TomoMlcy", helical, put(jaws + "[0]", DCM_RTBeamLimitingDeviceType, "MLCY"),
         beams(B0 + "': BeamLimitingDeviceType 'MLCY' currently not supported.")},
        {"TomoNoJawPositions", helical, del(jaws + "[1]", DCM_LeafJawPositions),
         beams(cp0 + "): BeamLimitingDevicePositionSequence item '1' does not contain Jaw "
                     "Positions.")},
        {"TomoNoJawType", helical, del(jaws + "[1]", DCM_RTBeamLimitingDeviceType),
         beams(cp0 + "): BeamLimitingDevicePositionSequence item '1': Mandatory DeviceType not "
                     "found.")},
        {"TomoUnreadableJaw", helical, put(jaws + "[1]", DCM_LeafJawPositions, "-12.5\\x"),
         beams(cp0 + "): BeamLimitingDevicePositionSequence item '1': Invalid leaf/jaw position "
                     "value at entry position '2' of LeafJawPositions list.")},
        {"TomoXJawsIgnored",
         helical,
         put(jaws + "[0]", DCM_LeafJawPositions, "-1\\1"),
         "",
         {},
         nullptr,
         [](const TomoPlanComponents& plan) {
             // The changed X jaws leave no trace: jaw1 is still the -12.5 of the other jaw pair,
             // not the -1 written here.
             EXPECT_EQ(plan.getBeams()[0]->getControlPoints()[0].jaw1, -12.5);
         }},
        {"TomoHelicalWithStaticGantry", helical,
         all({del(CP + "[1]", DCM_GantryAngle), del(CP + "[2]", DCM_GantryAngle),
              del(CP + "[3]", DCM_GantryAngle), del(CP + "[4]", DCM_GantryAngle),
              del(CP + "[5]", DCM_GantryAngle), del(CP + "[6]", DCM_GantryAngle),
              del(CP + "[7]", DCM_GantryAngle)}),
         beamsRaw("DICOM-RT-TOMO-Plan: Construction of a TomoBeam with PlanGeometry HELICAL and "
                  "static gantry angle")},
    };
}

// The linac rows come first and the tomo rows after them, all for one test body that picks the
// reader by the base plan.
std::vector<MessageCase> allCases() {
    std::vector<MessageCase> cases = linacCases();
    // The temporary returned by tomoCases lives until the loop ends, and the reference is not
    // const, so the rows can be moved out of it without copying their strings and functions.
    for (MessageCase& c : tomoCases())
        cases.push_back(std::move(c));
    return cases;
}

// Needed because the rows exist before any test has its temporary directory. The 6 is the length
// of "{path}". The search goes on behind the inserted text, so a path that contained the marker
// could not cause an endless loop: in "file '{path}'" the marker is at 6, and after putting in
// "/a/b" the search resumes at 10. Text without the marker comes back unchanged.
std::string withPath(std::string text, const std::string& path) {
    for (std::size_t at = text.find("{path}"); at != std::string::npos;
         at = text.find("{path}", at + path.size()))
        text.replace(at, 6, path);
    return text;
}

class PlanReaderMessageTest : public ::testing::TestWithParam<MessageCase> {};

// Uses EXPECT throughout, so a wrong message does not hide wrong records. The steps have a fixed
// order: build, mutate, save, capture, read, compare.
TEST_P(PlanReaderMessageTest, AdmitsOrRefusesThePlanWithItsMessage) {
    const MessageCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("plan.dcm");
    const auto file = RtPlanWriter::build(c.base());
    // Edits the dataset in memory before it is saved, so the reader meets the change in a real
    // file. The call stands outside the try block below, so an error in a mutation is not mistaken
    // for one of the reader's.
    c.mutate(*file->getDataset());
    RtPlanWriter::save(*file, path);

    // Started after the file is saved and before the reader runs, so that the captured records are
    // those of the reading.
    LogCapture log;
    std::unique_ptr<PlanComponents> plan;
    std::unique_ptr<TomoPlanComponents> tomo;
    // Stays empty when nothing is thrown, which is exactly what a row expects whose plan is to be
    // read. One comparison thus covers both outcomes.
    std::string message;
    try {
        if (isTomo(c.base))
            tomo = PlanReader::getTomoPlanComponents(path);
        else
            plan = PlanReader::getPlanComponents(path);
    } catch (const std::exception& e) {
        // Any standard exception is taken, as only the text counts here; the test at the end pins
        // down the type PlanReader::Error.
        message = e.what();
    }
    EXPECT_EQ(message, withPath(c.message, path));
    // The records written before a failure count as much as those of a plan that is read.
    std::vector<std::string> records;
    for (const std::string& record : c.records)
        records.push_back(withPath(record, path));
    // The whole lists are compared, so an extra record fails the row just as a missing one does.
    EXPECT_EQ(log.records(), records);
    // The check runs only on a plan that was read. If the reading failed against expectation, the
    // message comparison has already reported it, and the null pointer must not be followed.
    if (c.check && plan)
        c.check(*plan);
    if (c.checkTomo && tomo)
        c.checkTomo(*tomo);
}

// GoogleTest calls allCases when it registers the tests during its initialisation, by which time
// the string constants above have been constructed. The lambda replaces the default numbering, so
// a row can be selected by name, as in
// Mutations/PlanReaderMessageTest.AdmitsOrRefusesThePlanWithItsMessage/ZeroFractions.
INSTANTIATE_TEST_SUITE_P(Mutations, PlanReaderMessageTest, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<MessageCase>& info) {
                             return info.param.name;
                         });

// Shares the suite name with the fixture without a clash, because the parameterised tests are
// registered under the Mutations/ prefix. Here both the exception type and its nested cause
// matter, which the table test does not look at.
TEST(PlanReaderMessageTest, NamesTheFileThatCannotBeRead) {
    TempDir dir;
    const std::string path = dir.write("plan.dcm", "not a DICOM file at all");
    // Puts the two reader functions behind one signature, so that the same checks run on each and
    // the returned plans are dropped. The lambdas hold path by reference, which is fine as it
    // lives to the end of the test.
    const struct {
        std::function<void()> read;
    } readers[] = {{[&] { PlanReader::getPlanComponents(path); }},
                   {[&] { PlanReader::getTomoPlanComponents(path); }}};
    for (const auto& reader : readers) {
        try {
            reader.read();
            // Reached only when the reader accepts the broken file. Without it the loop would pass
            // although nothing was thrown.
            ADD_FAILURE() << "read";
        } catch (const PlanReader::Error& e) {
            // The text has two layers and names the file in both, quoted in the outer and unquoted
            // in the inner one; withPath fills in both places.
            EXPECT_EQ(e.what(), withPath(plain("Error reading file '{path}': " +
                                               plain("Could not read plan file {path}")),
                                         path));
            // The inner error is kept as the cause.
            try {
                // Throws the exception stored inside e and simply returns when there is none,
                // which leads to the failure on the next line. It depends on e being caught by
                // reference, as a copy of the base type would lose the nested part. A cause of any
                // other type would leave the handler and fail the test.
                std::rethrow_if_nested(e);
                ADD_FAILURE() << "no cause";
            } catch (const PlanReader::Error& cause) {
                // The cause has a single prefix and no outer layer, so the path is joined in
                // directly.
                EXPECT_EQ(cause.what(), plain("Could not read plan file " + path));
            }
        }
    }
    // An empty name is reported with the same exception type as an unreadable file, so callers
    // need only one handler.
    EXPECT_THROW(PlanReader::getPlanComponents(""), PlanReader::Error);
    try {
        PlanReader::getTomoPlanComponents("");
    } catch (const PlanReader::Error& e) {
        // This message has one layer and no path, since there is none to name. It is written out
        // in full and thereby also pins the text of PREFIX; STREQ compares the characters and not
        // the two pointers.
        EXPECT_STREQ(e.what(), "DICOM-RT-Plan input: : File name not available.");
    }
}

}  // namespace
