/*
 * Inverts a two-piece curve by the quadratic's positive root below 1 and a straight line from
 * there; both give 1 at 1.
 */
#include "plancalc/frame/relativeElectronToMassDensity.h"

#include <cmath>

double relativeElectronToMassDensity(double relativeElectronDensity) {
    const double e = relativeElectronDensity;
    if (e <= 0.0)
        return 0.0;
    if (e < 1.0) {
        const double density = (std::sqrt(0.04 * e + 0.9801) - 0.99) / 0.02;
        // Rounding near zero can leave the root slightly negative.
        return density < 0.0 ? 0.0 : density;
    }
    return (e - 0.15) / 0.85;
}
