#pragma once

#include <array>
#include <stdexcept>

#include "dosewire/CubicArray.h"

// Refuses a returned dose whose dimensions are not the calculation grid's `dimensions` (nx, ny,
// nz), or whose size is not their product, with std::runtime_error "Received invalid DoseGrid".
inline void checkReturnedDose(const Tavri::CubicArray<float>& dose,
                              const std::array<int, 3>& dimensions) {
    if (dose.width() != static_cast<std::size_t>(dimensions[0]) ||
        dose.height() != static_cast<std::size_t>(dimensions[1]) ||
        dose.depth() != static_cast<std::size_t>(dimensions[2]) ||
        dose.size() != dose.width() * dose.height() * dose.depth())
        throw std::runtime_error("Received invalid DoseGrid");
}
