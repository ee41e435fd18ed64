/*
 * Wraps an array of machine specifications so that it travels through an archive as one object.
 * The public constructor initialises the list from the caller's array, while the default one
 * leaves it for serialize to fill. The version is tested before the transfer, so a refusal leaves
 * the list as it was. No step tests the number of machines, so an empty list is as valid as a full
 * one.
 */
#include "dosewire/MachineSpecificationContainer.h"

#include <algorithm>

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

MachineSpecificationContainer::Error::Error(ErrorType type) : type_(type) {}
MachineSpecificationContainer::Error::Error(const Error& other) = default;
MachineSpecificationContainer::Error& MachineSpecificationContainer::Error::operator=(
    const Error& other) = default;
MachineSpecificationContainer::Error::~Error() = default;

const char* MachineSpecificationContainer::Error::what() const noexcept {
    switch (type_) {
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by "
                   "MachineSpecificationContainer::serialize()";
    }
    return "Unknown error in MachineSpecificationContainer";
}

MachineSpecificationContainer::MachineSpecificationContainer() = default;
MachineSpecificationContainer::MachineSpecificationContainer(
    const Array<MachineSpecification>& machines)
    : machines_(machines) {}
MachineSpecificationContainer::MachineSpecificationContainer(
    const MachineSpecificationContainer& other) = default;
MachineSpecificationContainer& MachineSpecificationContainer::operator=(
    const MachineSpecificationContainer& other) = default;
MachineSpecificationContainer::~MachineSpecificationContainer() = default;

bool MachineSpecificationContainer::operator==(const MachineSpecificationContainer& other) const {
    // The four-iterator form also compares lengths: a list never equals a longer one that begins
    // with it, and two empty lists are equal. Order counts, so two differing machines in swapped
    // positions make the lists unequal.
    return std::equal(machines_.begin(), machines_.end(), other.machines_.begin(),
                      other.machines_.end());
}

template <class Archive>
void MachineSpecificationContainer::serialize(Archive& ar, const unsigned int version) {
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    ar& machines_;
}

TAVRI_INSTANTIATE_SERIALIZE(MachineSpecificationContainer)

}  // namespace Tavri
