#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "plancalc/frame/XMLParser.h"
#include "plancalc/translation/cyberknife/CKPlanReader.h"

// The parsing helpers of CKPlanReader's files: the export's vocabulary, its number texts,
// the geometry conversions and the error forms of the readers. Every failure throws
// CKPlanReader::Error.
namespace ckexport {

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

// Number texts of the export: leading white space skipped, the longest numeric prefix
// taken, anything after it ignored. A decimal that is not finite counts as no number (NaN)
// or as out of range (infinity).
enum class Parsed { Ok, NotANumber, OutOfRange };

Parsed toWhole(const std::string& text, std::int32_t& value);
Parsed toDecimal(const std::string& text, double& value);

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

std::string joined(const std::string& x, const std::string& y, const std::string& z);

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

// From the current element: its children X, Y and Z, adjacent and in this order. Leaves
// the cursor on the current element.
std::array<std::string, 3> xyzChildren(XMLParser& report, const std::string& what);

// The whole number in the first `child` of the first `parent`; `what` names it in the texts.
std::int32_t wholeValue(XMLParser& parser, const char* parent, const char* child,
                        const std::string& what);

Point iecToDicomPoint(const Point& p);

template <class T>
std::array<T, 3> iecToDicomExtent(const std::array<T, 3>& v) {
    return {v[0], v[2], v[1]};
}

// One beam of the report: the plan file's beams are matched against these by ID.
struct ReportBeam {
    std::int32_t id = 0;
    double mu = 0.0;
    Point up{};
    double referenceDose = 0.0;
};

// The report's beams, at most `planBeams` of them; the MLC form also gives each beam's up
// vector.
std::vector<ReportBeam> readReportBeams(XMLParser& report, std::int32_t collimatorType,
                                        std::int32_t planBeams);

}  // namespace ckexport
