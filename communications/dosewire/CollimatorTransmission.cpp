/*
 * Builds, checks, compares and archives the numbers that describe one collimator type. Values
 * enter through the public constructor or through serialize(), and both end in checkInvariant(),
 * which tests the fields in a fixed order and throws an Error for the first one out of range. The
 * helpers in the unnamed namespace each express one kind of interval, and the bounds passed to
 * them are the class constants or the source to isocentre distance. The private default
 * constructor skips the check, because serialize() fills the object afterwards.
 */
#include "dosewire/CollimatorTransmission.h"

#include <cmath>

#include <boost/serialization/string.hpp>

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

CollimatorTransmission::Error::Error(ErrorType type) : type_(type) {}
CollimatorTransmission::Error::Error(const Error& other) = default;
CollimatorTransmission::Error& CollimatorTransmission::Error::operator=(const Error& other) =
    default;
CollimatorTransmission::Error::~Error() = default;

// Returns string literals, so nothing is allocated and the pointer stays valid after the exception
// object is gone.
const char* CollimatorTransmission::Error::what() const noexcept {
    // There is no default label: a value outside the enumeration, or a new enumerator without a
    // case, falls through to the generic text after the switch.
    switch (type_) {
        case EMPTY_MLC_TYPE:
            return "Empty string provided to CollimatorTransmission for MLC type.";
        case INVALID_SOURCE_ISOCENTRE_DISTANCE:
            return "Specified source to isocentre distance was not valid";
        case INVALID_SOURCE_MLC_PLANE_DISTANCE:
            return "Specified source to MLC plane distance was not valid";
        case INVALID_SOURCE_Y_JAW_PLANE_DISTANCE:
            return "Specified source to Y-Jaw plane distance was not valid";
        case INVALID_SOURCE_X_JAW_PLANE_DISTANCE:
            return "Specified source to X-Jaw plane distance was not valid";
        case INVALID_LEAF_HEIGHT:
            return "Specified leaf height was not valid";
        case INVALID_X_JAW_HEIGHT:
            return "Specified X-Jaw height was not valid";
        case INVALID_Y_JAW_HEIGHT:
            return "Specified Y-Jaw height was not valid";
        case INVALID_LEAF_EDGE_WIDTH:
            return "Specified leaf edge width was not valid";
        case INVALID_LEAF_GAP_WIDTH:
            return "Specified leaf gap width was not valid";
        case INVALID_LEAF_END_CORRECTION:
            return "Specified leaf end correction was not valid";
        case INVALID_X_JAW_END_CORRECTION:
            return "Specified X-Jaw end correction was not valid";
        case INVALID_Y_JAW_END_CORRECTION:
            return "Specified Y-Jaw end correction was not valid";
        case INVALID_X_JAW_SCATTER:
            return "Specified X-Jaw scatter was not valid";
        case INVALID_Y_JAW_SCATTER:
            return "Specified Y-Jaw scatter was not valid";
        case INVALID_MLC_SCATTER:
            return "Specified MLC scatter was not valid";
        case INVALID_X_JAW_SHIFT:
            return "Specified X-Jaw shift was not valid";
        case INVALID_Y_JAW_SHIFT:
            return "Specified Y-Jaw shift was not valid";
        case INVALID_LEAF_SHIFT:
            return "Specified leaf shift was not valid";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by CollimatorTransmission::serialize()";
    }
    return "Unknown error in CollimatorTransmission";
}

// Does not call checkInvariant(): the empty type and the zero distances would fail it.
CollimatorTransmission::CollimatorTransmission()
    : sourceIsocentreDistance_(0),
      sourceMlcPlaneDistance_(0),
      sourceYJawPlaneDistance_(0),
      sourceXJawPlaneDistance_(0),
      leafHeight_(0),
      xJawHeight_(0),
      yJawHeight_(0),
      leafEdgeWidth_(0),
      leafGapWidth_(0),
      leafEndCorrection_(0),
      xJawEndCorrection_(0),
      yJawEndCorrection_(0),
      scatterXJaw_(0),
      scatterYJaw_(0),
      scatterMlc_(0),
      xJawShift_(0),
      yJawShift_(0),
      leafShift_(0) {}

