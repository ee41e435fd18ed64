#pragma once

#include "dosewire/CollimatorLimits.h"

#include <limits>
#include <string>
#include <vector>

namespace Tavri {

// Collects the parts of a collimator's limits and makes them once every part is set.
class CollimatorLimitsFactory {
public:
    // Marks a jaw retraction that has not been set.
    static constexpr double NOT_SET = std::numeric_limits<double>::max();

    CollimatorLimitsFactory& setMlcType(const std::string& type);
    CollimatorLimitsFactory& setLeafEdges(const std::vector<double>& edges);
    CollimatorLimitsFactory& setMaxLeafRetractions(const std::vector<double>& retractions);
    CollimatorLimitsFactory& setMaxXJawRetraction(double retraction);
    CollimatorLimitsFactory& setMaxYJawRetraction(double retraction);

    // Throws std::logic_error for a part not set; the limits check their values themselves.
    CollimatorLimits make() const;

private:
    std::string mlcType;
    std::vector<double> leafEdges;
    std::vector<double> maxLeafRetractions;
    double maxXJawRetraction = NOT_SET;
    double maxYJawRetraction = NOT_SET;
};

}  // namespace Tavri
