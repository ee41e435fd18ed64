// CKPlanReader's readers of the report: image geometry, image UID, fractions,
// prescription, reference point and the report's beams.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plancalc/frame/XMLParser.h"
#include "plancalc/translation/cyberknife/CKPlanReader.h"
#include "plancalc/translation/cyberknife/private/CKExportParsing.h"

using namespace ckexport;

namespace {

// Factor applied to a dose text of the report once it is a number, so 1500 is stored as 15.0. The
// beams' reference doses, the prescribed dose and the reference point's dose all go through it,
// each exactly once.
const double DOSE_SCALE = 0.01;

// Index of the first DICOM_IMAGE that is a primary CT; -1 when there is none.
int primaryCtIndex(XMLParser& report) {
    // The index found here counts images under the first DATASET. Callers use it for getChildText
    // and for moveToNthChild alike, so both ways of addressing an image rely on the same
    // numbering.
    const int images = report.countChildren(tag::DATASET, 0, tag::DICOM_IMAGE);
    for (int i = 0; i < images; ++i) {
        // Both conditions have to hold for the same image: a primary image of another modality and
        // a CT that is not marked with 1 are passed over.
        if (report.getChildText(tag::DICOM_IMAGE, i, tag::PRIMARY, 0) == "1" &&
            report.getChildText(tag::DICOM_IMAGE, i, tag::MODALITY, 0) == "CT")
            return i;
    }
    return -1;
}

}  // namespace

namespace ckexport {

// Reads a count from the PLAN element, checks it against the number of beams in the plan, then
// reads that many BEAM elements by position. The result keeps report order, and each entry carries
// its own id, so matching to the plan's beams need not depend on position.
std::vector<ReportBeam> readReportBeams(XMLParser& report, std::int32_t collimatorType,
                                        std::int32_t planBeams) {
    std::vector<ReportBeam> beams;
    const bool mlc = collimatorType == CKBeamComponents::INCISE2;
    std::int32_t count = 0;
    {
        // The count comes from a different element for each kind of collimator: segments for the
        // MLC, non-zero beams otherwise. The raw text is kept because the error messages quote it.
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
    // Only a larger count is a mismatch. With 100 beams in the plan, a count of 98 is accepted and
    // reads BEAM 0 to 97, while 101 throws before any beam is read.
    if (count > planBeams)
        throw Error(Error::PLAN_REPORT_MISMATCH,
                    mlc ? "MLC_NUMBER_OF_SEGMENTS: larger than BEAMSET size. Possibly wrong "
                          "reports.xml file."
                        : "NUMBER_OF_BEAMS: larger than BEAMSET size. Possibly wrong reports.xml "
                          "file.");
    // A count of zero leaves the loop unentered and gives an empty list, which is not an error
    // here.
    for (std::int32_t k = 0; k < count; ++k) {
        ReportBeam beam;
        const std::string id = report.getChildText(tag::BEAM, k, tag::BEAM_PLAN_ID, 0);
        const std::string mu = report.getChildText(tag::BEAM, k, tag::MU, 0);
        if (mlc) {
            // Up vectors are addressed by their own running index, not as children of the beam.
            // The k-th UP_VECTOR is thus taken to belong to the k-th BEAM, which holds only while
            // the report lists both in the same order.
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
            // Without an MLC no up vector is read, so beam.up keeps whatever ReportBeam
            // initialises it to.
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
        // Scaling waits until check() has passed, and covers both branches so that neither may
        // scale on its own.
        beam.referenceDose *= DOSE_SCALE;
        beams.push_back(beam);
    }
    return beams;
}

}  // namespace ckexport

// Walks the parser's cursor from the dataset to the primary CT and its coordinate information,
// collects nine texts, and converts them only after all elements were found. The order of the
// moves matters, since each moveToChild starts from where the previous step left the cursor.
CKPlanReader::ImageGeometry CKPlanReader::readImageGeometry(XMLParser& report) {
    return parserFailuresAsErrors([&] {
        const int primary = primaryCtIndex(report);
        if (primary < 0)
            throw Error(Error::MISSING_CONTENT,
                        "Could not find primary CT dataset in report file. ");
        // primaryCtIndex() addresses elements by tag and index, whereas the steps from here on
        // depend on the cursor, so it is first placed on the dataset.
        if (!report.selectTag(tag::DATASET))
            throw Error(Error::MISSING_CONTENT, "Could not find dataset sectionin report file. ");
        if (!report.moveToNthChild(tag::DICOM_IMAGE, static_cast<unsigned>(primary)))
            throw Error(Error::MISSING_CONTENT,
                        "Could not locate primary CT dataset in report file. ");
        // After these two moves the cursor is on ORIGIN, so the attributes read next are those of
        // the origin.
        if (!report.moveToChild(tag::IMAGE_COORDINATE_INFORMATION) ||
            !report.moveToChild(tag::ORIGIN))
            throw Error(Error::MISSING_CONTENT,
                        "Could not locate ImageCoordinateInformation for primary CT dataset in "
                        "report file. ");
        // The frame is read once, from the origin, and later also decides how spacing and size are
        // converted. Any name other than the two known frames is refused, because the axes could
        // not be assigned.
        const std::string frame = report.getAttribute(attribute::COORD);
        if (frame != IEC_PATIENT_FRAME && frame != DICOM_PATIENT_FRAME)
            throw Error(Error::INVALID_VALUE,
                        "DICOM image set origin was not given in either IEC or DICOM patient "
                        "coordinates. ");
        if (report.getAttribute(attribute::UNIT) != MM)
            throw Error(Error::INVALID_VALUE, "DICOM image set origin was not given in mm units. ");
        const std::array<std::string, 3> origin = xyzChildren(report, "origin");
        // Back to the coordinate information, because SPACING and SIZE are siblings of ORIGIN and
        // would not be found as its children. The same step follows each of the three groups.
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
        // Size is a count of voxels, so its unit differs from the millimetres demanded of origin
        // and spacing.
        if (report.getAttribute(attribute::UNIT) != VOXEL)
            throw Error(Error::INVALID_VALUE,
                        "DICOM image set size was not given in voxel units. ");
        const std::array<std::string, 3> size = xyzChildren(report, "size");
        report.moveToParent();

        const std::string prefix = "While reading CT Coordinate Origin from report: ";
        const char* const axes[3] = {"X", "Y", "Z"};
        // An empty origin text is reported as missing content, naming the axis, before the
        // conversion below could report it as a malformed number.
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
        // Sizes are parsed as whole numbers, unlike origin and spacing, so they are grouped
        // separately.
        Group()
            .whole(size[0], read.size[0])
            .whole(size[1], read.size[1])
            .whole(size[2], read.size[2])
            .check(prefix + "size value could not be interpreted as a number: " + sizeTexts,
                   prefix + "size value was out of range: " + sizeTexts);
        // Values already in the DICOM frame are returned as read. For IEC, the origin is converted
        // as a position and the other two as extents, since reversing an axis changes the sign of
        // a coordinate but must not make a length or a voxel count negative.
        if (frame == IEC_PATIENT_FRAME) {
            read.origin = iecToDicomPoint(read.origin);
            read.spacing = iecToDicomExtent(read.spacing);
            read.size = iecToDicomExtent(read.size);
        }
        return read;
    });
}

// Returns the STUDY_UID text of the primary CT. Before choosing that image it checks the structure
// of all images in the dataset, so a malformed secondary image also makes the call fail.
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
                // Each of the four tags must occur exactly once per image. A missing or repeated
                // tag would make the later reads of child 0 meaningless or ambiguous.
                if (report.countChildren(tag::DICOM_IMAGE, i, single.first) != 1)
                    throw Error(Error::INVALID_VALUE,
                                prefix + "Number of " + single.second + " tag is not consistent. ");
            }
        }
        const int primary = primaryCtIndex(report);
        std::string uid;
        if (primary >= 0 && report.countChildren(tag::DICOM_IMAGE, primary, tag::STUDY_UID) > 0)
            uid = report.getChildText(tag::DICOM_IMAGE, primary, tag::STUDY_UID, 0);
        // A report without a primary CT leaves uid empty, so it ends in the same error as a
        // primary CT whose tag has no text.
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
        // Starts at 0, a value that the test below rejects, so a count that was never filled in
        // cannot pass as valid.
        std::int32_t fractions = 0;
        Group()
            .whole(raw, fractions)
            .check(
                prefix + "number of fractions entry could not be interpreted as a number: " + raw,
                prefix + "number of fractions value was out of range: " + raw);
        // Zero and negative counts parse as whole numbers and are stopped here; 1 is the smallest
        // count returned.
        if (fractions < 1)
            throw Error(Error::INVALID_VALUE, prefix + "NumberOfFractionsTag " +
                                                  tag::PLANNED_DOSE_FRACTION_NUMBERS +
                                                  " is empty or was not read properly. ");
        return fractions;
    });
}