// The 18 doubles are adjacent and convert silently, so swapped arguments compile. Swapping the X
// and Y jaw heights would even pass the check, as their ranges are equal. Note the order: among
// the source distances the Y jaw comes before the X jaw, elsewhere X comes before Y.
CollimatorTransmission::CollimatorTransmission(
    const std::string& mlcType, double sourceIsocentreDistance, double sourceMlcPlaneDistance,
    double sourceYJawPlaneDistance, double sourceXJawPlaneDistance, double leafHeight,
    double xJawHeight, double yJawHeight, double leafEdgeWidth, double leafGapWidth,
    double leafEndCorrection, double xJawEndCorrection, double yJawEndCorrection,
    double scatterXJaw, double scatterYJaw, double scatterMlc, double xJawShift, double yJawShift,
    double leafShift)
    : mlcType_(mlcType),
      sourceIsocentreDistance_(sourceIsocentreDistance),
      sourceMlcPlaneDistance_(sourceMlcPlaneDistance),
      sourceYJawPlaneDistance_(sourceYJawPlaneDistance),
      sourceXJawPlaneDistance_(sourceXJawPlaneDistance),
      leafHeight_(leafHeight),
      xJawHeight_(xJawHeight),
      yJawHeight_(yJawHeight),
      leafEdgeWidth_(leafEdgeWidth),
      leafGapWidth_(leafGapWidth),
      leafEndCorrection_(leafEndCorrection),
      xJawEndCorrection_(xJawEndCorrection),
      yJawEndCorrection_(yJawEndCorrection),
      scatterXJaw_(scatterXJaw),
      scatterYJaw_(scatterYJaw),
      scatterMlc_(scatterMlc),
      xJawShift_(xJawShift),
      yJawShift_(yJawShift),
      leafShift_(leafShift) {
    // Runs after all members are set, since the plane distances are judged against another field.
    // A throw here means that no object comes into being.
    checkInvariant();
}

CollimatorTransmission::CollimatorTransmission(const CollimatorTransmission& other) = default;
CollimatorTransmission& CollimatorTransmission::operator=(const CollimatorTransmission& other) =
    default;
CollimatorTransmission::~CollimatorTransmission() = default;

// Compares the doubles exactly, without tolerance, so values that differ only by rounding, such as
// 0.1 + 0.2 and 0.3, make two objects unequal. A checked object equals itself because
// checkInvariant() lets no NaN through.
bool CollimatorTransmission::operator==(const CollimatorTransmission& other) const {
    return mlcType_ == other.mlcType_ &&
           sourceIsocentreDistance_ == other.sourceIsocentreDistance_ &&
           sourceMlcPlaneDistance_ == other.sourceMlcPlaneDistance_ &&
           sourceYJawPlaneDistance_ == other.sourceYJawPlaneDistance_ &&
           sourceXJawPlaneDistance_ == other.sourceXJawPlaneDistance_ &&
           leafHeight_ == other.leafHeight_ && xJawHeight_ == other.xJawHeight_ &&
           yJawHeight_ == other.yJawHeight_ && leafEdgeWidth_ == other.leafEdgeWidth_ &&
           leafGapWidth_ == other.leafGapWidth_ && leafEndCorrection_ == other.leafEndCorrection_ &&
           xJawEndCorrection_ == other.xJawEndCorrection_ &&
           yJawEndCorrection_ == other.yJawEndCorrection_ && scatterXJaw_ == other.scatterXJaw_ &&
           scatterYJaw_ == other.scatterYJaw_ && scatterMlc_ == other.scatterMlc_ &&
           xJawShift_ == other.xJawShift_ && yJawShift_ == other.yJawShift_ &&
           leafShift_ == other.leafShift_;
}

namespace {

// Every test is written so that NaN fails it.
bool closed(double v, double lo, double hi) {
    // Both ends belong to the range: with bounds 0 and 0.1, the values 0 and 0.1 both pass.
    return v >= lo && v <= hi;
}

// For quantities that must not be 0 but may reach their upper limit: with a limit of 150, 150
// passes and 0 fails.
bool positiveAtMost(double v, double hi) {
    return v > 0 && v <= hi;
}

// For a plane that must lie strictly between source and isocentre: with hi = 1000, 500 passes,
// while 0 and 1000 fail.
bool positiveBelow(double v, double hi) {
    return v > 0 && v < hi;
}

// An end correction of (nearly) 0 means the value was never commissioned.
bool endCorrection(double v, double lo, double hi) {
    // The epsilon does two jobs: it widens the lower bound slightly and cuts a hole around 0. With
    // lo = -1, hi = 4 and epsilon 0.0001, -1.00005 passes, 0.00005 fails as nearly 0, 0.5 passes,
    // and 4 fails because the upper bound is exclusive.
    const double eps = CollimatorTransmission::END_CORRECTION_EPSILON;
    return v >= lo - eps && v < hi && std::fabs(v) >= eps;
}

}  // namespace

