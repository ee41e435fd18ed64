/*
 * Describes the machine state at one point of a beam's delivery as a value that is set at
 * construction and afterwards only read, assigned as a whole or loaded from an archive. The public
 * constructors funnel into one private constructor that merely stores the members, and
 * checkInvariant() is a separate step, so storing and judging the values stay apart. Refusals are
 * expressed as an Error carrying a numeric code. Saving and loading are two templates joined by
 * Boost's split-member macro, and the class version declared at the end is the number that load()
 * receives for newly written data.
 */
#pragma once

#include <exception>

#include <boost/serialization/access.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "dosewire/Angle.h"
#include "dosewire/Array.h"
#include "dosewire/CollimatorLimits.h"
#include "dosewire/DosewireExport.h"

namespace Tavri {

// One control point of a beam: leaf and jaw positions, angles, cumulative meterset, wedge
// flag and isocentre offset, always checked against the collimator limits it carries.
class DOSEWIRE_API ControlPoint {
public:
    class DOSEWIRE_API Error : public std::exception {
    public:
        // The numbers are written out, so a new reason belongs at the end with the next free
        // value; inserting one in the middle would renumber nothing by itself but could collide
        // with an existing code.
        enum ErrorType : int {
            INCOMPATIBLE_COLLIMATOR = 0,
            INVALID_LEAF_POSITION = 1,
            INVALID_X_JAWS = 2,
            INVALID_Y_JAWS = 3,
            INVALID_LEFT_LEAF_POSITION = 4,
            INVALID_MONITOR_UNITS = 5,
            INVALID_ISOCENTER_OFFSET = 6,
            INVALID_GANTRY_ANGLE = 7,
            INVALID_COLLIMATOR_ANGLE = 8,
            INVALID_COUCH_ANGLE = 9,
            INVALID_WEDGE_ANGLE = 10,
            UNSUPPORTED_VERSION = 11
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

    // 72000 degrees is 200 full turns of 360, so the gantry range covers many turns in either
    // direction and is not limited to a single circle as the collimator range is.
    static constexpr double MIN_GANTRY_ANGLE = -72000;
    static constexpr double MAX_GANTRY_ANGLE = 72000;
    static constexpr double MIN_COLLIMATOR_ANGLE = -180;
    static constexpr double MAX_COLLIMATOR_ANGLE = 180;
    static constexpr double MIN_COUCH_ANGLE = -100;
    static constexpr double MAX_COUCH_ANGLE = 100;
    static constexpr double MIN_CUMULATIVE_MUS = 0;
    static constexpr double MAX_CUMULATIVE_MUS = 1000000;
    static constexpr double MIN_ISOCENTER_OFFSET = -2000;
    static constexpr double MAX_ISOCENTER_OFFSET = 2000;
    static constexpr double MAX_WEDGE_ANGLE = 60;

    // The open field of the limits: leaves and jaws fully retracted, angles 0, meterset 0.
    explicit ControlPoint(const CollimatorLimits& limits);
    ControlPoint(const CollimatorLimits& limits, const Array<double>& left,
                 const Array<double>& right, double leftX, double rightX, double upperY,
                 double lowerY, double gantry, double collimator, double couch, double cumulativeMU,
                 bool wedge);
    // Differs from the wedge-angle overload in the last argument alone: true or false selects this
    // one and 30.0 the other. An int such as 30 converts equally well to bool and to double, so
    // that call is ambiguous and does not compile.
    ControlPoint(const CollimatorLimits& limits, const Array<double>& left,
                 const Array<double>& right, double leftX, double rightX, double upperY,
                 double lowerY, const Array<double>& isoCenterOffset, double gantry,
                 double collimator, double couch, double cumulativeMU, bool wedge);
    // The wedge angle travels in the jaw positions: each is rounded to 0.1 and the angle,
    // rounded to whole degrees, is added in the fourth decimal place.
    ControlPoint(const CollimatorLimits& limits, const Array<double>& left,
                 const Array<double>& right, double leftX, double rightX, double upperY,
                 double lowerY, const Array<double>& isoCenterOffset, double gantry,
                 double collimator, double couch, double cumulativeMU, double wedgeAngle);
    ControlPoint(const ControlPoint& other);
    ControlPoint& operator=(const ControlPoint& other);
    ~ControlPoint();

