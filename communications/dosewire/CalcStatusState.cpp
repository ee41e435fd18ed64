/*
 * Turns a calculation state into text and carries it through archives as a plain int. Numbers
 * without a name survive a load unchanged and show up as "Unknown".
 */
#include "dosewire/CalcStatusState.h"

#include <cstring>

#include "dosewire/private/ArchiveInstantiation.h"

namespace Tavri {

CalcStatusState::Error::Error(ErrorType type) : type_(type) {}
CalcStatusState::Error::Error(const Error& other) = default;
CalcStatusState::Error& CalcStatusState::Error::operator=(const Error& other) = default;
CalcStatusState::Error::~Error() = default;

const char* CalcStatusState::Error::what() const noexcept {
    switch (type_) {
        case UNSUPPORTED_VERSION:
            return "Specified version is not supported by CalcStatusState::serialize()";
    }
    return "Unknown error in CalcStatusState";
}

CalcStatusState::CalcStatusState() : state_(Waiting) {}

CalcStatusState::CalcStatusState(const State& state) : state_(state) {}

Array<char> CalcStatusState::stateAsString() const {
    // Stays in place when no case matches, as with a state of 7.
    const char* name = "Unknown";
    switch (state_) {
        case Waiting:
            name = "Waiting";
            break;
        case Processing:
            name = "Processing";
            break;
        case Failed:
            name = "Failed";
            break;
        case Finished:
            name = "Finished";
            break;
    }
    // Passes the characters without the closing null: "Failed" gives 6.
    return Array<char>(name, name + std::strlen(name));
}

template <class Archive>
void CalcStatusState::serialize(Archive& ar, const unsigned int version) {
    if (version != 0) {
        throw Error(Error::UNSUPPORTED_VERSION);
    }
    // Holds the current state so that a save writes it; a load overwrites it. The enum has int as
    // its fixed underlying type, so the cast back is defined for any int.
    int value = static_cast<int>(state_);
    ar& value;
    state_ = static_cast<State>(value);
}

TAVRI_INSTANTIATE_SERIALIZE(CalcStatusState)

}  // namespace Tavri
