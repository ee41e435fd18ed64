#pragma once

#include <ostream>
#include <string>

#include "plancalc/frame/escapeXML.h"

// Writes one element line of a list document: `tabs` tabs, then "<tag>value</tag>" with the
// value XML-escaped; an empty value writes nothing. `writer` names the list writer in the
// texts of the errors it throws.
template <class Error>
void writeElementLine(std::ostream& stream, const char* writer, const std::string& tag,
                      const std::string& value, unsigned tabs) {
    if (!stream.good())
        throw Error(std::string(writer) + ": request to write into invalid file.\n");
    if (tag.empty())
        throw Error(std::string(writer) + ": request to write empty tag.\n");
    if (value.empty())
        return;
    stream << std::string(tabs, '\t') << "<" << tag << ">" << escapeXML(value) << "</" << tag
           << ">\n";
}
