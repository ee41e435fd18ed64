#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// One control point of an imported beam, whatever the plan came from. A value the plan
// did not give holds UNSET; the readers let a control point inherit the values of the one
// before it, so UNSET survives only where no earlier control point gave the value either.
class ControlPointComponents {
public:
    // The lowest finite double: neither 0 nor NaN, so that it can be told from a value.
    static constexpr double UNSET = std::numeric_limits<double>::lowest();

    static bool isSet(double value) { return value != UNSET; }

    // Every value UNSET, wedge out, both leaf banks leafPairs entries of UNSET.
    ControlPointComponents(std::int32_t controlPointIndex, std::size_t leafPairs);

    // Takes over every value of other but the index; the banks take other's length.
    void copyValues(const ControlPointComponents& other);

    double nominalBeamEnergy;        // MV
    bool wedgeIn;                    // WedgePosition "IN"
    double beamLimitingDeviceAngle;  // degrees
    double patientSupportAngle;      // degrees
    double gantryAngle;              // degrees
    double jawX1;                    // mm, X or ASYMX pair
    double jawX2;
    double jawY1;  // mm, Y or ASYMY pair
    double jawY2;
    std::vector<double> leftLeafPositions;   // mm, first bank, one per leaf pair
    std::vector<double> rightLeafPositions;  // mm, second bank
    double cumulativeMetersetWeight;
    std::array<double, 3> isocenterPosition;  // mm, patient coordinates
    std::int32_t controlPointIndex;
};