    // The accessors that return references point into this object: they are valid while it lives,
    // and a later assignment to the control point changes what they show.
    const Array<double>& leftLeafPositions() const { return leftLeafPositions_; }
    const Array<double>& rightLeafPositions() const { return rightLeafPositions_; }
    double leftXJawPosition() const { return leftXJawPosition_; }
    double rightXJawPosition() const { return rightXJawPosition_; }
    double upperYJawPosition() const { return upperYJawPosition_; }
    double lowerYJawPosition() const { return lowerYJawPosition_; }
    const Array<double>& isoCenterOffset() const { return isoCenterOffset_; }
    const Angle& gantryAngle() const { return gantryAngle_; }
    const Angle& collimatorAngle() const { return collimatorAngle_; }
    const Angle& couchAngle() const { return couchAngle_; }
    double cumulativeMU() const { return cumulativeMU_; }
    bool wedge() const { return wedge_; }
    const CollimatorLimits& collimatorLimits() const { return collimatorLimits_; }

    // Exact comparison of everything but the collimator limits.
    bool operator==(const ControlPoint& other) const;
    bool operator!=(const ControlPoint& other) const { return !(*this == other); }

    // BOOST_SERIALIZATION_SPLIT_MEMBER() below supplies the serialize() that Boost calls and sends
    // it to save() or load() according to the archive's direction. The two must therefore handle
    // the same fields in the same order.
    template <class Archive>
    void save(Archive& ar, const unsigned int version) const;
    template <class Archive>
    void load(Archive& ar, const unsigned int version);
    BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
    // Lets Boost reach the private default constructor when it has to create an element before
    // reading it.
    friend class boost::serialization::access;

    // The state an archive read starts from.
    ControlPoint();

    // The members as given, not yet checked; the public constructors delegate here.
    struct Unchecked {};
    // The empty tag is what tells this constructor from the public one with the same parameter
    // list. Once it returns, the object counts as constructed, so a delegating constructor that
    // throws afterwards still has its members destroyed properly.
    ControlPoint(Unchecked, const CollimatorLimits& limits, const Array<double>& left,
                 const Array<double>& right, double leftX, double rightX, double upperY,
                 double lowerY, const Array<double>& isoCenterOffset, double gantry,
                 double collimator, double couch, double cumulativeMU, bool wedge);

    void checkInvariant() const;

    Array<double> leftLeafPositions_;
    Array<double> rightLeafPositions_;
    double leftXJawPosition_;
    double rightXJawPosition_;
    double upperYJawPosition_;
    double lowerYJawPosition_;
    Array<double> isoCenterOffset_;
    Angle gantryAngle_;
    Angle collimatorAngle_;
    Angle couchAngle_;
    // A running total over the beam, not the amount of one segment: neighbouring points with 40
    // and 55 stand for 15 units between them.
    double cumulativeMU_;
    bool wedge_;
    // Held by value, so the point does not depend on the lifetime of the limits passed in.
    // Declared last and hence initialised last: initialisers of the members above must read the
    // constructor's parameter, not this member.
    CollimatorLimits collimatorLimits_;
};

}  // namespace Tavri

// Must stand outside the namespace, because the macro specialises a Boost template. The number is
// stored with the data, so a change to what save() writes needs a higher one and a load() that can
// tell the layouts apart.
BOOST_CLASS_VERSION(Tavri::ControlPoint, 2)
BOOST_CLASS_TRACKING(Tavri::ControlPoint, boost::serialization::track_never)
