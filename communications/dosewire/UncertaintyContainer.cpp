/*
 * Wraps an accuracy level, keeps it within the enum's range, names it, orders it and archives it
 * as an int. Loading goes through the checking constructor, so a number out of range throws and
 * leaves the object unchanged.
 */
#include "dosewire/UncertaintyContainer.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

namespace {

// The enum's numbers do not follow this order: EXTRA_FAST is 3 and FAST is 1, yet EXTRA_FAST ranks
// lower.
int rank(UncertaintyContainer::CalculationUncertainty u) {
    switch (u) {
        case UncertaintyContainer::EXTRA_FAST:
            return 0;
        case UncertaintyContainer::FAST:
            return 1;
        default:
            return 2;
    }
}

}  // namespace

UncertaintyContainer::UncertaintyContainer(const CalculationUncertainty& uncertainty)
    : uncertainty_(uncertainty) {
    const int value = static_cast<int>(uncertainty);
    // Relies on the enum running without gaps from 1 to 6; 0 and 7 throw.
    if (value < FAST || value > ULTIMATE) {
        throw std::invalid_argument("Unknown uncertainty value: " + std::to_string(value));
    }
}

Array<char> UncertaintyContainer::toString() const {
    const char* name = nullptr;
    switch (uncertainty_) {
        case FAST:
            name = "FAST";
            break;
        case EXTRA_FINE:
            name = "EXTRA_FINE";
            break;
        case EXTRA_FAST:
            name = "EXTRA_FAST";
            break;
        case FINE:
            name = "FINE";
            break;
        case COMMISSIONING:
            name = "COMMISSIONING";
            break;
        case ULTIMATE:
            name = "ULTIMATE";
            break;
    }
    if (name == nullptr) {
        throw std::logic_error("Cannot stringize unknown uncertainty value: " +
                               std::to_string(static_cast<int>(uncertainty_)));
    }
    // The range stops before the terminating zero, so "FAST" passes four characters.
    return Array<char>(name, name + std::strlen(name));
}

// FINE and ULTIMATE both rank 2, so neither is less than the other although operator== tells them
// apart; a std::set would keep just one.
bool UncertaintyContainer::operator<(const UncertaintyContainer& other) const {
    return rank(uncertainty_) < rank(other.uncertainty_);
}

template <class Archive>
void UncertaintyContainer::save(Archive& ar, const unsigned int /*version*/) const {
    const int value = static_cast<int>(uncertainty_);
    ar << value;
}

template <class Archive>
void UncertaintyContainer::load(Archive& ar, const unsigned int /*version*/) {
    // Read as a plain int so that it can be checked before it is stored.
    int value = 0;
    ar >> value;
    *this = UncertaintyContainer(static_cast<CalculationUncertainty>(value));
}

TAVRI_INSTANTIATE_SAVE_LOAD(UncertaintyContainer)

}  // namespace Tavri
