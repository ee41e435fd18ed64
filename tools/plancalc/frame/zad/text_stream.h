/*
 * Collects values into one string through chained insertions, to be read with str() and sent as a
 * record.
 */
#pragma once

#include <cstdint>
#include <ios>
#include <sstream>
#include <string>

#include "dosewire/Array.h"

namespace zad {

// Text builder of one log call site. Booleans print as words.
class text_stream {
public:
    explicit text_stream(int precision = 0) {
        stream_ << std::boolalpha;
        // Zero keeps the stream's default of six significant digits, so 1.5 prints as "1.5".
        if (precision != 0)
            stream_.precision(precision);
    }

    text_stream& operator<<(const char* text) {
        stream_ << text;
        return *this;
    }
    text_stream& operator<<(char* const& text) {
        stream_ << text;
        return *this;
    }
    text_stream& operator<<(std::uint64_t value) {
        stream_ << value;
        return *this;
    }
    text_stream& operator<<(const std::string& text) {
        stream_ << text;
        return *this;
    }
    // An empty array prints the marker, whereas an empty std::string passed to the operator prints
    // nothing.
    text_stream& operator<<(const Tavri::Array<char>& text) { return print_container(text); }
    template <class T>
    text_stream& operator<<(const T& value) {
        stream_ << value;
        return *this;
    }

    // Characters of a counted character container, or a marker when it is empty.
    template <class Container>
    text_stream& print_container(const Container& c) {
        // Characters are inserted one by one up to the container's end, so no terminator is
        // needed. The marker makes an empty value visible in the log.
        if (c.empty()) {
            stream_ << "[empty container]";
            return *this;
        }
        for (const auto& ch : c)
            stream_ << ch;
        return *this;
    }

    std::string str() const { return stream_.str(); }

private:
    std::stringstream stream_{std::ios::in | std::ios::out};
};

}  // namespace zad
