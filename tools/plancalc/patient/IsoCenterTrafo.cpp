/*
 * Negates the reversed axes first and subtracts the offset last, since the offset is already in
 * the turned frame. HFP with offset (-100, -50, 0) takes (10, 20, 5) to (90, 30, 5).
 */
#include "plancalc/patient/IsoCenterTrafo.h"

IsoCenterTrafo::IsoCenterTrafo(const std::array<double, 3>& offset, int patientPosition)
    : patientPosition_(patientPosition), offset_(offset) {}

std::array<double, 3> IsoCenterTrafo::transform(double x, double y, double z) const {
    switch (patientPosition_) {
        case HFP:
            x = -x;
            y = -y;
            break;
        case FFS:
            x = -x;
            z = -z;
            break;
        case FFP:
            y = -y;
            z = -z;
            break;
        default:
            break;
    }
    return {x - offset_[0], y - offset_[1], z - offset_[2]};
}
