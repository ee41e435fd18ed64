#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

#include "plancalc/frame/MessageError.h"
#include "plancalc/translation/cyberknife/CKPlanComponents.h"

class CKCollimatorCalibrator;
class ImageSet;
class PlanComponents;

// Turns a CyberKnife export into linac-style plan components in the DICOM patient
// coordinates of the imported CT: one beam of two control points per CyberKnife beam. A
// circular collimator becomes a virtual MLC opened to the calibrated circle that turns from
// -179.99 to 179.99 degrees between the control points; an Incise2 beam keeps its leaves,
// each leaf end moved by its position-dependent correction.
class CKPlanTranslator {
public:
    class Error : public MessageError {
    public:
        enum Code {
            MISSING_PLAN_FILE,
            MISSING_REPORT_FILE,
            READ_FAILED,  // the reader's text unchanged, the reader's error nested
            MISSING_CALIBRATOR,
            UNSUPPORTED_ORIENTATION,
            ORIGIN_MISMATCH,
            INVALID_FRACTIONS,
            INVALID_COLLIMATOR_DIAMETER,
            INVALID_COLLIMATOR_ANGLE,
            FIELD_SHAPING,
            INCISE2_LEAF_COUNT,
            INCONSISTENT_LEAF_COUNT
        };
        Error(Code code, const std::string& message) : MessageError(message), code_(code) {}
        Code code() const noexcept { return code_; }

    private:
        Code code_;
    };

    // 120 edges of 119 leaf pairs of 0.53 mm, -31.535 to 31.535 mm, symmetric about 0.
    static const std::vector<double> VIRTUAL_MLC_LEAF_EDGES;
    // 27 edges of the Incise2's 26 leaf pairs of 3.85 mm.
    static const std::vector<double> INCISE2_LEAF_EDGES;

    // Reads the export; an empty path stands for a file that is not there. The plan-details
    // file wins when both plan paths are given.
    CKPlanTranslator(const std::string& planPath, const std::string& planDetailsPath,
                     const std::string& reportPath);

    // The plan in the image set's frame; the DICOM plan, when given, supplies the header
    // values it holds.
    boost::shared_ptr<PlanComponents> translate(
        const boost::shared_ptr<PlanComponents>& dicomPlan, const ImageSet& imageSet,
        const boost::shared_ptr<CKCollimatorCalibrator>& calibrator) const;

private:
    boost::shared_ptr<CKPlanComponents> plan_;
};
