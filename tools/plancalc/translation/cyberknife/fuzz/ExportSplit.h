#pragma once

#include <string>

// A fuzz input holds a plan file and its report, separated by one marker line.
namespace ckfuzz {

const char* const REPORT_MARKER = "\n@@report@@\n";

struct ExportParts {
    std::string plan;
    std::string report;
};

inline ExportParts splitExport(const std::string& input) {
    const std::string marker = REPORT_MARKER;
    const std::string::size_type at = input.find(marker);
    if (at == std::string::npos)
        return {input, input};
    return {input.substr(0, at), input.substr(at + marker.size())};
}

inline std::string joinExport(const std::string& plan, const std::string& report) {
    return plan + REPORT_MARKER + report;
}

}  // namespace ckfuzz
