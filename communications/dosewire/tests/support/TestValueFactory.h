#pragma once

// Builds the value objects that only the server or the beam-model submitter's factory make,
// for the tests and their stand-in server.

#include <initializer_list>
#include <string>

#include "Array.h"
#include "CollimatorLimits.h"
#include "RequestID.h"

namespace Tavri {

class TestValueFactory {
public:
    static Array<char> text(const std::string& s) { return Array<char>(s.begin(), s.end()); }

    static std::string str(const Array<char>& a) { return std::string(a.begin(), a.end()); }

    static Array<double> values(std::initializer_list<double> v) {
        return Array<double>(v.begin(), v.end());
    }

    static CollimatorLimits collimatorLimits(const std::string& mlcType,
                                             const Array<double>& leafEdges,
                                             const Array<double>& maxLeafRetractions,
                                             double maxXJawRetraction, double maxYJawRetraction) {
        return CollimatorLimits(text(mlcType), leafEdges, maxLeafRetractions, maxXJawRetraction,
                                maxYJawRetraction);
    }

    static RequestID requestID(const std::string& calcRequestID, const std::string& patientModelID,
                               const std::string& planID, const std::string& beamModelID,
                               const std::string& date, unsigned int myID) {
        return RequestID(text(calcRequestID), text(patientModelID), text(planID), text(beamModelID),
                         text(date), myID);
    }
};

}  // namespace Tavri
