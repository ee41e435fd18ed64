#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "DesktopClientDICOM/ControlPointComponents.h"

// One control point of a TomoTherapy beam: a projection boundary with its gantry angle,
// the two jaws along the couch axis and the sinogram of the projection that starts here.
class TomoControlPoint {
public:
    static constexpr double UNSET = ControlPointComponents::UNSET;
    static constexpr std::size_t SINOGRAM_SIZE = 64;

    using Sinogram = std::array<double, SINOGRAM_SIZE>;

    // Every value UNSET, the sinogram all 0.
    explicit TomoControlPoint(std::int32_t controlPointIndex);

    // Takes over every value of other but the index.
    void copyValues(const TomoControlPoint& other);

    std::int32_t getControlPointIndex() const { return controlPointIndex_; }

    double gantryAngle;                       // degrees
    double jaw1;                              // mm, the lower (negative-side) jaw
    double jaw2;                              // mm, the upper jaw
    Sinogram sinogram;                        // leaf-open fractions, 0 to 1
    double cumulativeMetersetWeight;          // fraction of the beam's meterset
    std::array<double, 3> isocenterPosition;  // mm

private:
    std::int32_t controlPointIndex_;
};
