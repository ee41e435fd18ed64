/*
 * Converts by solving 0.01d² + 0.99d = x for d below 1, and 0.85d + 0.15 = x from 1 up.
 */
#include "plancalc/frame/electronToMassDensity.h"

#include <cmath>

double electronToMassDensity(double x) {
    if (x <= 0.0)
        return 0.0;
    if (x < 1.0) {
        const double density = (std::sqrt(0.04 * x + 0.9801) - 0.99) / 0.02;
        return density < 0.0 ? 0.0 : density;
    }
    return (x - 0.15) / 0.85;
}
