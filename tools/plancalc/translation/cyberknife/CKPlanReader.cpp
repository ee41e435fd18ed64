#include "plancalc/translation/cyberknife/CKPlanReader.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iomanip>
#include <set>
#include <sstream>
#include <vector>

#include "plancalc/frame/XMLParser.h"

const double CKPlanReader::SOURCE_ISOCENTER_DISTANCE = 800.0;
const double CKPlanReader::LEAF_POSITION_LIMIT = 70.0;
const std::int32_t CKPlanReader::MAX_LEAVES_PER_BANK = 1000;

namespace {

using Error = CKPlanReader::Error;
using Point = CKPlanReader::Point;

const char* const PREFIX = "CKPlanReader: ";

// The export's vocabulary.
namespace tag {
const char* const REPORT = "REPORT";
const char* const MULTIPLAN_VERSION = "MULTIPLAN_VERSION";
const char* const DATASET = "DATASET";
const char* const DICOM_IMAGE = "DICOM_IMAGE";
const char* const PRIMARY = "PRIMARY";
const char* const MODALITY = "MODALITY";
const char* const STUDY_UID = "STUDY_UID";
const char* const SERIES_UID = "SERIES_UID";
const char* const IMAGE_COORDINATE_INFORMATION = "IMAGE_COORDINATE_INFORMATION";
const char* const ORIGIN = "ORIGIN";
const char* const SPACING = "SPACING";
const char* const SIZE = "SIZE";
const char* const X = "X";
const char* const Y = "Y";
const char* const Z = "Z";
const char* const PLANNED_DOSE_FRACTION_NUMBERS = "PLANNED_DOSE_FRACTION_NUMBERS";
const char* const PRESCRIBED_DOSE = "PRESCRIBED_DOSE";
const char* const PRESCRIBED_PERCENTAGE = "PRESCRIBED_PERCENTAGE";
const char* const PRESCRIBED_VOI_NAME = "PRESCRIBED_VOI_NAME";
const char* const REFERENCE_POINT = "REFERENCE_POINT";
const char* const REFERENCE_DOSE = "REFERENCE_DOSE";
const char* const PLAN = "PLAN";
const char* const NUMBER_OF_NON_ZERO_BEAMS = "NUMBER_OF_NON_ZERO_BEAMS";
const char* const MLC_NUMBER_OF_SEGMENTS = "MLC_NUMBER_OF_SEGMENTS";
const char* const BEAM = "BEAM";
const char* const BEAM_PLAN_ID = "BEAM_PLAN_ID";
const char* const MU = "MU";
const char* const UP_VECTOR = "UP_VECTOR";
const char* const FIRST_NAME = "FIRST_NAME";
const char* const LAST_NAME = "LAST_NAME";
const char* const MEDICAL_ID = "MEDICAL_ID";
const char* const PLAN_NAME = "PLAN_NAME";
const char* const BEAMSET = "BEAMSET";
const char* const ID = "ID";
const char* const WEIGHT = "WEIGHT";
const char* const COLLIMATOR_SIZE = "COLLIMATOR_SIZE";
const char* const NODE_COORD = "NODE_COORD";
const char* const TARGET_COORD = "TARGET_COORD";
const char* const ALIGN_SETUP = "ALIGN_SETUP";
const char* const COLLIMATOR_TYPE = "COLLIMATOR_TYPE";
const char* const MLC_PROPERTIES = "MLC_PROPERTIES";
const char* const ACCURAY_MLC_VERSION_TYPE = "ACCURAY_MLC_VERSION_TYPE";
const char* const NUMBER_OF_BANKS = "NUMBER_OF_BANKS";
const char* const BANK_PROPERTY = "BANK_PROPERTY";
const char* const NUMBER_OF_LEAVES = "NUMBER_OF_LEAVES";
const char* const LEAF = "LEAF";
const char* const BANK_INDEX = "BANK_INDEX";
const char* const LEAF_INDEX = "LEAF_INDEX";
const char* const POSITION_X = "POSITION_X";
const char* const CKSYSTEM_NAME = "CKSYSTEM_NAME";
const char* const DEVICE_SERIALNO = "DEVICE_SERIALNO";
const char* const PERSON_LAST_MODIFIED_PLAN_TAG = "PERSON_LAST_MODIFIED_PLAN_TAG";
}  // namespace tag

namespace attribute {
const char* const VERSION = "version";
const char* const SIZE = "size";
const char* const UNIT = "unit";
const char* const COORD = "coord";
}  // namespace attribute

const char* const MM = "mm";
const char* const VOXEL = "voxel";
const char* const IEC_PATIENT_FRAME = "IEC patient frame";
const char* const DICOM_PATIENT_FRAME = "DICOM patient frame";

const double PI = 3.141592653589793;
const double DOSE_SCALE = 0.01;
const double MU_TOLERANCE = 1e-5;
const double ANGLE_TOLERANCE = 1e-4;
const double EMPTY_LEAF = 999.0;
const std::int32_t INCISE2_LEAVES_PER_BANK = 26;
const std::int32_t MLC_VERSION_TYPE = 2;
const std::int32_t MLC_BANKS = 2;
const double MIN_COLLIMATOR_SIZE = 5.0;
const double MAX_COLLIMATOR_SIZE = 60.0;

double radians(double degrees) {
    return degrees * PI / 180.0;
}

double degrees(double radians) {
    return radians * 180.0 / PI;
}

std::string fixed6(double value) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(6) << value;
    return text.str();
}

