#pragma once

// Generators of XML that costs a reader more than its size suggests: deep nesting, many
// siblings or attributes, and entities that expand exponentially. The tests' tables of
// hostile inputs and the fuzz targets' seeds are made from them.

#include <cstddef>
#include <string>

namespace hostilexml {

// levels elements named name, each inside the one before, around the text inner.
inline std::string nested(std::size_t levels, const std::string& name = "a",
                          const std::string& inner = "x") {
    std::string xml;
    xml.reserve(levels * (2 * name.size() + 5) + inner.size());
    for (std::size_t i = 0; i < levels; ++i) {
        xml += "<" + name + ">";
    }
    xml += inner;
    for (std::size_t i = 0; i < levels; ++i) {
        xml += "</" + name + ">";
    }
    return xml;
}

// count copies of the element, side by side.
inline std::string repeated(std::size_t count, const std::string& element = "<a/>") {
    std::string xml;
    xml.reserve(count * element.size());
    for (std::size_t i = 0; i < count; ++i) {
        xml += element;
    }
    return xml;
}

// One empty element named name with count distinct attributes.
inline std::string withAttributes(std::size_t count, const std::string& name = "a") {
    std::string xml = "<" + name;
    for (std::size_t i = 0; i < count; ++i) {
        xml += " b" + std::to_string(i) + "=\"\"";
    }
    return xml + "/>";
}

// Document type declaration for root whose entity "lol<levels>" expands to
// fanout^levels copies of "lol": each level refers fanout times to the one below.
inline std::string entityBombDoctype(const std::string& root, int levels, int fanout = 10) {
    std::string xml = "<!DOCTYPE " + root + " [\n<!ENTITY lol0 \"lol\">\n";
    for (int level = 1; level <= levels; ++level) {
        xml += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int k = 0; k < fanout; ++k) {
            xml += "&lol" + std::to_string(level - 1) + ";";
        }
        xml += "\">\n";
    }
    return xml + "]>\n";
}

// Reference to the top entity of entityBombDoctype.
inline std::string entityBombReference(int levels) {
    return "&lol" + std::to_string(levels) + ";";
}

}  // namespace hostilexml
