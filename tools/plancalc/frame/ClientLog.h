#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "plancalc/frame/escapeXML.h"
#include "plancalc/frame/zad/emitter.h"

// The records of the client log. A record is composed only by the helpers below, from
// pieces: a string literal is the program's own words and is kept as it is; every other
// text (a std::string, a const char* such as an error's what()) comes from outside and is
// escaped here, so that it can neither forge markup nor split the record over lines. No
// caller escapes.

// Where a record was written from.
struct RecordSource {
    std::uint32_t line;
    const char* file;
    const char* function;
};

#define RECORD_SOURCE(function)        \
    RecordSource {                     \
        __LINE__, __FILE__, (function) \
    }

namespace clientlog {

// Outside text for the inside of a record: XML-escaped, and line breaks as character
// references.
inline std::string escapedText(const std::string& text) {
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

template <std::size_t N>
void append(std::string& record, const char (&ownWords)[N]) {
    record.append(ownWords, N - 1);
}
inline void append(std::string& record, const std::string& outside) {
    record += escapedText(outside);
}

// Sends one whole line on the channel "logging"; dropped when no such channel is registered.
inline void send(const std::string& line, const RecordSource& source) {
    zad::emitter record("logging", line, zad::VOID_CLOSING, source.line, source.file,
                        source.function);
}

template <class... Pieces>
void write(const RecordSource& source, const char* tag, const Pieces&... pieces) {
    std::string record = std::string("\t<") + tag + ">";
    (append(record, pieces), ...);
    record += std::string("</") + tag + ">";
    send(record, source);
}

}  // namespace clientlog

template <class... Pieces>
void logWarning(const RecordSource& source, const Pieces&... pieces) {
    clientlog::write(source, "Warning", pieces...);
}
template <class... Pieces>
void logNotification(const RecordSource& source, const Pieces&... pieces) {
    clientlog::write(source, "Notification", pieces...);
}
template <class... Pieces>
void logState(const RecordSource& source, const Pieces&... pieces) {
    clientlog::write(source, "State", pieces...);
}
template <class... Pieces>
void logError(const RecordSource& source, const Pieces&... pieces) {
    clientlog::write(source, "Error", pieces...);
}

// The record of a self-logging error: "\t<Error>", the message escaped, "</Error>".
inline void logErrorRecord(const std::string& message, std::uint32_t line, const char* file,
                           const char* function) {
    logError(RecordSource{line, file, function}, message);
}
