/*
 * Reads the leading number of an energy text with strtod and throws unless it is finite and within
 * the class's bounds.
 */
#include "BeamModelIO/AnnotatedPhotonSourceModel.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace Tavri {

double AnnotatedPhotonSourceModel::extractNominalEnergyFromID(std::string id) {
    const char* begin = id.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older ERANGE
    // would look like a failure.
    errno = 0;
    const double energy = std::strtod(begin, &end);
    if (end == begin || errno == ERANGE) {
        throw std::runtime_error("Conversion of nominal energy ID into nominal energy failed");
    }
    // Written so that a not-a-number energy fails the bounds test too.
    if (!(energy >= MIN_NOMINAL_ENERGY && energy <= MAX_NOMINAL_ENERGY)) {
        throw std::runtime_error(
            "Conversion of nominal energy ID into nominal energy: value out of bounds");
    }
    return energy;
}

}  // namespace Tavri
