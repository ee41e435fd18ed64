/*
 * Combines a beam description and collimator limits into one value that can be compared and
 * archived. Copying, assignment and equality work member by member, and serialize passes on the
 * beam part before the limits. That order is the archive layout, so writer and reader have to
 * agree on it. The version is the one thing tested here; the contents of the two parts are not
 * examined.
 */
#include "dosewire/MachineSpecification.h"

#include "dosewire/private/ArchiveInstantiation.h"
#include "dosewire/private/ArrayImpl.h"

namespace Tavri {

MachineSpecification::Error::Error(ErrorType type) : type_(type) {}
MachineSpecification::Error::Error(const Error& other) = default;
MachineSpecification::Error& MachineSpecification::Error::operator=(const Error& other) = default;
MachineSpecification::Error::~Error() = default;

const char* MachineSpecification::Error::what() const noexcept {
    switch (type_) {
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by MachineSpecification::serialize()";
    }
    return "Unknown error in MachineSpecification";
}

MachineSpecification::MachineSpecification() = default;

MachineSpecification::MachineSpecification(const BeamInfo& beamInfo,
                                           const CollimatorLimits& collimatorLimits)
    : beamInfo_(beamInfo), collimatorLimits_(collimatorLimits) {}

MachineSpecification::MachineSpecification(const MachineSpecification& other) = default;
MachineSpecification& MachineSpecification::operator=(const MachineSpecification& other) = default;
MachineSpecification::~MachineSpecification() = default;

// The receipt number is kept in the beam part, so BeamInfo's own comparison decides whether it
// counts.
bool MachineSpecification::operator==(const MachineSpecification& other) const {
    return beamInfo_ == other.beamInfo_ && collimatorLimits_ == other.collimatorLimits_;
}

template <class Archive>
void MachineSpecification::serialize(Archive& ar, const unsigned int version) {
    // Comes before the first transfer, so a refused version leaves both parts untouched.
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    ar& beamInfo_;
    ar& collimatorLimits_;
}

TAVRI_INSTANTIATE_SERIALIZE(MachineSpecification)

}  // namespace Tavri

TAVRI_INSTANTIATE_ARRAY(Tavri::MachineSpecification)
