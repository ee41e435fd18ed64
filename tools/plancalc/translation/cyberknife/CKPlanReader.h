#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "plancalc/frame/MessageError.h"
#include "plancalc/translation/cyberknife/CKPlanComponents.h"

class XMLParser;

// Reader of the CyberKnife planning system's XML export: a plan file ("plan.xml", root
// "PLAN", or "PlanDetails.xml", root "CK_PLAN_DETAILS") together with its report (root
// "REPORT"). The field readers and the beam reader work on already parsed files; the public
// entries parse both files, check that the report belongs to the plan file's form and
// return the whole plan. Keeps nothing between calls.
class CKPlanReader {
public:
    class Error : public MessageError {
    public:
        enum Code {
            EMPTY_FILE_NAME,
            INCOMPATIBLE_REPORT,
            XML_READER,       // the XML reader's failure, text unchanged
            NOT_A_NUMBER,     // a text without a leading number, or not a finite one
            OUT_OF_RANGE,     // a number beyond the range of its type or of its field
            MISSING_CONTENT,  // an element, attribute or text the export must give
            INVALID_VALUE,    // a value that the export's vocabulary does not allow
            PLAN_REPORT_MISMATCH,
            UNDEFINED_GEOMETRY,
            OTHER  // any other failure, text unchanged
        };
        Error(Code code, const std::string& message) : MessageError(message), code_(code) {}
        Code code() const noexcept { return code_; }

    private:
        Code code_;
    };

    using Point = CKPlanComponents::Point;
    using Size = CKPlanComponents::Size;

    // Distance in mm from the source (node) to the isocentre.
    static const double SOURCE_ISOCENTER_DISTANCE;
    // Leaf positions of the multileaf collimator lie within +-LEAF_POSITION_LIMIT mm.
    static const double LEAF_POSITION_LIMIT;
    // Leaves per bank that the export may announce.
    static const std::int32_t MAX_LEAVES_PER_BANK;

    // Reads the plan-details form when that path is given, else the plan-file form; an
    // empty path stands for a file that is not there. Every failure is an Error whose text
    // begins with "CKPlanReader: ".
    static std::unique_ptr<CKPlanComponents> readPlan(const std::string& planPath,
                                                      const std::string& planDetailsPath,
                                                      const std::string& reportPath);
    static std::unique_ptr<CKPlanComponents> readMultiPlanExport(const std::string& planPath,
                                                                 const std::string& reportPath);
    static std::unique_ptr<CKPlanComponents> readPrecisionExport(const std::string& planDetailsPath,
                                                                 const std::string& reportPath);

    // Field readers, in the order the entries run them. Their texts carry no prefix.
    static std::string readPatientName(XMLParser& parser);
    static std::string readPatientID(XMLParser& parser);
    static std::string readTreatmentMachineName(XMLParser& plan, const std::string& tag);
    static std::string readRTPlanName(XMLParser& parser);
    static std::string readLastModifiedPerson(XMLParser& plan);

    struct ImageGeometry {
        Point origin{};
        Point spacing{};
        Size size{};
    };
    static ImageGeometry readImageGeometry(XMLParser& report);
    static std::string readDICOMImageUID(XMLParser& report);
    static std::int32_t readNumberOfFractions(XMLParser& report);

    struct PrescriptionItems {
        double dose = 0.0;
        double percentage = 100.0;
        std::string voiName;
    };
    static PrescriptionItems readPrescriptionItems(XMLParser& report);

    struct ReferencePoint {
        Point point{};
        double dose = 0.0;
    };
    static ReferencePoint readReferencePoint(XMLParser& report);

    // The delivered beams of the plan file, cross-checked against the report's beams;
    // `beams` is emptied first.
    static void readBeams(XMLParser& plan, XMLParser& report, CKPlanComponents::BeamList& beams);
    static std::int32_t readBeamsetSize(XMLParser& plan);
    static void checkBeamTagCounts(XMLParser& plan, std::int32_t beams);
    static Point readNodeCoordinate(XMLParser& plan, std::int32_t beam);
    static Point readTargetCoordinate(XMLParser& plan, std::int32_t beam);

    // Beam geometry of the equivalent C-arm beam, angles in degrees.
    static Point computeIsocenter(const Point& node, const Point& target);
    static double computeCouchAngle(const Point& node, const Point& isocenter);
    static double computeGantryAngle(const Point& node, const Point& isocenter, double couch);
    static double computeCollimatorAngle(const Point& upVector, const Point& node,
                                         const Point& isocenter, double couch, double gantry);
};