// Number texts of the export: leading white space skipped, the longest numeric prefix
// taken, anything after it ignored. A decimal that is not finite counts as no number (NaN)
// or as out of range (infinity).
enum class Parsed { Ok, NotANumber, OutOfRange };

Parsed toWhole(const std::string& text, std::int32_t& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long number = std::strtoll(begin, &end, 10);
    if (end == begin)
        return Parsed::NotANumber;
    if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX)
        return Parsed::OutOfRange;
    value = static_cast<std::int32_t>(number);
    return Parsed::Ok;
}

Parsed toDecimal(const std::string& text, double& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(begin, &end);
    if (end == begin || std::isnan(number))
        return Parsed::NotANumber;
    if (std::isinf(number))
        return Parsed::OutOfRange;
    value = number;
    return Parsed::Ok;
}

// Converts the values of one group in order; the first failure decides the group's.
class Group {
public:
    Group& whole(const std::string& text, std::int32_t& value) {
        if (status_ == Parsed::Ok)
            status_ = toWhole(text, value);
        return *this;
    }
    Group& decimal(const std::string& text, double& value) {
        if (status_ == Parsed::Ok)
            status_ = toDecimal(text, value);
        return *this;
    }
    void check(const std::string& notANumber, const std::string& outOfRange) const {
        if (status_ == Parsed::NotANumber)
            throw Error(Error::NOT_A_NUMBER, notANumber);
        if (status_ == Parsed::OutOfRange)
            throw Error(Error::OUT_OF_RANGE, outOfRange);
    }

private:
    Parsed status_ = Parsed::Ok;
};

std::string joined(const std::string& x, const std::string& y, const std::string& z) {
    return x + ", " + y + ", " + z;
}

// Runs one reader; a failure of the XML reader becomes the reader's error with the same
// text.
template <class F>
auto parserFailuresAsErrors(F read) -> decltype(read()) {
    try {
        return read();
    } catch (const XMLParser::Error& e) {
        std::throw_with_nested(Error(Error::XML_READER, e.what()));
    }
}

// Runs one step of the public entries: every failure leaves as an Error that begins with
// the reader's prefix, once.
template <class F>
auto prefixed(F step) -> decltype(step()) {
    try {
        return step();
    } catch (const Error& e) {
        std::throw_with_nested(Error(e.code(), PREFIX + std::string(e.what())));
    } catch (const XMLParser::Error& e) {
        std::throw_with_nested(Error(Error::XML_READER, PREFIX + std::string(e.what())));
    } catch (const std::exception& e) {
        std::throw_with_nested(Error(Error::OTHER, PREFIX + std::string(e.what())));
    }
}

std::string mandatoryNonEmpty(XMLParser& parser, const std::string& name,
                              const std::string& emptyMessage) {
    const std::string value = parser.getMandatoryTagValue(name);
    if (value.empty())
        throw Error(Error::MISSING_CONTENT, emptyMessage);
    return value;
}

// Index of the first DICOM_IMAGE that is a primary CT; -1 when there is none.
int primaryCtIndex(XMLParser& report) {
    const int images = report.countChildren(tag::DATASET, 0, tag::DICOM_IMAGE);
    for (int i = 0; i < images; ++i) {
        if (report.getChildText(tag::DICOM_IMAGE, i, tag::PRIMARY, 0) == "1" &&
            report.getChildText(tag::DICOM_IMAGE, i, tag::MODALITY, 0) == "CT")
            return i;
    }
    return -1;
}

// From the current element: its children X, Y and Z, adjacent and in this order. Leaves
// the cursor on the current element.
std::array<std::string, 3> xyzChildren(XMLParser& report, const std::string& what) {
    const std::string missing = "DICOM image set " + what + " did not contain ";
    std::array<std::string, 3> texts;
    if (!report.moveToChild(tag::X))
        throw Error(Error::MISSING_CONTENT, missing + "X tag. ");
    texts[0] = report.getValue();
    if (!report.moveToNextSibling() || report.getName() != tag::Y)
        throw Error(Error::MISSING_CONTENT, missing + "Y tag. ");
    texts[1] = report.getValue();
    if (!report.moveToNextSibling() || report.getName() != tag::Z)
        throw Error(Error::MISSING_CONTENT, missing + "Z tag. ");
    texts[2] = report.getValue();
    report.moveToParent();
    return texts;
}

Point iecToDicomPoint(const Point& p) {
    return {p[0], -p[2], p[1]};
}

template <class T>
std::array<T, 3> iecToDicomExtent(const std::array<T, 3>& v) {
    return {v[0], v[2], v[1]};
}