// Evaluates every test while the table is built, then reports the first failure in table order.
// The order therefore decides which error a caller sees when several fields are bad. A new field
// needs a row here, an enumerator and a text in what().
void CollimatorTransmission::checkInvariant() const {
    // Serves as the upper bound of the three plane distances. Its own row stands before theirs, so
    // a distance of 0, which makes all three planes fail too, is reported as the isocentre
    // distance error.
    const double sid = sourceIsocentreDistance_;
    const struct {
        bool valid;
        Error::ErrorType error;
    } checks[] = {
        {!mlcType_.empty(), Error::EMPTY_MLC_TYPE},
        {positiveAtMost(sid, MAX_SID), Error::INVALID_SOURCE_ISOCENTRE_DISTANCE},
        {positiveBelow(sourceMlcPlaneDistance_, sid), Error::INVALID_SOURCE_MLC_PLANE_DISTANCE},
        {positiveBelow(sourceYJawPlaneDistance_, sid), Error::INVALID_SOURCE_Y_JAW_PLANE_DISTANCE},
        {positiveBelow(sourceXJawPlaneDistance_, sid), Error::INVALID_SOURCE_X_JAW_PLANE_DISTANCE},
        {positiveAtMost(leafHeight_, MAX_LEAF_HEIGHT), Error::INVALID_LEAF_HEIGHT},
        {closed(xJawHeight_, MIN_X_JAW_HEIGHT, MAX_X_JAW_HEIGHT), Error::INVALID_X_JAW_HEIGHT},
        {closed(yJawHeight_, MIN_Y_JAW_HEIGHT, MAX_Y_JAW_HEIGHT), Error::INVALID_Y_JAW_HEIGHT},
        {closed(leafEdgeWidth_, MIN_LEAF_EDGE_WIDTH, MAX_LEAF_EDGE_WIDTH),
         Error::INVALID_LEAF_EDGE_WIDTH},
        {closed(leafGapWidth_, MIN_LEAF_GAP_WIDTH, MAX_LEAF_GAP_WIDTH),
         Error::INVALID_LEAF_GAP_WIDTH},
        {endCorrection(leafEndCorrection_, MIN_LEAF_END_CORR, MAX_LEAF_END_CORR),
         Error::INVALID_LEAF_END_CORRECTION},
        {endCorrection(xJawEndCorrection_, MIN_X_JAW_END_CORR, MAX_X_JAW_END_CORR),
         Error::INVALID_X_JAW_END_CORRECTION},
        {endCorrection(yJawEndCorrection_, MIN_Y_JAW_END_CORR, MAX_Y_JAW_END_CORR),
         Error::INVALID_Y_JAW_END_CORRECTION},
        {closed(scatterXJaw_, MIN_X_JAW_SCATTER, MAX_X_JAW_SCATTER), Error::INVALID_X_JAW_SCATTER},
        {closed(scatterYJaw_, MIN_Y_JAW_SCATTER, MAX_Y_JAW_SCATTER), Error::INVALID_Y_JAW_SCATTER},
        {closed(scatterMlc_, MIN_MLC_SCATTER, MAX_MLC_SCATTER), Error::INVALID_MLC_SCATTER},
        {closed(xJawShift_, MIN_X_JAW_SHIFT, MAX_X_JAW_SHIFT), Error::INVALID_X_JAW_SHIFT},
        {closed(yJawShift_, MIN_Y_JAW_SHIFT, MAX_Y_JAW_SHIFT), Error::INVALID_Y_JAW_SHIFT},
        {closed(leafShift_, MIN_LEAF_SHIFT, MAX_LEAF_SHIFT), Error::INVALID_LEAF_SHIFT},
    };
    // Table order matches the numeric order of the enumerators, from 0 to 18.
    for (const auto& check : checks) {
        if (!check.valid) {
            throw Error(check.error);
        }
    }
}

// One function both writes and reads, as the & operator of a Boost archive works in either
// direction. The sequence of fields is the archive format: moving, adding or removing one without
// a new version makes existing archives unreadable.
template <class Archive>
void CollimatorTransmission::serialize(Archive& ar, const unsigned int version) {
    // Rejects archives written with a newer layout before any field is read.
    if (version > 1) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    // The jaw shifts come first in the stream, ahead of the type, although they are declared near
    // the end of the class. Writing uses the version set in the header, which is 1, so the other
    // branch is reached only when reading old data.
    if (version >= 1) {
        ar& xJawShift_;
        ar& yJawShift_;
    } else {
        // Version 0 had no jaw shifts: read as unshifted jaws.
        xJawShift_ = 0;
        // Assigned explicitly because the object being read into may already hold other shifts.
        yJawShift_ = 0;
    }
    // From here on the layout is the same in versions 0 and 1.
    ar& mlcType_;
    ar& sourceIsocentreDistance_;
    ar& sourceMlcPlaneDistance_;
    ar& sourceYJawPlaneDistance_;
    ar& sourceXJawPlaneDistance_;
    ar& leafHeight_;
    ar& xJawHeight_;
    ar& yJawHeight_;
    ar& leafEdgeWidth_;
    ar& leafGapWidth_;
    ar& leafEndCorrection_;
    ar& xJawEndCorrection_;
    ar& yJawEndCorrection_;
    ar& scatterXJaw_;
    ar& scatterYJaw_;
    ar& scatterMlc_;
    ar& leafShift_;
    // Must follow the last field, since a partly read object would fail. It also runs when
    // writing, where it tests the object just written.
    checkInvariant();
}

// The body of serialize() is in this source file and not in the header, so other files can link it
// only for archive types instantiated here.
TAVRI_INSTANTIATE_SERIALIZE(CollimatorTransmission)

}  // namespace Tavri