// Dose and percentage are looked up as mandatory tags, yet an empty text is accepted and leaves
// the default of PrescriptionItems in place. The VOI name may fail to be read altogether.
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
            // Zero is accepted; only a negative dose is out of range.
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
            // Both limits are included, so 0 and 100 pass and 100.5 throws.
            if (items.percentage < 0.0 || items.percentage > 100.0)
                throw Error(Error::OUT_OF_RANGE, prefix + "PrescriptionPercentageTag " +
                                                     tag::PRESCRIBED_PERCENTAGE +
                                                     " is empty or was not read properly. ");
        }
        // The parser's exception is caught inside the lambda, so it never reaches
        // parserFailuresAsErrors and the dose and percentage already read are still returned.
        try {
            items.voiName = report.getTagValue(tag::PRESCRIBED_VOI_NAME);
        } catch (const XMLParser::Error&) {
            items.voiName.clear();  // optional: a failure reads as no name
        }
        return items;
    });
}

// Reads the point's coordinates, turns them into the DICOM frame where needed, then reads the
// dose, which may be empty.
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
        // The coordinates above were read by tag and index. getAttribute works on the selected
        // element, so REFERENCE_POINT has to be selected before its COORD is asked for.
        report.selectTag(tag::REFERENCE_POINT);
        // Conversion must follow the check of the three numbers, as it mixes the axes. With any
        // frame name other than IEC the point stays as read.
        if (report.getAttribute(attribute::COORD) == IEC_PATIENT_FRAME)
            read.point = iecToDicomPoint(read.point);
        const std::string dose = report.getMandatoryTagValue(tag::REFERENCE_DOSE);
        // An empty dose text skips the conversion and keeps the default of ReferencePoint.
        if (!dose.empty()) {
            Group().decimal(dose, read.dose).check(notANumber, outOfRange);
            read.dose *= DOSE_SCALE;
        }
        return read;
    });
}
