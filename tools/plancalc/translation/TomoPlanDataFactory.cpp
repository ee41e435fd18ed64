/*
 * Encodes a list of sectors as plan data that a dose calculation for a multileaf collimator can
 * take. The constructor first makes sure that the machine's leaf edges agree with the fixed table
 * of tomoLeafEdges. create then turns each sector into a control point, with lag and exposure
 * written as leaf positions, couch positions taken relative to the first sector, and times and
 * dose rates summed into cumulative MU. Sectors must therefore come in order of time.
 */
#include "plancalc/translation/TomoPlanDataFactory.h"

#include <algorithm>
#include <cmath>

#include "dosewire/ControlPoint.h"
#include "dosewire/ControlPointSequence.h"
#include "dosewire/IsoCenter.h"

namespace Tavri {

const char* TomoPlanDataFactory::Error::what() const noexcept {
    switch (type_) {
        case EMPTY_PLAN_ID:
            return "Invalid (empty) plan data ID";
        case EMPTY_SINOGRAM:
            return "Invalid (empty) sinogram";
        case INVALID_NUMBER_OF_FRACTIONS:
            return "Invalid number of fractions";
        case LEAF_COUNT_MISMATCH:
            return "Tomo MLC specification does not match BeamModel: different number of leaves";
        case LEAF_EDGES_MISMATCH:
            return "Tomo MLC specification does not match BeamModel: leaf edges do not match";
    }
    return "Unknown error in TomoPlanDataFactory";
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const Array<double>& TomoPlanDataFactory::tomoLeafEdges() {
    static const Array<double> edges = [] {
        std::vector<double> e(N_LEAF_EDGES);
        // Each edge is computed from its index, so no rounding error builds up; the last one is
        // -200 + 6.25 * 64 = 200.
        for (std::size_t i = 0; i < N_LEAF_EDGES; ++i)
            e[i] = FIRST_LEAF_EDGE + LEAF_WIDTH * static_cast<double>(i);
        return Array<double>(e.begin(), e.end());
    }();
    return edges;
}

TomoPlanDataFactory::TomoPlanDataFactory(const MachineSpecification& machine)
    : maxLeafRetraction_(machine.collimatorLimits().maxLeafRetraction()),
      limits_(machine.collimatorLimits()) {
    const Array<double>& table = tomoLeafEdges();
    const Array<double>& edges = limits_.leafEdges();
    // The sizes must agree before the loop below indexes both arrays.
    if (edges.size() != table.size())
        throw Error(Error::LEAF_COUNT_MISMATCH);
    for (std::size_t i = 0; i < table.size(); ++i) {
        // Inclusive bound: an edge given as exactly 0.001 mm off passes despite its rounding.
        if (!(std::fabs(table[i] - edges[i]) <= LEAF_EDGE_TOLERANCE * (1 + 1e-9)))
            throw Error(Error::LEAF_EDGES_MISMATCH);
    }
}

// Checks its arguments in order and reports the first failure. The returned plan holds a single
// sequence with as many control points as there are sectors.
boost::shared_ptr<PlanData> TomoPlanDataFactory::create(const Array<char>& planID,
                                                        const std::vector<TomoSector>& sectors,
                                                        double scaleFactor) const {
    if (planID.empty())
        throw Error(Error::EMPTY_PLAN_ID);
    if (sectors.size() < 2)
        throw Error(Error::EMPTY_SINOGRAM);
    // The negated comparison also refuses NaN.
    if (!(scaleFactor > 0))
        throw Error(Error::INVALID_NUMBER_OF_FRACTIONS);

    const double m = maxLeafRetraction_;
    // The first sector's couch position becomes the isocenter, so its own offset below is 0 in all
    // three directions.
    const TomoSector::Position& origin = sectors.front().couchTranslation();
    const IsoCenter isoCenter(origin[0], origin[1], origin[2]);
    const std::size_t nLeaves = TomoSector::N_LEAVES;

    std::vector<ControlPoint> points;
    points.reserve(sectors.size());
    double cumulativeMU = 0;
    double previousTime = 0;
    std::vector<double> left(nLeaves);
    std::vector<double> right(nLeaves);
    for (const TomoSector& sector : sectors) {
        for (std::size_t k = 0; k < nLeaves; ++k) {
            // With m = 100, a lag of 0.04 and an exposure of 0.6 put the leaf pair at -4 and 60.
            // The clamps hold both leaves within the retraction limit if rounding carries a
            // product past it.
            left[k] = std::max(-(m * sector.lags()[k]), -m);
            right[k] = std::min(m * sector.exposures()[k], m);
        }
        const TomoSector::Position& couch = sector.couchTranslation();
        const double offset[3] = {couch[0] - origin[0], couch[1] - origin[1], couch[2] - origin[2]};
        // Each interval is weighted with the dose rate of the sector that ends it: 0.5 s at 14 per
        // second adds 7. A sector at time 0 adds nothing.
        cumulativeMU += (sector.cumulativeTime() - previousTime) * sector.doseRate();
        previousTime = sector.cumulativeTime();
        points.emplace_back(limits_, Array<double>(left.begin(), left.end()),
                            Array<double>(right.begin(), right.end()), 0, 0, sector.upperJaw(),
                            sector.lowerJaw(), Array<double>(offset, offset + 3),
                            sector.gantryAngle().degrees(), 0, 0, cumulativeMU, false);
    }
    const ControlPointSequence sequence(Array<ControlPoint>(points.begin(), points.end()),
                                        isoCenter);
    return boost::shared_ptr<PlanData>(new PlanData(
        planID, Array<ControlPointSequence>(1, sequence), tomoLeafEdges(), scaleFactor));
}

}  // namespace Tavri