Point coordinate(XMLParser& plan, const char* name, std::int32_t beam, const std::string& what) {
    const std::string x = plan.getChildText(name, beam, tag::X, 0);
    const std::string y = plan.getChildText(name, beam, tag::Y, 0);
    const std::string z = plan.getChildText(name, beam, tag::Z, 0);
    Point p{};
    Group().decimal(x, p[0]).decimal(y, p[1]).decimal(z, p[2]).check(
        what + " coordinate value could not be interpreted as a number: " + joined(x, y, z),
        what + " coordinate value was out of range: " + joined(x, y, z));
    return p;
}

void checkCoordinateFrame(XMLParser& plan, const char* name, std::int32_t beam,
                          const std::string& what) {
    if (plan.getChildAttribute(tag::BEAM, beam, name, 0, attribute::UNIT) != MM)
        throw Error(Error::INVALID_VALUE, what + " unit is not mm !");
    if (plan.getChildAttribute(tag::BEAM, beam, name, 0, attribute::COORD) != DICOM_PATIENT_FRAME)
        throw Error(Error::INVALID_VALUE, what + " frame is not DICOM patient frame !");
}

struct ReportBeam {
    std::int32_t id = 0;
    double mu = 0.0;
    Point up{};
    double referenceDose = 0.0;
};

std::int32_t wholeValue(XMLParser& parser, const char* parent, const char* child,
                        const std::string& what) {
    const std::string raw = parser.getChildText(parent, 0, child, 0);
    std::int32_t value = 0;
    Group()
        .whole(raw, value)
        .check(what + " could not be interpreted as a number: " + raw,
               what + " value was out of range: " + raw);
    return value;
}

std::vector<ReportBeam> readReportBeams(XMLParser& report, std::int32_t collimatorType,
                                        std::int32_t planBeams) {
    std::vector<ReportBeam> beams;
    const bool mlc = collimatorType == CKBeamComponents::INCISE2;
    std::int32_t count = 0;
    {
        const char* element = mlc ? tag::MLC_NUMBER_OF_SEGMENTS : tag::NUMBER_OF_NON_ZERO_BEAMS;
        const std::string raw = report.getChildText(tag::PLAN, 0, element, 0);
        if (mlc)
            Group()
                .whole(raw, count)
                .check("MLC number of segments could not be interpreted as a number: " + raw,
                       "MLC number of segments value was out of range: " + raw);
        else
            Group()
                .whole(raw, count)
                .check("Number of beams could not be interpreted as a number: " + raw,
                       "Number of beams was out of range: " + raw);
    }
    if (count > planBeams)
        throw Error(Error::PLAN_REPORT_MISMATCH,
                    mlc ? "MLC_NUMBER_OF_SEGMENTS: larger than BEAMSET size. Possibly wrong "
                          "reports.xml file."
                        : "NUMBER_OF_BEAMS: larger than BEAMSET size. Possibly wrong reports.xml "
                          "file.");
    for (std::int32_t k = 0; k < count; ++k) {
        ReportBeam beam;
        const std::string id = report.getChildText(tag::BEAM, k, tag::BEAM_PLAN_ID, 0);
        const std::string mu = report.getChildText(tag::BEAM, k, tag::MU, 0);
        if (mlc) {
            const std::string x = report.getChildText(tag::UP_VECTOR, k, tag::X, 0);
            const std::string y = report.getChildText(tag::UP_VECTOR, k, tag::Y, 0);
            const std::string z = report.getChildText(tag::UP_VECTOR, k, tag::Z, 0);
            const std::string dose = report.getChildText(tag::BEAM, k, tag::REFERENCE_DOSE, 0);
            Group()
                .whole(id, beam.id)
                .decimal(mu, beam.mu)
                .decimal(x, beam.up[0])
                .decimal(y, beam.up[1])
                .decimal(z, beam.up[2])
                .decimal(dose, beam.referenceDose)
                .check("MLC alignment group could not be interpreted as a number: ID " + id +
                           ", MU" + mu + ", UP-X " + x + ", UP-Y " + y + ", UP-Z " + z +
                           ", REFERENCE_DOSE " + dose,
                       "MLC alignment group values were out of range: ID" + id + ", MU" + mu +
                           ", UP-X " + x + ", UP-Y" + y + ", UP-Z" + z + ", REFERENCE_DOSE " +
                           dose);
        } else {
            const std::string dose = report.getChildText(tag::BEAM, k, tag::REFERENCE_DOSE, 0);
            Group()
                .whole(id, beam.id)
                .decimal(mu, beam.mu)
                .decimal(dose, beam.referenceDose)
                .check("BEAM group could not be interpreted as a number: ID " + id + ", MU" + mu +
                           ", REFERENCE_DOSE " + dose,
                       "BEAM group values were out of range: ID" + id + ", MU" + mu +
                           ", REFERENCE_DOSE " + dose);
        }
        beam.referenceDose *= DOSE_SCALE;
        beams.push_back(beam);
    }
    return beams;
}

struct MlcLayout {
    std::int32_t leaves[2] = {0, 0};
};

