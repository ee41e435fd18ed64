#pragma once

#include <exception>
#include <memory>
#include <string>

#include "SessionArguments.h"

// Reads the settings scripts in three layers (0 default, 1 case class,
// 2 case) into SessionArguments, and stores the files that the
// data-directory scan finds.
class SessionArgumentsReader {
public:
    // Logs itself as an Error record when created from a message.
    class Error : public std::exception {
    public:
        explicit Error(const std::string& message);
        Error(const Error&) = default;
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        std::string message_;
    };

    // The same without the log record: for failures that the reader reports
    // in its own words.
    class QuietError : public std::exception {
    public:
        explicit QuietError(std::string message) : message_(std::move(message)) {}
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        std::string message_;
    };

    // Creates `arguments` from a layer when empty, else overrides the keys
    // that the script gives. A failing layer leaves `arguments` unchanged.
    static void readScript(const std::string& scriptFile,
                           std::unique_ptr<SessionArguments>& arguments, int layer);

    static void assignDataDirectoryFiles(const std::string& dataDirectory,
                                         SessionArguments& arguments);
};
