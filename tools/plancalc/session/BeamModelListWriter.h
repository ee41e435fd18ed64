#pragma once

#include <exception>
#include <memory>
#include <sstream>
#include <string>

#include "plancalc/frame/MessageError.h"

// `plancalc --ListModels`: asks the server for its beam models and writes them as the
// document "BeamModelList.xml".
class BeamModelListWriter {
public:
    class Error : public MessageError {
    public:
        using MessageError::MessageError;
    };

    // Runs one session with the server. A session failure writes one line to the error
    // stream and gives an empty document.
    static std::shared_ptr<std::stringstream> createList(const std::string& server,
                                                         const std::string& identifier,
                                                         bool compression);
    // The same; `failed` tells whether the session failed.
    static std::shared_ptr<std::stringstream> createList(const std::string& server,
                                                         const std::string& identifier,
                                                         bool compression, bool& failed);
    static void writeToFile(const std::shared_ptr<std::stringstream>& document,
                            const std::string& path);
};