MlcLayout readMlcLayout(XMLParser& plan) {
    if (wholeValue(plan, tag::MLC_PROPERTIES, tag::ACCURAY_MLC_VERSION_TYPE, "MLC version") !=
        MLC_VERSION_TYPE)
        throw Error(Error::INVALID_VALUE, "ACCURAY_MLC_VERSION_TYPE is not the expected type");
    if (wholeValue(plan, tag::MLC_PROPERTIES, tag::NUMBER_OF_BANKS, "MLC number of banks") !=
        MLC_BANKS)
        throw Error(Error::INVALID_VALUE, "NUMBER_OF_BANKS is not 2 !");
    const std::string raw0 = plan.getChildText(tag::BANK_PROPERTY, 0, tag::NUMBER_OF_LEAVES, 0);
    const std::string raw1 = plan.getChildText(tag::BANK_PROPERTY, 1, tag::NUMBER_OF_LEAVES, 0);
    MlcLayout layout;
    const std::string outOfRange =
        "MLC number of leaves value was out of range: " + raw0 + " " + raw1;
    Group()
        .whole(raw0, layout.leaves[0])
        .whole(raw1, layout.leaves[1])
        .check("MLC number of leaves could not be interpreted as a number: " + raw0 + " " + raw1,
               outOfRange);
    if (layout.leaves[0] != INCISE2_LEAVES_PER_BANK)
        throw Error(Error::INVALID_VALUE, "NUMBER_OF_LEAVES is not the expected value !");
    // The second bank is taken as announced, within what a leaf list may hold.
    if (layout.leaves[1] < 0 || layout.leaves[1] > CKPlanReader::MAX_LEAVES_PER_BANK)
        throw Error(Error::OUT_OF_RANGE, outOfRange);
    return layout;
}

// Reads the LEAF elements of one beam from the running index on, bank 0 first.
void readLeaves(XMLParser& plan, const MlcLayout& layout, std::int32_t& nextLeaf,
                std::vector<double> (&banks)[2]) {
    for (int b = 0; b < 2; ++b)
        banks[b].assign(static_cast<std::size_t>(layout.leaves[b]), EMPTY_LEAF);
    for (int b = 0; b < 2; ++b) {
        for (std::int32_t n = 0; n < layout.leaves[b]; ++n, ++nextLeaf) {
            const std::string bankText = plan.getChildText(tag::LEAF, nextLeaf, tag::BANK_INDEX, 0);
            const std::string leafText = plan.getChildText(tag::LEAF, nextLeaf, tag::LEAF_INDEX, 0);
            const std::string positionText =
                plan.getChildText(tag::LEAF, nextLeaf, tag::POSITION_X, 0);
            std::int32_t bank = 0;
            std::int32_t leaf = 0;
            double position = 0.0;
            const std::string group = "bank index " + bankText + ", leaf index " + leafText +
                                      ", leaf position " + positionText;
            Group()
                .whole(bankText, bank)
                .whole(leafText, leaf)
                .decimal(positionText, position)
                .check("MLC segment group could not be interpreted as a number: " + group,
                       "MLC segment group values were out of range: " + group);
            if (std::fabs(position) > CKPlanReader::LEAF_POSITION_LIMIT)
                throw Error(Error::OUT_OF_RANGE,
                            "Leaf position " + fixed6(position) + " is outside limts " +
                                fixed6(-CKPlanReader::LEAF_POSITION_LIMIT) + " ," +
                                fixed6(CKPlanReader::LEAF_POSITION_LIMIT));
            if (leaf < 0 || leaf >= layout.leaves[b])
                throw Error(Error::INVALID_VALUE, "LEAF_INDEX is not an expected value !");
            if (bank != 0 && bank != 1)
                throw Error(Error::INVALID_VALUE, "BANK_INDEX is not an expected value !");
            // With banks of different lengths the index must also fit the bank it names.
            std::vector<double>& list = banks[bank];
            if (static_cast<std::size_t>(leaf) >= list.size())
                throw Error(Error::INVALID_VALUE, "LEAF_INDEX is not an expected value !");
            list[static_cast<std::size_t>(leaf)] = position;
        }
    }
    const char* const names[2] = {"left", "right"};
    for (int b = 0; b < 2; ++b) {
        for (const double value : banks[b]) {
            if (!(std::fabs(value - EMPTY_LEAF) >= 1.0))
                throw Error(Error::MISSING_CONTENT,
                            std::string("MLC ") + names[b] + "Leaf was not filled properly !");
        }
    }
}

}  // namespace

// --- public entries ---

