/*
 * Holds one machine setting: leaf and jaw positions, isocentre offset, angles, monitor units and a
 * wedge flag, together with the collimator limits they are judged by. The public constructors that
 * take values funnel into one unchecked constructor, then run checkInvariant(), as does the
 * constructor that opens the collimator fully. Archives go through save() and load(), which must
 * agree on the field order; load() also fills in what older versions lacked. Errors are thrown by
 * type, and the first violated rule decides which one.
 */
#include "dosewire/ControlPoint.h"

#include <algorithm>
#include <cmath>

#include "dosewire/private/ArchiveInstantiation.h"
#include "dosewire/private/ArrayImpl.h"

namespace Tavri {

ControlPoint::Error::Error(ErrorType type) : type_(type) {}
ControlPoint::Error::Error(const Error& other) = default;
ControlPoint::Error& ControlPoint::Error::operator=(const Error& other) = default;
ControlPoint::Error::~Error() = default;

const char* ControlPoint::Error::what() const noexcept {
    switch (type_) {
        case INCOMPATIBLE_COLLIMATOR:
            return "Specified collimator is not compatible with control point.";
        case INVALID_LEAF_POSITION:
            return "One or more leaf positions provided to constructor is not valid.";
        case INVALID_X_JAWS:
            return "X-Jaw positions are invalid";
        case INVALID_Y_JAWS:
            return "Y-Jaw positions are invalid";
        case INVALID_LEFT_LEAF_POSITION:
            return "Left leaf position(s) provided to constructor is not valid.";
        case INVALID_MONITOR_UNITS:
            return "Specified monitor units were not valid.";
        case INVALID_ISOCENTER_OFFSET:
            return "Specified isocenter offset is not valid.";
        case INVALID_GANTRY_ANGLE:
            return "Specified gantry angle was not valid.";
        case INVALID_COLLIMATOR_ANGLE:
            return "Specified collimator angle was not valid.";
        case INVALID_COUCH_ANGLE:
            return "Specified couch angle was not valid.";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by ControlPoint::serialize().";
        case INVALID_WEDGE_ANGLE:  // has no text of its own
            break;
    }
    return "Unknown error in ControlPoint";
}

namespace {

// Three zeros, since checkInvariant() demands exactly three components.
Array<double> noOffset() {
    return Array<double>(3, 0.0);
}

// Puts each leaf of one bank at its full retraction: with retractions 150 and 140, sign -1 gives
// -150 and -140 for the left bank and sign 1 gives 150 and 140 for the right.
Array<double> openBank(const CollimatorLimits& limits, double sign) {
    const Array<double>& r = limits.maxLeafRetractions();
    Array<double> positions(r.size(), 0.0);
    for (std::size_t i = 0; i < r.size(); ++i) {
        positions[i] = sign * r[i];
    }
    return positions;
}

// Both bounds are inclusive.
bool within(double value, double lo, double hi) {
    return value >= lo && value <= hi;  // false for NaN
}

}  // namespace

// Starting state for load(). It is not checked, as empty leaf lists and empty limits cannot
// satisfy the rule of one more edge than leaves. The angles are placeholders that load()
// overwrites.
ControlPoint::ControlPoint()
    : leftXJawPosition_(0),
      rightXJawPosition_(0),
      upperYJawPosition_(0),
      lowerYJawPosition_(0),
      isoCenterOffset_(noOffset()),
      gantryAngle_(1, 0, 2),
      collimatorAngle_(1, 0, 2),
      couchAngle_(1, 0, 2),
      cumulativeMU_(0),
      wedge_(false) {}

// Opens everything as far as the limits allow: with a maximum X retraction of 200 the X jaws stand
// at -200 and 200. Y jaws beyond the leaf edges pass the check here because every leaf is fully
// retracted.
ControlPoint::ControlPoint(const CollimatorLimits& limits)
    : leftLeafPositions_(openBank(limits, -1)),
      rightLeafPositions_(openBank(limits, 1)),
      leftXJawPosition_(-limits.maxXJawRetraction()),
      rightXJawPosition_(limits.maxXJawRetraction()),
      upperYJawPosition_(limits.maxYJawRetraction()),
      lowerYJawPosition_(-limits.maxYJawRetraction()),
      isoCenterOffset_(noOffset()),
      gantryAngle_(0, MIN_GANTRY_ANGLE, MAX_GANTRY_ANGLE),
      collimatorAngle_(0, MIN_COLLIMATOR_ANGLE, MAX_COLLIMATOR_ANGLE),
      couchAngle_(0, MIN_COUCH_ANGLE, MAX_COUCH_ANGLE),
      cumulativeMU_(0),
      wedge_(false),
      collimatorLimits_(limits) {
    checkInvariant();
}

// Delegates with a zero offset; the check happens in the constructor it calls.
ControlPoint::ControlPoint(const CollimatorLimits& limits, const Array<double>& left,
                           const Array<double>& right, double leftX, double rightX, double upperY,
                           double lowerY, double gantry, double collimator, double couch,
                           double cumulativeMU, bool wedge)
    : ControlPoint(limits, left, right, leftX, rightX, upperY, lowerY, noOffset(), gantry,
                   collimator, couch, cumulativeMU, wedge) {}

// Stores the values as given. The tag separates it from the checking overloads, so that a caller
// can still adjust members before checkInvariant() runs.
ControlPoint::ControlPoint(Unchecked, const CollimatorLimits& limits, const Array<double>& left,
                           const Array<double>& right, double leftX, double rightX, double upperY,
                           double lowerY, const Array<double>& isoCenterOffset, double gantry,
                           double collimator, double couch, double cumulativeMU, bool wedge)
    : leftLeafPositions_(left),
      rightLeafPositions_(right),
      leftXJawPosition_(leftX),
      rightXJawPosition_(rightX),
      upperYJawPosition_(upperY),
      lowerYJawPosition_(lowerY),
      isoCenterOffset_(isoCenterOffset),
      gantryAngle_(gantry, MIN_GANTRY_ANGLE, MAX_GANTRY_ANGLE),
      collimatorAngle_(collimator, MIN_COLLIMATOR_ANGLE, MAX_COLLIMATOR_ANGLE),
      couchAngle_(couch, MIN_COUCH_ANGLE, MAX_COUCH_ANGLE),
      cumulativeMU_(cumulativeMU),
      wedge_(wedge),
      collimatorLimits_(limits) {}

ControlPoint::ControlPoint(const CollimatorLimits& limits, const Array<double>& left,
                           const Array<double>& right, double leftX, double rightX, double upperY,
                           double lowerY, const Array<double>& isoCenterOffset, double gantry,
                           double collimator, double couch, double cumulativeMU, bool wedge)
    : ControlPoint(Unchecked(), limits, left, right, leftX, rightX, upperY, lowerY, isoCenterOffset,
                   gantry, collimator, couch, cumulativeMU, wedge) {
    checkInvariant();
}

// Differs from the overload above only in the type of the last argument: a bool sets the flag and
// leaves the jaws alone, a double is an angle that also alters the jaw positions. An angle of 0
// means no wedge and leaves them untouched.
ControlPoint::ControlPoint(const CollimatorLimits& limits, const Array<double>& left,
                           const Array<double>& right, double leftX, double rightX, double upperY,
                           double lowerY, const Array<double>& isoCenterOffset, double gantry,
                           double collimator, double couch, double cumulativeMU, double wedgeAngle)
    : ControlPoint(Unchecked(), limits, left, right, leftX, rightX, upperY, lowerY, isoCenterOffset,
                   gantry, collimator, couch, cumulativeMU, wedgeAngle != 0) {
    if (wedge_) {
        // Negative angles and NaN arrive here too, since both differ from 0, and are refused.
        if (!within(wedgeAngle, 0, MAX_WEDGE_ANGLE)) {
            throw Error(Error::INVALID_WEDGE_ANGLE);
        }
        // Rounds the angle to a whole number and scales it down below the 0.1 steps of the jaws:
        // 30 becomes 0.003.
        const double w = std::floor(wedgeAngle + 0.5) * 0.0001;
        // Each jaw is rounded to the nearest 0.1 and then moved by w. With w = 0.003, 50.04
        // becomes 50.003 and -50.04 becomes -49.997. All four move in the same direction, so a jaw
        // pair in order stays in order.
        for (double* p :
             {&leftXJawPosition_, &rightXJawPosition_, &upperYJawPosition_, &lowerYJawPosition_}) {
            *p = std::floor(*p * 10 + 0.5) * 0.1 + w;
        }
    }
    // Comes after the adjustment, so the limits apply to the altered jaw positions and not to
    // those passed in.
    checkInvariant();
}

ControlPoint::ControlPoint(const ControlPoint& other) = default;
ControlPoint& ControlPoint::operator=(const ControlPoint& other) = default;
ControlPoint::~ControlPoint() = default;

bool ControlPoint::operator==(const ControlPoint& other) const {
    // The four-iterator form of std::equal also compares lengths, so lists of different size are
    // unequal and neither is read past its end.
    const auto same = [](const Array<double>& a, const Array<double>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    return wedge_ == other.wedge_ && cumulativeMU_ == other.cumulativeMU_ &&
           same(isoCenterOffset_, other.isoCenterOffset_) &&
           gantryAngle_.degrees() == other.gantryAngle_.degrees() &&
           collimatorAngle_.degrees() == other.collimatorAngle_.degrees() &&
           couchAngle_.degrees() == other.couchAngle_.degrees() &&
           upperYJawPosition_ == other.upperYJawPosition_ &&
           lowerYJawPosition_ == other.lowerYJawPosition_ &&
           leftXJawPosition_ == other.leftXJawPosition_ &&
           rightXJawPosition_ == other.rightXJawPosition_ &&
           same(leftLeafPositions_, other.leftLeafPositions_) &&
           same(rightLeafPositions_, other.rightLeafPositions_);
}

// Tests run from sizes to leaves, jaws, offset, angles and monitor units, and later steps rely on
// earlier ones. The comparisons are phrased so that NaN counts as a violation.
void ControlPoint::checkInvariant() const {
    const CollimatorLimits& limits = collimatorLimits_;
    const Array<double>& R = limits.maxLeafRetractions();
    const Array<double>& L = leftLeafPositions_;
    const Array<double>& P = rightLeafPositions_;
    const std::size_t edges = limits.leafEdges().size();
    // n leaves per bank need n + 1 edges and n retractions; 61 edges go with 60 leaves. This must
    // come first, because the loops below index all three lists with the same n, and it also
    // guarantees at least one edge for front() and back().
    if (L.size() + 1 != edges || P.size() + 1 != edges || R.size() != L.size()) {
        throw Error(Error::INCOMPATIBLE_COLLIMATOR);
    }
    const std::size_t n = L.size();
    for (std::size_t i = 0; i < n; ++i) {
        // The right leaf is tested only against its upper limit here. Its lower limit follows from
        // the next loop, where it may not lie left of a left leaf that is itself at least -R[i].
        if (!within(L[i], -R[i], R[i]) || !(P[i] <= R[i])) {
            throw Error(Error::INVALID_LEAF_POSITION);
        }
    }
    // A separate pass, so a leaf out of range anywhere is reported before a crossed pair. Equal
    // positions, a closed pair, are allowed.
    for (std::size_t i = 0; i < n; ++i) {
        if (L[i] > P[i]) {
            throw Error(Error::INVALID_LEFT_LEAF_POSITION);
        }
    }

    const double maxY = limits.maxYJawRetraction();
    bool yValid = lowerYJawPosition_ <= upperYJawPosition_ && lowerYJawPosition_ >= -maxY &&
                  upperYJawPosition_ <= maxY;
    // Y jaws opened beyond the leaf-edge span leave no leaf to shape that part of the field,
    // so then every leaf pair must be fully retracted.
    const bool yWithinLeaves = lowerYJawPosition_ >= limits.leafEdges().front() &&
                               upperYJawPosition_ <= limits.leafEdges().back();
    // Example: with edges from -200 to 200 and an upper Y jaw at 210, a pair with retraction 150
    // must stand at -150 and 150. With the jaw at 200 the leaves are free.
    if (yValid && !yWithinLeaves) {
        for (std::size_t i = 0; i < n && yValid; ++i) {
            // Together with the range test above, these inequalities mean exact equality with the
            // retraction limits.
            yValid = L[i] <= -R[i] && P[i] >= R[i];
        }
    }
    if (!yValid) {
        throw Error(Error::INVALID_Y_JAWS);
    }

    const double maxX = limits.maxXJawRetraction();
    // Written as a negated conjunction so that a NaN jaw position makes it throw.
    if (!(leftXJawPosition_ >= -maxX && rightXJawPosition_ <= maxX &&
          leftXJawPosition_ <= rightXJawPosition_)) {
        throw Error(Error::INVALID_X_JAWS);
    }

    // The size is tested before the loop indexes three components.
    if (isoCenterOffset_.size() != 3) {
        throw Error(Error::INVALID_ISOCENTER_OFFSET);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        if (!within(isoCenterOffset_[i], MIN_ISOCENTER_OFFSET, MAX_ISOCENTER_OFFSET)) {
            throw Error(Error::INVALID_ISOCENTER_OFFSET);
        }
    }

    if (!within(gantryAngle_.degrees(), MIN_GANTRY_ANGLE, MAX_GANTRY_ANGLE)) {
        throw Error(Error::INVALID_GANTRY_ANGLE);
    }
    if (!within(collimatorAngle_.degrees(), MIN_COLLIMATOR_ANGLE, MAX_COLLIMATOR_ANGLE)) {
        throw Error(Error::INVALID_COLLIMATOR_ANGLE);
    }
    if (!within(couchAngle_.degrees(), MIN_COUCH_ANGLE, MAX_COUCH_ANGLE)) {
        throw Error(Error::INVALID_COUCH_ANGLE);
    }
    if (!within(cumulativeMU_, MIN_CUMULATIVE_MUS, MAX_CUMULATIVE_MUS)) {
        throw Error(Error::INVALID_MONITOR_UNITS);
    }
}

// Writes every field, because new archives use the current version. The order must match load()
// exactly.
template <class Archive>
void ControlPoint::save(Archive& ar, const unsigned int /*version*/) const {
    ar << isoCenterOffset_;
    ar << wedge_;
    ar << leftLeafPositions_;
    ar << rightLeafPositions_;
    ar << leftXJawPosition_;
    ar << rightXJawPosition_;
    ar << upperYJawPosition_;
    ar << lowerYJawPosition_;
    ar << gantryAngle_;
    ar << collimatorAngle_;
    ar << couchAngle_;
    ar << cumulativeMU_;
    ar << collimatorLimits_;
    checkInvariant();
}

// Accepts versions 0 to 2. The two fields that depend on the version stand at the front of the
// stream, and the rest is the same for all three.
template <class Archive>
void ControlPoint::load(Archive& ar, const unsigned int version) {
    if (version > 2) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    // Older writers had no offset (version 0, 1) and no wedge flag (version 0).
    if (version >= 2) {
        ar >> isoCenterOffset_;
    } else {
        // Set explicitly, since the target object may hold an offset from before; the same goes
        // for the wedge flag below.
        isoCenterOffset_ = noOffset();
    }
    if (version >= 1) {
        ar >> wedge_;
    } else {
        wedge_ = false;
    }
    ar >> leftLeafPositions_;
    ar >> rightLeafPositions_;
    ar >> leftXJawPosition_;
    ar >> rightXJawPosition_;
    ar >> upperYJawPosition_;
    ar >> lowerYJawPosition_;
    ar >> gantryAngle_;
    ar >> collimatorAngle_;
    ar >> couchAngle_;
    ar >> cumulativeMU_;
    // The limits arrive last, so the positions cannot be judged until this has been read.
    ar >> collimatorLimits_;
    checkInvariant();
}

// save() and load() are templates defined in this source file, so the archive types that use them
// have to be instantiated here.
TAVRI_INSTANTIATE_SAVE_LOAD(ControlPoint)

}  // namespace Tavri

// Stands outside the namespace, hence the qualified type name.
TAVRI_INSTANTIATE_ARRAY(Tavri::ControlPoint)
