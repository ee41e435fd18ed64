#pragma once

#include <string>

#include "dosewire/Array.h"

namespace Tavri {

// Texts cross into and out of the value classes as counted character arrays without a
// terminating zero; embedded zero bytes are kept both ways.
inline Array<char> toCharArray(const std::string& text) {
    return Array<char>(text.begin(), text.end());
}

inline std::string toStdString(const Array<char>& text) {
    if (text.empty())
        return std::string();
    return std::string(text.begin(), text.end());
}

}  // namespace Tavri
