#pragma once

// Records and file tests shared by the import's steps.

#include <string>

#include <boost/filesystem.hpp>

#include "plancalc/frame/ClientLog.h"
#include "plancalc/import/AllDataManager.h"

namespace importSteps {

inline void logLine(const std::string& record) {
    logRecord(record, __LINE__, __FILE__, "AllDataManager::AllDataManager");
}

inline void logWarning(const std::string& text) {
    logLine("\t<Warning>" + text + "</Warning>");
}

inline bool present(const std::string& path) {
    boost::system::error_code error;
    return boost::filesystem::is_regular_file(path, error);
}

// Runs a reader; its own error leaves as AllDataManager::Error with the same text.
template <typename ReaderError, typename Read>
auto rethrown(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const ReaderError& e) {
        throw AllDataManager::Error(e.what());
    }
}

}  // namespace importSteps
