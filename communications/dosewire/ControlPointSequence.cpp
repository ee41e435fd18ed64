/*
 * Enforces the rules that hold between the control points of one beam, as opposed to those within
 * a single point. The public constructor and serialize() both store their data first and then call
 * checkInvariant(), which throws an Error with the first broken rule it finds. Count and starting
 * meterset are checked before the neighbours are compared, since the later loops index the array
 * on the strength of the earlier checks.
 */
#include "dosewire/ControlPointSequence.h"

#include <algorithm>

#include "dosewire/private/ArchiveInstantiation.h"
#include "dosewire/private/ArrayImpl.h"

namespace Tavri {

ControlPointSequence::Error::Error(ErrorType type) : type_(type) {}
ControlPointSequence::Error::Error(const Error& other) = default;
ControlPointSequence::Error& ControlPointSequence::Error::operator=(const Error& other) = default;
ControlPointSequence::Error::~Error() = default;

const char* ControlPointSequence::Error::what() const noexcept {
    // There is no default label, which lets compilers warn when a new enumerator lacks its text; a
    // value outside the enumeration ends at the return below the switch.
    switch (type_) {
        case INVALID_CONTROL_POINT_COUNT:
            return "The number of ControlPoints specified is not valid";
        case FIRST_MU_NOT_ZERO:
            return "The cumulative MU for the first ControlPoint was not 0.0 as required";
        case INVALID_CUMULATIVE_MU:
            return "The specified cumulative MUs for a ControlPoint is not valid";
        case INCONSISTENT_COLLIMATOR_LIMITS:
            return "The collimator limits are inconsistent across the sequence";
        case INVALID_WEDGE_USE:
            return "Invalid use of a wedge -- wedge only allowed for step&shoot-techniques";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by ControlPointSequence::serialize()";
    }
    return "Unknown error in ControlPointSequence";
}

ControlPointSequence::ControlPointSequence() = default;

ControlPointSequence::ControlPointSequence(const Array<ControlPoint>& sequence,
                                           const IsoCenter& isoCenter)
    : sequence_(sequence), isoCenter_(isoCenter) {
    checkInvariant();
}

ControlPointSequence::ControlPointSequence(const ControlPointSequence& other) = default;
ControlPointSequence& ControlPointSequence::operator=(const ControlPointSequence& other) = default;
ControlPointSequence::~ControlPointSequence() = default;

// Builds a new three-element array in the order x, y, z on each call, so changing the result
// leaves the isocentre alone.
Array<double> ControlPointSequence::isoCenterVector() const {
    const double xyz[3] = {isoCenter_.xLocation(), isoCenter_.yLocation(), isoCenter_.zLocation()};
    return Array<double>(xyz, xyz + 3);
}

bool ControlPointSequence::operator==(const ControlPointSequence& other) const {
    // The form with four iterators also compares the lengths: sequences of different size are
    // unequal, and the shorter one is not read past its end.
    return std::equal(sequence_.begin(), sequence_.end(), other.sequence_.begin(),
                      other.sequence_.end()) &&
           isoCenter_ == other.isoCenter_;
}

void ControlPointSequence::checkInvariant() const {
    const Array<ControlPoint>& cps = sequence_;
    const std::size_t n = cps.size();
    if (n < MIN_CONTROL_POINTS) {
        throw Error(Error::INVALID_CONTROL_POINT_COUNT);
    }
    // Written as a negation so that NaN, for which each ordered comparison is false, is refused
    // along with positive values.
    if (!(cps[0].cumulativeMU() <= 0)) {
        throw Error(Error::FIRST_MU_NOT_ZERO);
    }
    // A decrease is invalid, and so is a run of three equal values: two equal neighbours
    // mark a segment change of a step-and-shoot delivery, a third would be a segment
    // without meterset.
    for (std::size_t i = 1; i < n; ++i) {
        const double previous = cps[i - 1].cumulativeMU();
        const double current = cps[i].cumulativeMU();
        const bool decreases = !(current >= previous);
        // The test i >= 2 has to come first, as it protects the access to cps[i - 2]. Metersets 0,
        // 10, 10, 20 pass; 0, 10, 10, 10 fail at i = 3, and 0, 10, 5 fail at i = 2 as a decrease.
        const bool thirdEqual =
            i >= 2 && current == previous && previous == cps[i - 2].cumulativeMU();
        if (decreases || thirdEqual) {
            throw Error(Error::INVALID_CUMULATIVE_MU);
        }
    }
    // Comparing each point with the first is enough to make all limits equal.
    for (std::size_t i = 1; i < n; ++i) {
        if (cps[i].collimatorLimits() != cps[0].collimatorLimits()) {
            throw Error(Error::INCONSISTENT_COLLIMATOR_LIMITS);
        }
    }
    for (std::size_t i = 1; i < n; ++i) {
        // The wedge may change only where the meterset stands still. Off at 0 and 50, then on at
        // 50 and 100 passes, because the change falls between the two equal values; with the third
        // point at 60 it throws.
        if (cps[i].wedge() != cps[i - 1].wedge() &&
            cps[i].cumulativeMU() != cps[i - 1].cumulativeMU()) {
            throw Error(Error::INVALID_WEDGE_USE);
        }
    }
}

template <class Archive>
void ControlPointSequence::serialize(Archive& ar, const unsigned int version) {
    // Tested before anything is read, so an unknown layout leaves the members untouched.
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    ar& sequence_;
    ar& isoCenter_;
    // Runs in both directions: a sequence that breaks a rule is reported on saving too. On
    // loading, the members have already been replaced when this throws, so the object should then
    // be discarded.
    checkInvariant();
}

TAVRI_INSTANTIATE_SERIALIZE(ControlPointSequence)

}  // namespace Tavri

TAVRI_INSTANTIATE_ARRAY(Tavri::ControlPointSequence)
