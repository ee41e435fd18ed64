/*
 * Gathers a collimator's type, leaf edges and retraction limits through chained setters, then
 * builds a CollimatorLimits from them in make(). The setters store what they are given without a
 * check and may be called in any order; a later call replaces the earlier value. make() is const
 * and leaves the stored parts in place, so one factory can build more than once.
 */
#include "CommissioningLib/CollimatorLimitsFactory.h"
#include "dosewire/ArrayText.h"

#include <stdexcept>

namespace Tavri {

CollimatorLimitsFactory& CollimatorLimitsFactory::setMlcType(const std::string& type) {
    mlcType = type;
    return *this;
}

CollimatorLimitsFactory& CollimatorLimitsFactory::setLeafEdges(const std::vector<double>& edges) {
    leafEdges = edges;
    return *this;
}

CollimatorLimitsFactory& CollimatorLimitsFactory::setMaxLeafRetractions(
    const std::vector<double>& retractions) {
    maxLeafRetractions = retractions;
    return *this;
}

CollimatorLimitsFactory& CollimatorLimitsFactory::setMaxXJawRetraction(double retraction) {
    maxXJawRetraction = retraction;
    return *this;
}

CollimatorLimitsFactory& CollimatorLimitsFactory::setMaxYJawRetraction(double retraction) {
    maxYJawRetraction = retraction;
    return *this;
}

// The first missing part in this fixed order decides the message. An empty type or vector counts
// as missing, so passing {} to a setter is the same as not calling it.
CollimatorLimits CollimatorLimitsFactory::make() const {
    if (mlcType.empty()) {
        throw std::logic_error("MLC Type was not set, cannot proceed");
    }
    if (leafEdges.empty()) {
        throw std::logic_error("Leaf edges not set, cannot proceed");
    }
    if (maxLeafRetractions.empty()) {
        throw std::logic_error("Max. leaf retractions not set, cannot proceed");
    }
    // Exact comparisons: a NaN counts as set and is left to the limits' own checks.
    if (maxXJawRetraction == NOT_SET) {
        throw std::logic_error("Max. X-Jaw retraction was not set, cannot proceed");
    }
    if (maxYJawRetraction == NOT_SET) {
        throw std::logic_error("Max. Y-Jaw retraction was not set, cannot proceed");
    }
    return CollimatorLimits(toCharArray(mlcType), Array<double>(leafEdges.begin(), leafEdges.end()),
                            Array<double>(maxLeafRetractions.begin(), maxLeafRetractions.end()),
                            maxXJawRetraction, maxYJawRetraction);
}

}  // namespace Tavri
