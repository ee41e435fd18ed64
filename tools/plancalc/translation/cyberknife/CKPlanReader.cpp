/*
 * Reads a plan file and its report into one CKPlanComponents. Both export forms run through
 * readExport, which takes their differences from a Form: it parses both files, matches the report
 * against the form, reads the single fields and then the beams. The field readers throw errors
 * without a prefix, and readExport runs them inside prefixed, which is where the common text start
 * is added. The first failure ends the read, so the order of the steps decides which one is
 * reported.
 */
#include "plancalc/translation/cyberknife/CKPlanReader.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "plancalc/frame/XMLParser.h"
#include "plancalc/translation/cyberknife/private/CKExportParsing.h"

const double CKPlanReader::SOURCE_ISOCENTER_DISTANCE = 800.0;
const double CKPlanReader::LEAF_POSITION_LIMIT = 70.0;
const std::int32_t CKPlanReader::MAX_LEAVES_PER_BANK = 1000;

using namespace ckexport;

namespace {

// Refuses an empty text with the caller's message. readPatientName does without this check.
std::string mandatoryNonEmpty(XMLParser& parser, const std::string& name,
                              const std::string& emptyMessage) {
    const std::string value = parser.getMandatoryTagValue(name);
    if (value.empty())
        throw Error(Error::MISSING_CONTENT, emptyMessage);
    return value;
}

}  // namespace

// --- public entries ---

std::unique_ptr<CKPlanComponents> CKPlanReader::readPlan(const std::string& planPath,
                                                         const std::string& planDetailsPath,
                                                         const std::string& reportPath) {
    // The plan-details path wins when both paths are given; planPath is then ignored.
    if (!planDetailsPath.empty())
        return readPrecisionExport(planDetailsPath, reportPath);
    return readMultiPlanExport(planPath, reportPath);
}

namespace {

// The two forms of the export and where their fields come from.
struct Form {
    const char* planFileName;
    const char* name;     // must occur in the report's MULTIPLAN_VERSION text
    const char* version;  // the report's "version"
    bool identityInReport;
    const char* machineTag;
};

// The fifth value picks the file for patient name, patient ID and plan name: the plan file for
// MultiPlan, the report for Precision. Machine name and last editor come from the plan file in
// both forms, though the machine tag differs.
const Form MULTIPLAN_FORM = {"plan.xml", "MultiPlan", "2.0.0", false, tag::CKSYSTEM_NAME};
const Form PRECISION_FORM = {"PlanDetails.xml", "Precision", "2.2.0", true, tag::DEVICE_SERIALNO};

// Parsing has its own prefixed call so that a file that cannot be parsed is reported in the same
// style as a bad field.
std::unique_ptr<XMLParser> parse(const std::string& path) {
    return prefixed([&] { return std::unique_ptr<XMLParser>(new XMLParser(path)); });
}

std::unique_ptr<CKPlanComponents> readExport(const Form& form, const std::string& planPath,
                                             const std::string& reportPath) {
    // These two checks run outside prefixed and therefore add PREFIX themselves. Both paths are
    // tested before either file is opened.
    if (planPath.empty())
        throw Error(Error::EMPTY_FILE_NAME,
                    PREFIX + std::string("file name of ") + form.planFileName + " is empty. ");
    if (reportPath.empty())
        throw Error(Error::EMPTY_FILE_NAME,
                    PREFIX + std::string("file name of report.xml is empty. "));
    const std::unique_ptr<XMLParser> plan = parse(planPath);
    const std::unique_ptr<XMLParser> report = parse(reportPath);
    prefixed([&] {
        const std::string product = report->getTagValue(tag::MULTIPLAN_VERSION);
        // getAttribute names no element, so the root must be selected just before it.
        report->selectTag(tag::REPORT);
        const std::string version = report->getAttribute(attribute::VERSION);
        // The product name may stand anywhere in its text, but the version must match exactly: a
        // MultiPlan report with "2.0.1" is refused.
        if (product.find(form.name) == std::string::npos || version != form.version)
            throw Error(Error::INCOMPATIBLE_REPORT, "Incompatible reports.xml file version. ");
    });

    CKPlanComponents::Values values;
    prefixed([&] {
        // One reference serves the three identity readers, so they need not know which file they
        // work on.
        XMLParser& identity = form.identityInReport ? *report : *plan;
        values.patientName = CKPlanReader::readPatientName(identity);
        values.patientID = CKPlanReader::readPatientID(identity);
        values.treatmentMachineName =
            CKPlanReader::readTreatmentMachineName(*plan, form.machineTag);
        values.planName = CKPlanReader::readRTPlanName(identity);
        values.lastModifiedBy = CKPlanReader::readLastModifiedPerson(*plan);
        const CKPlanReader::ImageGeometry geometry = CKPlanReader::readImageGeometry(*report);
        values.imageOrigin = geometry.origin;
        values.imageSpacing = geometry.spacing;
        values.imageSize = geometry.size;
        values.studyInstanceUID = CKPlanReader::readDICOMImageUID(*report);
        values.numberOfFractions = CKPlanReader::readNumberOfFractions(*report);
        const CKPlanReader::PrescriptionItems prescription =
            CKPlanReader::readPrescriptionItems(*report);
        values.prescribedDose = prescription.dose;
        values.prescribedPercentage = prescription.percentage;
        values.prescribedVoiName = prescription.voiName;
        const CKPlanReader::ReferencePoint reference = CKPlanReader::readReferencePoint(*report);
        values.referencePoint = reference.point;
        values.referenceDose = reference.dose;
    });
    CKPlanComponents::BeamList beams;
    // The beams come last, and the plan object is built only after they succeed, so a caller gets
    // a whole plan or an exception.
    prefixed([&] { CKPlanReader::readBeams(*plan, *report, beams); });
    return std::unique_ptr<CKPlanComponents>(
        new CKPlanComponents(std::move(values), std::move(beams)));
}

}  // namespace

