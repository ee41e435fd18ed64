/*
 * Holds the parameters of one collimator type as a value that can be read but not changed field by
 * field. The public constructor and an archive read both enforce the ranges given by the constants
 * below, and a violation is thrown as the nested Error, whose type() names the offending field.
 * Assignment replaces all fields together, so it carries over a set that was checked as a whole.
 */
#pragma once

#include <exception>
#include <string>

#include <boost/serialization/access.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/DosewireExport.h"

namespace Tavri {

// Transmission and geometry parameters of one collimator type of a beam model.
class DOSEWIRE_API CollimatorTransmission {
public:
    // Carries only the error type; what() derives the text from it on demand.
    class DOSEWIRE_API Error : public std::exception {
    public:
        // Enumerators 0 to 18 stand in the order in which checkInvariant() tests the fields, so
        // the lowest applicable one is thrown. The last one comes from serialize() alone.
        enum ErrorType : int {
            EMPTY_MLC_TYPE = 0,
            INVALID_SOURCE_ISOCENTRE_DISTANCE = 1,
            INVALID_SOURCE_MLC_PLANE_DISTANCE = 2,
            INVALID_SOURCE_Y_JAW_PLANE_DISTANCE = 3,
            INVALID_SOURCE_X_JAW_PLANE_DISTANCE = 4,
            INVALID_LEAF_HEIGHT = 5,
            INVALID_X_JAW_HEIGHT = 6,
            INVALID_Y_JAW_HEIGHT = 7,
            INVALID_LEAF_EDGE_WIDTH = 8,
            INVALID_LEAF_GAP_WIDTH = 9,
            INVALID_LEAF_END_CORRECTION = 10,
            INVALID_X_JAW_END_CORRECTION = 11,
            INVALID_Y_JAW_END_CORRECTION = 12,
            INVALID_X_JAW_SCATTER = 13,
            INVALID_Y_JAW_SCATTER = 14,
            INVALID_MLC_SCATTER = 15,
            INVALID_X_JAW_SHIFT = 16,
            INVALID_Y_JAW_SHIFT = 17,
            INVALID_LEAF_SHIFT = 18,
            UNSUPPORTED_VERSION = 19
        };
        explicit Error(ErrorType type);
        Error(const Error& other);
        Error& operator=(const Error& other);
        ~Error() override;
        const char* what() const noexcept override;
        const ErrorType& type() const { return type_; }

    private:
        ErrorType type_;
    };

    // Inclusive upper limit; the distance must also be greater than 0. The three plane distances
    // have no constants of their own because each must be above 0 and below the isocentre distance
    // of the same object.
    static constexpr double MAX_SID = 2000;
    // Has no matching minimum: the leaf height must be strictly positive, while the jaw heights
    // below may be 0.
    static constexpr double MAX_LEAF_HEIGHT = 150;
    static constexpr double MIN_X_JAW_HEIGHT = 0;
    static constexpr double MAX_X_JAW_HEIGHT = 350;
    static constexpr double MIN_Y_JAW_HEIGHT = 0;
    static constexpr double MAX_Y_JAW_HEIGHT = 350;
    // Both ends of the edge and gap width ranges are allowed, so a width of 0 is valid.
    static constexpr double MIN_LEAF_EDGE_WIDTH = 0;
    static constexpr double MAX_LEAF_EDGE_WIDTH = 1.5;
    static constexpr double MIN_LEAF_GAP_WIDTH = 0;
    static constexpr double MAX_LEAF_GAP_WIDTH = 0.5;
    // The end correction ranges are not symmetric in their limits: the minimum is accepted, and
    // even undercut by less than the epsilon, while the maximum itself is rejected.
    static constexpr double MIN_LEAF_END_CORR = -1;
    static constexpr double MAX_LEAF_END_CORR = 4;
    static constexpr double MIN_X_JAW_END_CORR = -1;
    static constexpr double MAX_X_JAW_END_CORR = 4;
    static constexpr double MIN_Y_JAW_END_CORR = -1;
    static constexpr double MAX_Y_JAW_END_CORR = 4;
    // Also the smallest magnitude an end correction may have: 0.00005 and -0.00005 are both
    // refused.
    static constexpr double END_CORRECTION_EPSILON = 0.0001;
    // Scatter values lie between 0 and 0.1, both ends included.
    static constexpr double MIN_X_JAW_SCATTER = 0;
    static constexpr double MAX_X_JAW_SCATTER = 0.1;
    static constexpr double MIN_Y_JAW_SCATTER = 0;
    static constexpr double MAX_Y_JAW_SCATTER = 0.1;
    static constexpr double MIN_MLC_SCATTER = 0;
    static constexpr double MAX_MLC_SCATTER = 0.1;
    // Shifts may go either way by up to 1, ends included; 0 means unshifted.
    static constexpr double MIN_X_JAW_SHIFT = -1;
    static constexpr double MAX_X_JAW_SHIFT = 1;
    static constexpr double MIN_Y_JAW_SHIFT = -1;
    static constexpr double MAX_Y_JAW_SHIFT = 1;
    static constexpr double MIN_LEAF_SHIFT = -1;
    static constexpr double MAX_LEAF_SHIFT = 1;

