#pragma once

// Builds the value objects that only the server or the beam-model submitter's factory make,
// for the tests and their stand-in server.

#include <initializer_list>
#include <string>

#include "Array.h"
#include "CollimatorLimits.h"
#include "ControlPoint.h"
#include "ControlPointSequence.h"
#include "IsoCenter.h"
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

    // Four leaf pairs between edges -20 ... 20, leaves retracting 15, jaws 20 (X) and 25 (Y).
    static CollimatorLimits standardLimits(const std::string& mlcType = "MLC") {
        return collimatorLimits(mlcType, values({-20, -10, 0, 10, 20}), values({15, 15, 15, 15}),
                                20, 25);
    }

    // The open field of the limits at the given cumulative meterset.
    static ControlPoint controlPoint(double cumulativeMU, bool wedge = false,
                                     const CollimatorLimits& limits = standardLimits()) {
        const ControlPoint open(limits);
        return ControlPoint(limits, open.leftLeafPositions(), open.rightLeafPositions(),
                            open.leftXJawPosition(), open.rightXJawPosition(),
                            open.upperYJawPosition(), open.lowerYJawPosition(), 0, 0, 0,
                            cumulativeMU, wedge);
    }

    // A beam of two open-field control points, 0 and 100 monitor units.
    static ControlPointSequence beam(const CollimatorLimits& limits = standardLimits()) {
        const ControlPoint points[] = {controlPoint(0, false, limits),
                                       controlPoint(100, false, limits)};
        return ControlPointSequence(Array<ControlPoint>(points, points + 2), IsoCenter(1, 2, 3));
    }

    static RequestID requestID(const std::string& calcRequestID, const std::string& patientModelID,
                               const std::string& planID, const std::string& beamModelID,
                               const std::string& date, unsigned int myID) {
        return RequestID(text(calcRequestID), text(patientModelID), text(planID), text(beamModelID),
                         text(date), myID);
    }
};

}  // namespace Tavri
