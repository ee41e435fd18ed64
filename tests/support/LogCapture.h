#pragma once

#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plancalc/frame/zad/ostream_channel.h"

// Registers a channel "logging" on a string stream for the lifetime of the
// object, so a test sees the records that the code under test sends.
class LogCapture {
public:
    LogCapture()
        : channel_(zad::make_ostream_channel(
              "logging", stream_,
              zad::glue<zad::message, zad::endl>(zad::message(-1, ""), zad::endl()), __LINE__,
              __FILE__, "LogCapture")) {}

    std::string text() const { return stream_.str(); }

    std::vector<std::string> records() const {
        std::vector<std::string> lines;
        std::istringstream in(stream_.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    bool contains(const std::string& record) const {
        for (const auto& line : records())
            if (line == record)
                return true;
        return false;
    }

    std::size_t count(const std::string& record) const {
        std::size_t n = 0;
        for (const auto& line : records())
            n += line == record ? 1 : 0;
        return n;
    }

    void clear() { stream_.str(""); }

private:
    std::stringstream stream_;
    std::unique_ptr<zad::ostream_line_channel> channel_;
};
