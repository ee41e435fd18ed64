#pragma once

#include <string>

namespace Tavri {

// Identifier the session sends as its credentials: the environment variable
// LINACPUSH_CLIENT_ID; empty when unset, which the credentials refuse.
std::string clientIdentifier();

// Owner recorded with a submitted beam model: LINACPUSH_OWNER_ID, else the client
// identifier.
std::string beamModelOwnerIdentifier();

}  // namespace Tavri
