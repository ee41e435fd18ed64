#pragma once

#include <exception>
#include <utility>
#include <vector>

#include "dosewire/Array.h"
#include "dosewire/ControlPoint.h"

namespace Tavri {

// Generates the sweeping-jaw control points that replace one wedged segment (a pair of
// wedged control points P and Q): a Siemens virtual wedge of 42 points with an exponential
// meterset law, or a Varian enhanced dynamic wedge in 5 mm jaw steps weighted by the built-in
// 60-degree segmented treatment table.
class VirtualWedgeFactory {
public:
    class Error : public std::exception {
    public:
        enum ErrorType : int {
            INVALID_INTERNAL_CONSTANTS = 0,
            INVALID_WEDGE_ANGLE = 1,
            INVALID_ATTENUATION_FACTOR = 2,
            INVALID_CONTROL_POINTS = 3
        };
        explicit Error(ErrorType type) : type_(type) {}
        const char* what() const noexcept override;
        ErrorType type() const { return type_; }

    private:
        ErrorType type_;
    };

    enum Family : unsigned char { ENHANCED_DYNAMIC_WEDGE = 0, SIEMENS_VIRTUAL_WEDGE = 1 };

    static constexpr double MAX_WEDGE_ANGLE = 60;
    static constexpr double MAX_ATTENUATION_FACTOR = 0.1;  // per mm
    static constexpr int SIEMENS_POINTS = 42;
    // Nearest a moving jaw may come to the field centre's far side, per family.
    static constexpr double SIEMENS_JAW_BOUND = 90;
    static constexpr double EDW_JAW_BOUND = 95;
    static constexpr double JAW_LIMIT = 200;
    static constexpr double EDW_STEP = 5;
    static constexpr double MIN_SIEMENS_INCREMENT = 0.1;  // MU

    explicit VirtualWedgeFactory(Family family) : family_(family) {}

    // The replacement points of the pair; [P, Q] for a wedge angle of 0. The attenuation
    // factor is used by the Siemens family only.
    std::vector<ControlPoint> create(const ControlPoint& p, const ControlPoint& q,
                                     double nominalEnergy, double wedgeAngle,
                                     double attenuationFactor = 0) const;

    static std::vector<ControlPoint> createSiemensVirtualWedge(const ControlPoint& p,
                                                               const ControlPoint& q,
                                                               double nominalEnergy,
                                                               double wedgeAngle,
                                                               double attenuationFactor);
    static std::vector<ControlPoint> createEnhancedDynamicWedge(const ControlPoint& p,
                                                                const ControlPoint& q,
                                                                double nominalEnergy,
                                                                double wedgeAngle);

    // Effective attenuation of the Siemens wedge per mm at the nominal energy (MV).
    static double effectiveAttenuationFactor(double nominalEnergy);
    // The enhanced dynamic wedge's segmented treatment value at jaw position y (mm).
    static double segmentedTreatmentValue(double y, double wedgeAngle, double nominalEnergy);
    // Column of the segmented treatment table for the nominal energy (MV).
    static int energyClass(double nominalEnergy);

    // Piecewise-linear lookup in (x, y) pairs sorted by x, constant beyond both ends.
    static double interpolate(const std::vector<std::pair<double, double>>& pairs, double x);
    static bool arraysAreEqual(const Array<double>& a, const Array<double>& b);
    // P with its lower (upper) Y jaw moved and a new cumulative meterset; the jaw is held
    // within [-JAW_LIMIT, bound] ([-bound, JAW_LIMIT]) and a negative meterset becomes 0.
    static ControlPoint makeLowerJawPoint(const ControlPoint& p, double lowerY, double bound,
                                          double cumulativeMU);
    static ControlPoint makeUpperJawPoint(const ControlPoint& p, double upperY, double bound,
                                          double cumulativeMU);

private:
    static void checkPair(const ControlPoint& p, const ControlPoint& q, double wedgeAngle);

    Family family_;
};

}  // namespace Tavri
