/*
 * Checks the conversion from relative electron density to mass density against fixed points and by
 * a round trip through the forward curve. The branches meet at 1, negative input gives 0, and the
 * linear branch turns 1.85 into (1.85 - 0.15) / 0.85 = 2.
 */
#include "plancalc/frame/relativeElectronToMassDensity.h"

#include <gtest/gtest.h>

TEST(RelativeElectronToMassDensityTest, InvertsBothBranches) {
    const struct {
        double electron;
        double mass;
        double tolerance;
    } cases[] = {{-0.5, 0.0, 0.0},    {0.0, 0.0, 0.0},    {0.5, 0.50250, 1e-5},
                 {1.0, 1.0, 0.0},     {1.85, 2.0, 1e-12}, {1.0 - 1e-12, 1.0, 1e-9},
                 {0.01, 0.0101, 1e-4}};
    for (const auto& c : cases)
        EXPECT_NEAR(relativeElectronToMassDensity(c.electron), c.mass, c.tolerance) << c.electron;
    // The inverse of e = 0.01 rho^2 + 0.99 rho below 1 and e = 0.85 rho + 0.15 above.
    for (double rho : {0.2, 0.7, 0.999, 1.5, 3.0}) {
        const double e = rho < 1.0 ? 0.01 * rho * rho + 0.99 * rho : 0.85 * rho + 0.15;
        EXPECT_NEAR(relativeElectronToMassDensity(e), rho, 1e-9) << rho;
    }
}
