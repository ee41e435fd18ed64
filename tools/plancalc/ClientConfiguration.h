#pragma once

#include <string>

// The identity this client presents to the calculation server; the console session and
// both list commands send the same one.
const std::string& clientIdentifier();
