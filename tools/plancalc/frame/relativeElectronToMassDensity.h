#pragma once

// Mass density in g/cm³ of a relative electron density: the inverse of
// e = 0.01 rho² + 0.99 rho below rho = 1 and e = 0.85 rho + 0.15 from there on; 0 for e <= 0.
double relativeElectronToMassDensity(double relativeElectronDensity);
