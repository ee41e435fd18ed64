#pragma once

#include <array>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "DesktopClientDICOM/BeamComponents.h"
#include "DesktopClientDICOM/ControlPointComponents.h"
#include "DesktopClientDICOM/PlanComponents.h"
#include "plancalc/frame/MessageError.h"
#include "plancalc/results/SpecificationPointResult.h"

// Open area of one control point's jaws and leaves.
struct ApertureGeometry {
    double area;              // mm²
    double perimeter;         // mm
    double centroidDistance;  // mm, of the area centroid from the beam axis
};

// Delivery-complexity metrics of one beam.
struct BeamComplexity {
    double fieldIrregularity;
    double leafTravelVariability;
    double smallFieldContribution;
    double leafGantrySynchronization;
    double offAxisContribution;
    double maxGantryRotationPerMU;
    double maxLeafTravelPerMU;
    double deliveredEnergy;
};

// Leaf travel of one segment between two control points.
struct SegmentComplexity {
    double variability;
    double synchronisation;
    double leafRate;    // largest leaf step per meterset weight
    double gantryRate;  // gantry step per meterset weight
};

// Writes the plan, its CT series and per beam the planned and computed dose at the beam's
// specification point as "PlanSummary.xml".
class PlanSummaryWriter {
public:
    // Writes its Error record to the client log when constructed from a text; copies write
    // nothing.
    class Error : public MessageError {
    public:
        explicit Error(const std::string& message);
        Error(const Error&) = default;
    };

    static const char* const FILE_NAME;  // "PlanSummary.xml"

    // One value element at `indent` tabs; nothing for an empty value.
    static void writeTag(std::ostream& summary, const std::string& name, const std::string& value,
                         int indent);
    // The whole document into `path`, created or truncated. A failed write or close is an
    // error, and the shortened file is removed.
    static void writeToFile(const boost::shared_ptr<std::stringstream>& summary,
                            const std::string& path);
};

// The whole document. Entry i of `results` belongs to beam i; a beam without an entry counts
// as one with zero results.
boost::shared_ptr<std::stringstream> createPlanSummary(
    const PlanComponents& plan, const std::vector<SpecificationPointResult>& results,
    const std::string& imageSeriesInstanceUID, const std::string& imageSeriesDate,
    const std::string& imageSeriesTime, const std::string& imageStationName);

// Banks of another length than the boundary list minus one give an empty aperture.
ApertureGeometry computeApertureGeometry(const ControlPointComponents& controlPoint,
                                         const std::vector<double>& leafPositionBoundaries);
SegmentComplexity computeSegmentComplexity(const ControlPointComponents& controlPoint,
                                           const ControlPointComponents& nextControlPoint);
BeamComplexity computeBeamComplexity(const BeamComponents& beam);
// The angle brought into [-180, 180].
double normalisedGantryAngle(double angle);
