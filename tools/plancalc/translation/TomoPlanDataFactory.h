#pragma once

#include <exception>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "dosewire/Array.h"
#include "dosewire/CollimatorLimits.h"
#include "dosewire/MachineSpecification.h"
#include "dosewire/PlanData.h"
#include "plancalc/translation/TomoSector.h"

namespace Tavri {

// Encodes the TomoTherapy sectors of a plan as linac plan data for one beam model: each
// sector becomes one control point whose leaf pair k carries leaf k's lag (left) and
// exposure (right) scaled to the collimator's retraction; all sectors form one sequence.
class TomoPlanDataFactory {
public:
    class Error : public std::exception {
    public:
        enum ErrorType : int {
            EMPTY_PLAN_ID = 0,
            EMPTY_SINOGRAM = 1,
            INVALID_NUMBER_OF_FRACTIONS = 2,
            LEAF_COUNT_MISMATCH = 3,
            LEAF_EDGES_MISMATCH = 4
        };
        explicit Error(ErrorType type) : type_(type) {}
        const char* what() const noexcept override;
        ErrorType type() const { return type_; }

    private:
        ErrorType type_;
    };

    static constexpr std::size_t N_LEAF_EDGES = 65;
    static constexpr double FIRST_LEAF_EDGE = -200;
    static constexpr double LEAF_WIDTH = 6.25;
    static constexpr double LEAF_EDGE_TOLERANCE = 0.001;  // mm

    // Refuses a beam model whose collimator is not the 64-leaf TomoTherapy collimator.
    explicit TomoPlanDataFactory(const MachineSpecification& machine);

    boost::shared_ptr<PlanData> create(const Array<char>& planID,
                                       const std::vector<TomoSector>& sectors,
                                       double scaleFactor) const;

    // The 65 leaf edges of the TomoTherapy collimator, -200 to 200 mm.
    static const Array<double>& tomoLeafEdges();

private:
    double maxLeafRetraction_;
    CollimatorLimits limits_;
};

}  // namespace Tavri
