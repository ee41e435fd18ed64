/*
 * Accepts two doubles by a strict absolute test first, then by an inclusive relative one, under
 * which 100 and 101 differ by 1/101.
 */
#include "DesktopClientResampler/tolerant_equal.h"

#include <cmath>

namespace resample3d {

bool tolerant_equal::operator()(double a, double b) const {
    if (std::fabs(a - b) < absolute_) {
        return true;
    }
    double r;
    if (a == 0.0) {
        r = (b != 0.0) ? 1.0 : 0.0;
    } else if (b == 0.0) {
        r = 1.0;
    } else {
        const double m = std::fabs(b) > std::fabs(a) ? b : a;
        r = std::fabs((a - b) / m);
    }
    return r <= relative_;
}

}  // namespace resample3d
