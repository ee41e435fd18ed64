#pragma once

#include "dosewire/Array.h"

#include <string>

namespace Tavri {

// Texts cross into and out of the value classes as counted character arrays without a
// terminating zero.
inline std::string textOf(const Array<char>& text) {
    return std::string(text.begin(), text.end());
}

inline Array<char> arrayOf(const std::string& text) {
    return Array<char>(text.begin(), text.end());
}

}  // namespace Tavri
