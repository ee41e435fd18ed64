#pragma once

#include <sstream>
#include <string>

#include "plancalc/frame/ClientLog.h"

namespace resample3d {
namespace detail {

// A Notification record of the client log; region names and numbers are outside text.
template <class... Pieces>
void log_notification(const Pieces&... pieces) {
    logNotification(RECORD_SOURCE("resample3d"), pieces...);
}

// A number as the records show it.
inline std::string number_text(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace detail
}  // namespace resample3d