std::unique_ptr<CKPlanComponents> CKPlanReader::readPlan(const std::string& planPath,
                                                         const std::string& planDetailsPath,
                                                         const std::string& reportPath) {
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

const Form MULTIPLAN_FORM = {"plan.xml", "MultiPlan", "2.0.0", false, tag::CKSYSTEM_NAME};
const Form PRECISION_FORM = {"PlanDetails.xml", "Precision", "2.2.0", true, tag::DEVICE_SERIALNO};

std::unique_ptr<XMLParser> parse(const std::string& path) {
    return prefixed([&] { return std::unique_ptr<XMLParser>(new XMLParser(path)); });
}

std::unique_ptr<CKPlanComponents> readExport(const Form& form, const std::string& planPath,
                                             const std::string& reportPath) {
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
        report->selectTag(tag::REPORT);
        const std::string version = report->getAttribute(attribute::VERSION);
        if (product.find(form.name) == std::string::npos || version != form.version)
            throw Error(Error::INCOMPATIBLE_REPORT, "Incompatible reports.xml file version. ");
    });

    CKPlanComponents::Values values;
    prefixed([&] {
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
    try {
        return plan.getTagValue(tag::PERSON_LAST_MODIFIED_PLAN_TAG);
    } catch (const XMLParser::Error&) {
        return std::string();  // optional: a failure reads as no entry
    }
}

CKPlanReader::ImageGeometry CKPlanReader::readImageGeometry(XMLParser& report) {
    return parserFailuresAsErrors([&] {
        const int primary = primaryCtIndex(report);
        if (primary < 0)
            throw Error(Error::MISSING_CONTENT,
                        "Could not find primary CT dataset in report file. ");
        if (!report.selectTag(tag::DATASET))
            throw Error(Error::MISSING_CONTENT, "Could not find dataset sectionin report file. ");
        if (!report.moveToNthChild(tag::DICOM_IMAGE, static_cast<unsigned>(primary)))
            throw Error(Error::MISSING_CONTENT,
                        "Could not locate primary CT dataset in report file. ");
        if (!report.moveToChild(tag::IMAGE_COORDINATE_INFORMATION) ||
            !report.moveToChild(tag::ORIGIN))
            throw Error(Error::MISSING_CONTENT,
                        "Could not locate ImageCoordinateInformation for primary CT dataset in "
                        "report file. ");
        const std::string frame = report.getAttribute(attribute::COORD);
        if (frame != IEC_PATIENT_FRAME && frame != DICOM_PATIENT_FRAME)
            throw Error(Error::INVALID_VALUE,
                        "DICOM image set origin was not given in either IEC or DICOM patient "
                        "coordinates. ");
        if (report.getAttribute(attribute::UNIT) != MM)
            throw Error(Error::INVALID_VALUE, "DICOM image set origin was not given in mm units. ");
        const std::array<std::string, 3> origin = xyzChildren(report, "origin");
        report.moveToParent();

        if (!report.moveToChild(tag::SPACING))
            throw Error(Error::MISSING_CONTENT,
                        "Could not locate SpacingInformation for primary CT dataset in report "
                        "file. ");
        if (report.getAttribute(attribute::UNIT) != MM)
            throw Error(Error::INVALID_VALUE,
                        "DICOM image set spacing was not given in mm units. ");
        const std::array<std::string, 3> spacing = xyzChildren(report, "spacing");
        report.moveToParent();

        if (!report.moveToChild(tag::SIZE))
            throw Error(Error::MISSING_CONTENT,
                        "Could not locate SizeInformation for primary CT dataset in report file. ");
        if (report.getAttribute(attribute::UNIT) != VOXEL)
            throw Error(Error::INVALID_VALUE,
                        "DICOM image set size was not given in voxel units. ");
        const std::array<std::string, 3> size = xyzChildren(report, "size");
        report.moveToParent();

        const std::string prefix = "While reading CT Coordinate Origin from report: ";
        const char* const axes[3] = {"X", "Y", "Z"};
        for (int a = 0; a < 3; ++a) {
            if (origin[static_cast<std::size_t>(a)].empty())
                throw Error(Error::MISSING_CONTENT, prefix + "CT Origin Coordinate " + axes[a] +
                                                        "Tag is empty or was not read properly. ");
        }
        ImageGeometry read;
        const std::string originTexts = joined(origin[0], origin[1], origin[2]);
        Group()
            .decimal(origin[0], read.origin[0])
            .decimal(origin[1], read.origin[1])
            .decimal(origin[2], read.origin[2])
            .check(prefix + "coordinate value could not be interpreted as a number: " + originTexts,
                   prefix + "coordinate value was out of range: " + originTexts);
        const std::string spacingTexts = joined(spacing[0], spacing[1], spacing[2]);
        Group()
            .decimal(spacing[0], read.spacing[0])
            .decimal(spacing[1], read.spacing[1])
            .decimal(spacing[2], read.spacing[2])
            .check(prefix + "spacing value could not be interpreted as a number: " + spacingTexts,
                   prefix + "spacing value was out of range: " + spacingTexts);
        const std::string sizeTexts = joined(size[0], size[1], size[2]);
        Group()
            .whole(size[0], read.size[0])
            .whole(size[1], read.size[1])
            .whole(size[2], read.size[2])
            .check(prefix + "size value could not be interpreted as a number: " + sizeTexts,
                   prefix + "size value was out of range: " + sizeTexts);
        if (frame == IEC_PATIENT_FRAME) {
            read.origin = iecToDicomPoint(read.origin);
            read.spacing = iecToDicomExtent(read.spacing);
            read.size = iecToDicomExtent(read.size);
        }
        return read;
    });
}

std::string CKPlanReader::readDICOMImageUID(XMLParser& report) {
    return parserFailuresAsErrors([&] {
        const std::string prefix = "While reading report.xml (readDICOMImageUID()): ";
        const int images = report.countChildren(tag::DATASET, 0, tag::DICOM_IMAGE);
        const std::pair<const char*, const char*> singles[4] = {{tag::PRIMARY, "primary"},
                                                                {tag::STUDY_UID, "studyUID"},
                                                                {tag::SERIES_UID, "seriesUID"},
                                                                {tag::MODALITY, "modality"}};
        for (int i = 0; i < images; ++i) {
            for (const auto& single : singles) {
                if (report.countChildren(tag::DICOM_IMAGE, i, single.first) != 1)
                    throw Error(Error::INVALID_VALUE,
                                prefix + "Number of " + single.second + " tag is not consistent. ");
            }
        }
        const int primary = primaryCtIndex(report);
        std::string uid;
        if (primary >= 0 && report.countChildren(tag::DICOM_IMAGE, primary, tag::STUDY_UID) > 0)
            uid = report.getChildText(tag::DICOM_IMAGE, primary, tag::STUDY_UID, 0);
        if (uid.empty())
            throw Error(Error::MISSING_CONTENT, prefix + "DicomImageStudyUIDTag " + tag::STUDY_UID +
                                                    " was not read properly. ");
        return uid;
    });
}

std::int32_t CKPlanReader::readNumberOfFractions(XMLParser& report) {
    return parserFailuresAsErrors([&] {
        const std::string prefix = "While reading report.xml (readNumberOfFractions()): ";
        const std::string raw = report.getMandatoryTagValue(tag::PLANNED_DOSE_FRACTION_NUMBERS);
        std::int32_t fractions = 0;
        Group()
            .whole(raw, fractions)
            .check(
                prefix + "number of fractions entry could not be interpreted as a number: " + raw,
                prefix + "number of fractions value was out of range: " + raw);
        if (fractions < 1)
            throw Error(Error::INVALID_VALUE, prefix + "NumberOfFractionsTag " +
                                                  tag::PLANNED_DOSE_FRACTION_NUMBERS +
                                                  " is empty or was not read properly. ");
        return fractions;
    });
}

CKPlanReader::PrescriptionItems CKPlanReader::readPrescriptionItems(XMLParser& report) {
    return parserFailuresAsErrors([&] {
        const std::string prefix = "While reading report.xml (readPrescriptionItems()): ";
        PrescriptionItems items;
        const std::string dose = report.getMandatoryTagValue(tag::PRESCRIBED_DOSE);
        if (!dose.empty()) {
            Group()
                .decimal(dose, items.dose)
                .check(prefix + "prescription dose could not be interpreted as a number: " + dose,
                       prefix + "prescription dose value was out of range: " + dose);
            items.dose *= DOSE_SCALE;
            if (items.dose < 0.0)
                throw Error(Error::OUT_OF_RANGE, prefix + "PrescriptionDoseTag " +
                                                     tag::PRESCRIBED_DOSE +
                                                     " is empty or was not read properly. ");
        }
        const std::string percentage = report.getMandatoryTagValue(tag::PRESCRIBED_PERCENTAGE);
        if (!percentage.empty()) {
            Group()
                .decimal(percentage, items.percentage)
                .check(prefix + "prescription percentage could not be interpreted as a number: " +
                           percentage,
                       prefix + "prescription percentage value was out of range: " + percentage);
            if (items.percentage < 0.0 || items.percentage > 100.0)
                throw Error(Error::OUT_OF_RANGE, prefix + "PrescriptionPercentageTag " +
                                                     tag::PRESCRIBED_PERCENTAGE +
                                                     " is empty or was not read properly. ");
        }
        try {
            items.voiName = report.getTagValue(tag::PRESCRIBED_VOI_NAME);
        } catch (const XMLParser::Error&) {
            items.voiName.clear();  // optional: a failure reads as no name
        }
        return items;
    });
}

CKPlanReader::ReferencePoint CKPlanReader::readReferencePoint(XMLParser& report) {
    return parserFailuresAsErrors([&] {
        const std::string x = report.getChildText(tag::REFERENCE_POINT, 0, tag::X, 0);
        const std::string y = report.getChildText(tag::REFERENCE_POINT, 0, tag::Y, 0);
        const std::string z = report.getChildText(tag::REFERENCE_POINT, 0, tag::Z, 0);
        const std::string notANumber =
            "REFERENCE_POINT/REFERENCE_DOSE coordinate value could not be interpreted as a "
            "number: " +
            joined(x, y, z);
        const std::string outOfRange =
            "REFERENCE_POINT/REFERENCE_DOSE  coordinate value was out of range: " + joined(x, y, z);
        ReferencePoint read;
        Group()
            .decimal(x, read.point[0])
            .decimal(y, read.point[1])
            .decimal(z, read.point[2])
            .check(notANumber, outOfRange);
        report.selectTag(tag::REFERENCE_POINT);
        if (report.getAttribute(attribute::COORD) == IEC_PATIENT_FRAME)
            read.point = iecToDicomPoint(read.point);
        const std::string dose = report.getMandatoryTagValue(tag::REFERENCE_DOSE);
        if (!dose.empty()) {
            Group().decimal(dose, read.dose).check(notANumber, outOfRange);
            read.dose *= DOSE_SCALE;
        }
        return read;
    });
}

// --- beams ---

std::int32_t CKPlanReader::readBeamsetSize(XMLParser& plan) {
    return parserFailuresAsErrors([&] {
        const std::string prefix = "While reading BeamsetSize: ";
        plan.selectTag(tag::BEAMSET);
        const std::string raw = plan.getAttribute(attribute::SIZE);
        std::int32_t size = 0;
        Group().whole(raw, size).check(
            prefix + "beamset size entry could not be interpreted as a number: " + raw,
            prefix + "beamset size value was out of range: " + raw);
        return size;
    });
}

void CKPlanReader::checkBeamTagCounts(XMLParser& plan, std::int32_t beams) {
    parserFailuresAsErrors([&] {
        const char* const names[5] = {tag::BEAM, tag::ID, tag::WEIGHT, tag::NODE_COORD,
                                      tag::TARGET_COORD};
        std::string differing;
        for (const char* name : names) {
            if (plan.countChildren(tag::BEAMSET, 0, name) != beams)
                differing += std::string(name) + ", ";
        }
        if (!differing.empty())
            throw Error(Error::INVALID_VALUE, "Number of " + differing +
                                                  " tag(s) is not same as number of beams " +
                                                  std::to_string(beams));
    });
}

CKPlanReader::Point CKPlanReader::readNodeCoordinate(XMLParser& plan, std::int32_t beam) {
    return parserFailuresAsErrors([&] { return coordinate(plan, tag::NODE_COORD, beam, "NODE"); });
}

CKPlanReader::Point CKPlanReader::readTargetCoordinate(XMLParser& plan, std::int32_t beam) {
    return parserFailuresAsErrors(
        [&] { return coordinate(plan, tag::TARGET_COORD, beam, "TARGET"); });
}

CKPlanReader::Point CKPlanReader::computeIsocenter(const Point& node, const Point& target) {
    const Point d = {target[0] - node[0], target[1] - node[1], target[2] - node[2]};
    double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (std::isinf(length))
        length = std::hypot(d[0], d[1], d[2]);  // the squares alone overflow
    if (length == 0.0)
        throw Error(Error::UNDEFINED_GEOMETRY,
                    "While computing isocenter: nodePos and targetPos have 0 distance, undefined "
                    "beam direction vector.");
    Point isocenter{};
    for (std::size_t a = 0; a < 3; ++a) {
        double step = SOURCE_ISOCENTER_DISTANCE * d[a] / length;
        if (std::isinf(step))
            step = SOURCE_ISOCENTER_DISTANCE * (d[a] / length);  // the product alone overflows
        isocenter[a] = node[a] + step;
    }
    // Coordinates far beyond any patient can leave no finite direction.
    if (!std::isfinite(length) || !std::isfinite(isocenter[0]) || !std::isfinite(isocenter[1]) ||
        !std::isfinite(isocenter[2]))
        throw Error(Error::UNDEFINED_GEOMETRY,
                    "While computing isocenter: nodePos and targetPos do not give a finite "
                    "isocenter.");
    return isocenter;
}

double CKPlanReader::computeCouchAngle(const Point& node, const Point& isocenter) {
    const double dz = node[2] - isocenter[2];
    if (std::fabs(dz) <= ANGLE_TOLERANCE)
        return 0.0;
    const double dx = node[0] - isocenter[0];
    if (std::fabs(dx) <= ANGLE_TOLERANCE)
        return 270.0;
    const double a = degrees(std::atan2(-dz, dx));
    double couch = 0.0;
    if (dx > 0.0 && dz >= 0.0)
        couch = a + 360.0;
    else if (dx < 0.0)
        couch = a + 180.0;
    else if (dx > 0.0 && dz < 0.0)
        couch = a;
    else
        throw Error(Error::UNDEFINED_GEOMETRY,
                    "While computing effective IEC CouchAngle: unexpected case.");
    if (couch >= 360.0)
        couch -= 360.0;
    if (couch < 0.0)
        couch += 360.0;
    return couch;
}

double CKPlanReader::computeGantryAngle(const Point& node, const Point& isocenter, double couch) {
    const double c = radians(couch);
    const double dx = node[0] - isocenter[0];
    const double dy = node[1] - isocenter[1];
    const double dz = node[2] - isocenter[2];
    double gantry = degrees(std::atan2(-(std::cos(c) * dx - std::sin(c) * dz), dy)) + 180.0;
    if (gantry >= 360.0)
        gantry -= 360.0;
    if (std::fabs(gantry) < ANGLE_TOLERANCE)
        return 0.0;
    if (gantry < 0.0)
        gantry += 360.0;
    return gantry;
}

double CKPlanReader::computeCollimatorAngle(const Point& upVector, const Point& node,
                                            const Point& isocenter, double couch, double gantry) {
    const double c = radians(couch);
    const double g = radians(gantry);
    Point v{};
    for (std::size_t a = 0; a < 3; ++a)
        v[a] = upVector[a] + node[a] - isocenter[a];
    return degrees(std::atan2(
               std::sin(g) * v[1] + std::cos(g) * (std::cos(c) * v[0] - std::sin(c) * v[2]),
               -(std::cos(c) * v[2] + std::sin(c) * v[0]))) +
           180.0;
}

void CKPlanReader::readBeams(XMLParser& plan, XMLParser& report,
                             CKPlanComponents::BeamList& beams) {
    beams.clear();
    parserFailuresAsErrors([&] {
        const std::int32_t count = readBeamsetSize(plan);
        if (count == 0)
            throw Error(Error::INVALID_VALUE, "BeamSetSize is 0.");
        checkBeamTagCounts(plan, count);

        const std::int32_t type =
            wholeValue(plan, tag::ALIGN_SETUP, tag::COLLIMATOR_TYPE, "Collimator Type");
        MlcLayout layout;
        if (type == CKBeamComponents::INCISE2)
            layout = readMlcLayout(plan);
        else if (type != CKBeamComponents::FIXED_CIRCULAR &&
                 type != CKBeamComponents::IRIS_CIRCULAR)
            throw Error(Error::INVALID_VALUE, "Unknown collimatorType value.");
        const bool mlc = type == CKBeamComponents::INCISE2;

        std::vector<ReportBeam> reportBeams = readReportBeams(report, type, count);
        std::set<std::int32_t> seen;
        std::int32_t nextLeaf = 0;
        for (std::int32_t j = 0; j < count; ++j) {
            const std::string idText = plan.getChildText(tag::BEAM, j, tag::ID, 0);
            const std::string weightText = plan.getChildText(tag::BEAM, j, tag::WEIGHT, 0);
            std::int32_t id = 0;
            double weight = 0.0;
            Group()
                .whole(idText, id)
                .decimal(weightText, weight)
                .check("BEAM ID and Weight could not be interpreted as a number: " + idText + ", " +
                           weightText,
                       "BEAM ID and Weight were out of range: " + idText + ", " + weightText);
            if (!seen.insert(id).second)
                throw Error(Error::INVALID_VALUE, "BEAM ID '" + std::to_string(id) +
                                                      "' not unique in Cyberknife plan-xml-file");

            double size = 0.0;
            std::vector<double> leaves[2];
            if (mlc) {
                readLeaves(plan, layout, nextLeaf, leaves);
            } else {
                const std::string raw = plan.getChildText(tag::BEAM, j, tag::COLLIMATOR_SIZE, 0);
                Group().decimal(raw, size).check(
                    "Collimator Size could not be interpreted as a number: " + raw,
                    "Collimator Size was out of range: " + raw);
                if (size < MIN_COLLIMATOR_SIZE || size > MAX_COLLIMATOR_SIZE)
                    throw Error(Error::OUT_OF_RANGE,
                                "Collimator Size was out of range: " + fixed6(size));
            }

            checkCoordinateFrame(plan, tag::NODE_COORD, j, "NodeCoordinate");
            const Point node = readNodeCoordinate(plan, j);
            checkCoordinateFrame(plan, tag::TARGET_COORD, j, "TargetCoordinate");
            const Point target = readTargetCoordinate(plan, j);
            if (weight == 0.0)
                continue;  // not delivered

            const Point isocenter = computeIsocenter(node, target);
            const double couch = computeCouchAngle(node, isocenter);
            const double gantry = computeGantryAngle(node, isocenter, couch);

            auto claimed = reportBeams.begin();
            while (claimed != reportBeams.end() && claimed->id != id)
                ++claimed;
            if (claimed == reportBeams.end())
                throw Error(Error::PLAN_REPORT_MISMATCH,
                            std::string(mlc ? "Could not associate UPVECTOR for collimator "
                                              "alignment of node ID "
                                            : "Could not associate beam of node ID ") +
                                std::to_string(id) + ". Possibly wrong reports.xml file.");
            if (std::fabs(claimed->mu - weight) > MU_TOLERANCE)
                throw Error(Error::PLAN_REPORT_MISMATCH,
                            "Plan file BEAM->WEIGHT did not Match report file BEAM->MU for Beam "
                            "ID " +
                                std::to_string(id) + ". Possibly wrong reports.xml file.");
            const ReportBeam matched = *claimed;
            reportBeams.erase(claimed);

            double collimator = 0.0;
            if (mlc) {
                collimator = computeCollimatorAngle(matched.up, node, isocenter, couch, gantry);
                if (!std::isfinite(collimator))
                    throw Error(Error::UNDEFINED_GEOMETRY,
                                "While computing collimator angle: UP_VECTOR of node ID " +
                                    std::to_string(id) + " does not give a finite angle.");
            }
            beams.emplace_back(new CKBeamComponents(id, type, size, std::move(leaves[0]),
                                                    std::move(leaves[1]), gantry, couch, collimator,
                                                    isocenter, weight, matched.referenceDose));
        }
        if (!reportBeams.empty())
            throw Error(Error::PLAN_REPORT_MISMATCH,
                        "Beam CKID " + std::to_string(reportBeams.front().id) +
                            " in report file was not associated with a beam in plan file.");
    });
}
