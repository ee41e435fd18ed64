/*
 * Describes a collimator by its leaf edges and by how far leaves and jaws retract, and refuses
 * sets that don't fit together. The public constructor and serialize() fill the fields and then
 * call checkInvariant(), which throws at the first broken rule. The queries rely on that check,
 * though maxLeafRetraction() also copes with the empty default state.
 */
#include "dosewire/CollimatorLimits.h"

#include <algorithm>

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

CollimatorLimits::Error::Error(ErrorType type) : type_(type) {}
CollimatorLimits::Error::Error(const Error& other) = default;
CollimatorLimits::Error& CollimatorLimits::Error::operator=(const Error& other) = default;
CollimatorLimits::Error::~Error() = default;

const char* CollimatorLimits::Error::what() const noexcept {
    switch (type_) {
        case EMPTY_MLC_TYPE:
            return "Empty string provided to CollimatorLimits for MLC type.";
        case INVALID_LEAF_EDGE_COUNT:
            return "Number of leaf edges specified is not valid.";
        case INVALID_LEAF_EDGE:
            return "Leaf edge value specified is not valid.";
        case INVALID_RETRACTION_COUNT:
            return "Number of maximum retractions specified is not valid.";
        case INVALID_LEAF_RETRACTION:
            return "Value of maximum leaf retraction specified is not valid.";
        case INVALID_X_JAW_RETRACTION:
            return "Specified maximum X-jaw retraction is not valid.";
        case INVALID_Y_JAW_RETRACTION:
            return "Specified maximum Y-jaw retraction is not valid.";
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by CollimatorLimits::serialize()";
    }
    return "Unknown error in CollimatorLimits";
}

// Zero jaw retractions and an empty type would fail checkInvariant(), so it is not called here.
CollimatorLimits::CollimatorLimits() : maxXJawRetraction_(0), maxYJawRetraction_(0) {}

CollimatorLimits::CollimatorLimits(const Array<char>& mlcType, const Array<double>& leafEdges,
                                   const Array<double>& maxLeafRetractions,
                                   double maxXJawRetraction, double maxYJawRetraction)
    : mlcType_(mlcType),
      leafEdges_(leafEdges),
      maxLeafRetractions_(maxLeafRetractions),
      maxXJawRetraction_(maxXJawRetraction),
      maxYJawRetraction_(maxYJawRetraction) {
    checkInvariant();
}

CollimatorLimits::CollimatorLimits(const CollimatorLimits& other) = default;
CollimatorLimits& CollimatorLimits::operator=(const CollimatorLimits& other) = default;
CollimatorLimits::~CollimatorLimits() = default;

unsigned int CollimatorLimits::nLeaves() const {
    // Neighbouring edges enclose one leaf, so 5 edges give 4 leaves. At least one edge must be
    // present.
    return static_cast<unsigned int>(leafEdges_.size()) - 1;
}

double CollimatorLimits::maxLeafRetraction() const {
    if (maxLeafRetractions_.empty()) {
        return 0;  // only the not yet read state of an archive load has no leaves
    }
    // max_element() returns end() for an empty range, so the test above has to come before this
    // dereference. Retractions of 12, 15 and 9 give 15.
    return *std::max_element(maxLeafRetractions_.begin(), maxLeafRetractions_.end());
}

// Numbers are compared exactly, with no tolerance, and arrays of different length are unequal.
bool CollimatorLimits::operator==(const CollimatorLimits& other) const {
    return std::equal(mlcType_.begin(), mlcType_.end(), other.mlcType_.begin(),
                      other.mlcType_.end()) &&
           std::equal(leafEdges_.begin(), leafEdges_.end(), other.leafEdges_.begin(),
                      other.leafEdges_.end()) &&
           std::equal(maxLeafRetractions_.begin(), maxLeafRetractions_.end(),
                      other.maxLeafRetractions_.begin(), other.maxLeafRetractions_.end()) &&
           maxXJawRetraction_ == other.maxXJawRetraction_ &&
           maxYJawRetraction_ == other.maxYJawRetraction_;
}

void CollimatorLimits::checkInvariant() const {
    if (mlcType_.empty()) {
        throw Error(Error::EMPTY_MLC_TYPE);
    }
    const std::size_t n = leafEdges_.size();
    if (n < MIN_LEAF_EDGES || n > MAX_LEAF_EDGES) {
        throw Error(Error::INVALID_LEAF_EDGE_COUNT);
    }
    const Array<double>& e = leafEdges_;
    // Edges must rise strictly, so a repeated value fails. The negated test also refuses NaN, for
    // which an ordered comparison is false. Writing i + 1 < n avoids the unsigned wrap that n - 1
    // has at 0.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (!(e[i] < e[i + 1])) {
            throw Error(Error::INVALID_LEAF_EDGE);
        }
    }
    // An odd count compares the middle edge with its own negation, so it must be 0.
    for (std::size_t i = 0; i < (n + 1) / 2; ++i) {
        // The edges must mirror around 0 exactly. For -10, -5, 0, 5, 10, n is 5 and i runs from 0
        // to 2: -10 and -5 meet the negated 10 and 5, and 0 equals -0. With 4 edges i stops at 1.
        if (!(e[i] == -e[n - 1 - i])) {
            throw Error(Error::INVALID_LEAF_EDGE);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!(e[i] >= MIN_LEAF_EDGE && e[i] <= MAX_LEAF_EDGE)) {
            throw Error(Error::INVALID_LEAF_EDGE);
        }
    }
    // One retraction per leaf: 5 edges need 4 values.
    if (maxLeafRetractions_.size() != n - 1) {
        throw Error(Error::INVALID_RETRACTION_COUNT);
    }
    // Zero, negative and NaN retractions fail, as the test is negated.
    if (!(maxXJawRetraction_ > 0)) {
        throw Error(Error::INVALID_X_JAW_RETRACTION);
    }
    if (!(maxYJawRetraction_ > 0)) {
        throw Error(Error::INVALID_Y_JAW_RETRACTION);
    }
}

template <class Archive>
void CollimatorLimits::serialize(Archive& ar, const unsigned int version) {
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    ar& mlcType_;
    ar& leafEdges_;
    ar& maxLeafRetractions_;
    ar& maxXJawRetraction_;
    ar& maxYJawRetraction_;
    checkInvariant();
}

TAVRI_INSTANTIATE_SERIALIZE(CollimatorLimits)

}  // namespace Tavri
