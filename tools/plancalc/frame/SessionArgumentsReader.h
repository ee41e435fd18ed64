#pragma once

#include <memory>
#include <string>

#include "plancalc/frame/MessageError.h"
#include "plancalc/frame/SessionArguments.h"

// Reads the settings scripts in three layers (0 default, 1 case class,
// 2 case) into SessionArguments, and stores the files that the
// data-directory scan finds.
//
// Besides the settings vocabulary, the default script carries the site's
// credential in "ClientIdentifier"; the later layers, whose files may come
// with the patient data, cannot set it.
class SessionArgumentsReader {
public:
    // Logs itself as an Error record when created from a message.
    class Error : public MessageError {
    public:
        explicit Error(const std::string& message);
    };

    // The same without the log record: for failures that the reader reports
    // in its own words.
    class QuietError : public MessageError {
    public:
        using MessageError::MessageError;
    };

    // Creates `arguments` from a layer when empty, else overrides the keys
    // that the script gives. A failing layer leaves `arguments` unchanged.
    static void readScript(const std::string& scriptFile,
                           std::unique_ptr<SessionArguments>& arguments, int layer);

    static void assignDataDirectoryFiles(const std::string& dataDirectory,
                                         SessionArguments& arguments);
};