    // Throws Error if any value is out of range; the arguments are matched by position only.
    CollimatorTransmission(const std::string& mlcType, double sourceIsocentreDistance,
                           double sourceMlcPlaneDistance, double sourceYJawPlaneDistance,
                           double sourceXJawPlaneDistance, double leafHeight, double xJawHeight,
                           double yJawHeight, double leafEdgeWidth, double leafGapWidth,
                           double leafEndCorrection, double xJawEndCorrection,
                           double yJawEndCorrection, double scatterXJaw, double scatterYJaw,
                           double scatterMlc, double xJawShift, double yJawShift, double leafShift);
    CollimatorTransmission(const CollimatorTransmission& other);
    CollimatorTransmission& operator=(const CollimatorTransmission& other);
    ~CollimatorTransmission();

    // The reference is valid only as long as this object lives and is not assigned to.
    const std::string& mlcType() const { return mlcType_; }
    double sourceIsocentreDistance() const { return sourceIsocentreDistance_; }
    double sourceMlcPlaneDistance() const { return sourceMlcPlaneDistance_; }
    double sourceYJawPlaneDistance() const { return sourceYJawPlaneDistance_; }
    double sourceXJawPlaneDistance() const { return sourceXJawPlaneDistance_; }
    double leafHeight() const { return leafHeight_; }
    double xJawHeight() const { return xJawHeight_; }
    double yJawHeight() const { return yJawHeight_; }
    double leafEdgeWidth() const { return leafEdgeWidth_; }
    double leafGapWidth() const { return leafGapWidth_; }
    double leafEndCorrection() const { return leafEndCorrection_; }
    double xJawEndCorrection() const { return xJawEndCorrection_; }
    double yJawEndCorrection() const { return yJawEndCorrection_; }
    double scatterXJaw() const { return scatterXJaw_; }
    double scatterYJaw() const { return scatterYJaw_; }
    double scatterMlc() const { return scatterMlc_; }
    double xJawShift() const { return xJawShift_; }
    double yJawShift() const { return yJawShift_; }
    double leafShift() const { return leafShift_; }

    bool operator==(const CollimatorTransmission& other) const;
    bool operator!=(const CollimatorTransmission& other) const { return !(*this == other); }

    // Throws Error for an unknown version or for values that break the invariant.
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    // Gives Boost access to the private default constructor, which it needs to create an object
    // when loading through a pointer.
    friend class boost::serialization::access;

    // Empty type, numbers 0; the state an archive read starts from.
    CollimatorTransmission();

    // Throws the Error of the first bad field and returns normally if all are in range.
    void checkInvariant() const;

    std::string mlcType_;
    // Upper bound for the three distances that follow, so changing it alone could invalidate them.
    double sourceIsocentreDistance_;
    double sourceMlcPlaneDistance_;
    double sourceYJawPlaneDistance_;
    double sourceXJawPlaneDistance_;
    double leafHeight_;
    double xJawHeight_;
    double yJawHeight_;
    double leafEdgeWidth_;
    double leafGapWidth_;
    // The three end corrections are the fields for which 0 is refused although it lies inside
    // their numeric range.
    double leafEndCorrection_;
    double xJawEndCorrection_;
    double yJawEndCorrection_;
    double scatterXJaw_;
    double scatterYJaw_;
    double scatterMlc_;
    // The two jaw shifts are absent from version 0 archives and become 0 when such an archive is
    // read.
    double xJawShift_;
    double yJawShift_;
    double leafShift_;
};

}  // namespace Tavri

// This number is written to new archives. Raising it also requires raising the version test in
// serialize(), which otherwise throws on the new number.
BOOST_CLASS_VERSION(Tavri::CollimatorTransmission, 1)
BOOST_CLASS_TRACKING(Tavri::CollimatorTransmission, boost::serialization::track_always)