std::unique_ptr<CKPlanComponents> CKPlanReader::readMultiPlanExport(const std::string& planPath,
                                                                    const std::string& reportPath) {
    return readExport(MULTIPLAN_FORM, planPath, reportPath);
}

std::unique_ptr<CKPlanComponents> CKPlanReader::readPrecisionExport(
    const std::string& planDetailsPath, const std::string& reportPath) {
    return readExport(PRECISION_FORM, planDetailsPath, reportPath);
}

// --- field readers ---

std::string CKPlanReader::readPatientName(XMLParser& parser) {
    return parserFailuresAsErrors([&] {
        // The first name is read first, so its failure is the one reported when both names fail.
        // The result puts the last name in front: "A" and last name "B" give "B_A".
        const std::string first = parser.getMandatoryTagValue(tag::FIRST_NAME);
        const std::string last = parser.getMandatoryTagValue(tag::LAST_NAME);
        return last + "_" + first;
    });
}

std::string CKPlanReader::readPatientID(XMLParser& parser) {
    return parserFailuresAsErrors([&] {
        return mandatoryNonEmpty(parser, tag::MEDICAL_ID,
                                 "While reading patient ID: patient ID is empty, PatientIDTag " +
                                     std::string(tag::MEDICAL_ID) + " was not read properly.");
    });
}

std::string CKPlanReader::readTreatmentMachineName(XMLParser& plan, const std::string& name) {
    return parserFailuresAsErrors([&] {
        // The tag differs between the export forms, so the message is built from the name passed
        // in.
        return mandatoryNonEmpty(plan, name,
                                 "While reading treatment machine name: treatmentMachineName is "
                                 "empty, tag " +
                                     name + " was not read properly.");
    });
}

std::string CKPlanReader::readRTPlanName(XMLParser& parser) {
    return parserFailuresAsErrors([&] {
        return mandatoryNonEmpty(parser, tag::PLAN_NAME,
                                 "While reading RT plan name: RTPlanName is empty, RTPlanNameTag " +
                                     std::string(tag::PLAN_NAME) + " was not read properly. ");
    });
}

std::string CKPlanReader::readLastModifiedPerson(XMLParser& plan) {
    // Only the parser's own errors count as no entry; any other exception passes on to the caller.
    try {
        return plan.getTagValue(tag::PERSON_LAST_MODIFIED_PLAN_TAG);
    } catch (const XMLParser::Error&) {
        return std::string();  // optional: a failure reads as no entry
    }
}
