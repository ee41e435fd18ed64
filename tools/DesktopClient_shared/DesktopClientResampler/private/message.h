#pragma once

#include <sstream>
#include <string>
#include <utility>

namespace resample3d {
namespace detail {

// Builds an exception text by stream insertion, so numbers take the default stream formatting
// (six significant digits) that the library's messages use.
template <typename... Parts>
std::string message(Parts&&... parts) {
    std::ostringstream text;
    (text << ... << std::forward<Parts>(parts));
    return text.str();
}

}  // namespace detail
}  // namespace resample3d
