#pragma once

// Records and file tests shared by the import's steps.

#include <string>

#include <boost/filesystem.hpp>

#include "plancalc/frame/ClientLog.h"
#include "plancalc/import/AllDataManager.h"

namespace importSteps {

// Where the import's records come from.
constexpr const char* IMPORT = "AllDataManager::AllDataManager";

template <class... Pieces>
void warn(const Pieces&... pieces) {
    logWarning(RECORD_SOURCE(IMPORT), pieces...);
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
