#pragma once

// Mass density (g/cm³) for a relative electron density; the two branches
// meet at 1, and nothing at or below 0 has mass.
double electronToMassDensity(double x);
