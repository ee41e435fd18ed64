/*
 * Checks and archives the plan data meant for one beam model. The public constructor and serialize
 * both finish with checkInvariant, which ties the parts together: the leaf edges of each beam must
 * agree with the imported ones within a tolerance, and all beams must share the same collimator
 * limits.
 */
#include "dosewire/PlanData.h"

#include <cmath>

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

bool PlanData::leafEdgesAgree(double a, double b) {
    // The factor widens the bound to 0.001000000001, so that a difference of nominally 0.001 still
    // passes after rounding. A NaN edge agrees with nothing.
    return std::fabs(a - b) <= LEAF_EDGE_TOL * (1 + 1e-9);
}

PlanData::Error::Error(ErrorType type) : type_(type) {}
PlanData::Error::Error(const Error& other) = default;
PlanData::Error& PlanData::Error::operator=(const Error& other) = default;
PlanData::Error::~Error() = default;

const char* PlanData::Error::what() const noexcept {
    switch (type_) {
        case NO_PLAN_ID:
            return "No plan ID provided to PlanData constructor";
        case NO_SEQUENCE:
            return "No ControlPointSequence was provided to PlanData";
        case NO_LEAF_EDGES:
            return "No leaf edges were provided to PlanData";
        case INVALID_SCALE_FACTOR:
            return "Specified scale factor was out of range in PlanData";
        case LEAF_EDGES_MISMATCH:
            return "Specified leafEdgesFromFile are inconsistent to the CollimatorLimits in the "
                   "specified ControlPointSequence(s) in PlanData";
        case INCONSISTENT_COLLIMATOR_LIMITS:
            return "CollimatorLimits in the different ControlPointSequences are inconsistent in "
                   "PlanData";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by PlanData::serialize()";
    }
    return "Unknown error in PlanData class";
}

// The scale factor of -1 lies outside the accepted range, so an unfilled object cannot pass for a
// valid one.
PlanData::PlanData() : scaleFactor_(-1.0) {}

PlanData::PlanData(const Array<char>& planID, const Array<ControlPointSequence>& sequences,
                   const Array<double>& leafEdgesFromFile, double scaleFactor)
    : planID_(planID),
      sequences_(sequences),
      leafEdgesFromFile_(leafEdgesFromFile),
      scaleFactor_(scaleFactor) {
    checkInvariant();
}

PlanData::PlanData(const PlanData& other) = default;
PlanData& PlanData::operator=(const PlanData& other) = default;
PlanData::~PlanData() = default;

void PlanData::checkInvariant() const {
    if (planID_.empty()) {
        throw Error(Error::NO_PLAN_ID);
    }
    if (sequences_.empty()) {
        throw Error(Error::NO_SEQUENCE);
    }
    if (leafEdgesFromFile_.empty()) {
        throw Error(Error::NO_LEAF_EDGES);
    }
    // Both ends are excluded, so 0 and 1000 are refused; the negated form also refuses NaN.
    if (!(scaleFactor_ > 0 && scaleFactor_ < MAX_SCALE_FACTOR)) {
        throw Error(Error::INVALID_SCALE_FACTOR);
    }
    // A valid sequence holds at least two control points, all with the same limits.
    const CollimatorLimits& reference = sequences_[0].sequence()[0].collimatorLimits();
    for (const ControlPointSequence& beam : sequences_) {
        const CollimatorLimits& limits = beam.sequence()[0].collimatorLimits();
        const Array<double>& edges = limits.leafEdges();
        // Sizes are compared first because the loop indexes both arrays with one counter.
        if (edges.size() != leafEdgesFromFile_.size()) {
            throw Error(Error::LEAF_EDGES_MISMATCH);
        }
        for (std::size_t i = 0; i < edges.size(); ++i) {
            if (!leafEdgesAgree(edges[i], leafEdgesFromFile_[i])) {
                throw Error(Error::LEAF_EDGES_MISMATCH);
            }
        }
        // Tested after the edges, so a beam with deviating edges reports LEAF_EDGES_MISMATCH. The
        // first beam is compared with itself.
        if (limits != reference) {
            throw Error(Error::INCONSISTENT_COLLIMATOR_LIMITS);
        }
    }
}

template <class Archive>
void PlanData::serialize(Archive& ar, const unsigned int version) {
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    ar& planID_;
    ar& sequences_;
    ar& leafEdgesFromFile_;
    ar& scaleFactor_;
    // A failed load leaves the refused values in the object, so the caller must drop it.
    checkInvariant();
}

TAVRI_INSTANTIATE_SERIALIZE(PlanData)

}  // namespace Tavri
