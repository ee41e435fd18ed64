#pragma once

#include <cstdint>
#include <string>

#include "plancalc/frame/escapeXML.h"
#include "plancalc/frame/zad/emitter.h"

// Sends one record of the client log on the channel "logging"; dropped when
// no such channel is registered.
inline void logRecord(const std::string& text, std::uint32_t line, const char* file,
                      const char* function) {
    zad::emitter record("logging", text, zad::VOID_CLOSING, line, file, function);
}

// Outside text for the inside of a record: XML-escaped, and line breaks as
// character references, so that it can neither forge markup nor split the
// record over several lines. Every text that comes from outside (a server,
// a file, a directory name, an error's message) passes through it when its
// record is composed; the error itself keeps the raw text for what().
inline std::string escapeRecordText(const std::string& text) {
    std::string result;
    for (const char c : escapeXML(text)) {
        if (c == '\n')
            result += "&#10;";
        else if (c == '\r')
            result += "&#13;";
        else
            result += c;
    }
    return result;
}

// The record of a self-logging error: "\t<Error>", the message escaped as
// above, "</Error>".
inline void logErrorRecord(const std::string& message, std::uint32_t line, const char* file,
                           const char* function) {
    logRecord("\t<Error>" + escapeRecordText(message) + "</Error>", line, file, function);
}
