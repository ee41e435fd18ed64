#pragma once

#include <string>

#include "plancalc/frame/ClientLog.h"

namespace resample3d {
namespace detail {

// Sends one record of the client log on the channel "logging".
inline void log_record(const std::string& text) {
    logRecord(text, __LINE__, __FILE__, "resample3d");
}

// A region name as it goes into a record.
inline std::string record_name(const std::string& name) {
    return escapeRecordText(name);
}

}  // namespace detail
}  // namespace resample3d
