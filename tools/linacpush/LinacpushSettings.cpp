/*
 * Reads the program's identifiers from environment variables at each call, treating an unset
 * variable like an empty one.
 */
#include "linacpush/LinacpushSettings.h"

#include <cstdlib>

namespace Tavri {

namespace {
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}
}  // namespace

std::string clientIdentifier() {
    return environment("LINACPUSH_CLIENT_ID");
}

std::string beamModelOwnerIdentifier() {
    const std::string owner = environment("LINACPUSH_OWNER_ID");
    // An owner variable set to an empty string falls back too.
    return owner.empty() ? clientIdentifier() : owner;
}

}  // namespace Tavri
