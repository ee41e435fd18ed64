#pragma once

#include <string>

#include "dosewire/Array.h"
#include "plancalc/frame/zad/text_stream.h"

// The text of the client log's start record. The library version goes through the text
// stream's inserter for character arrays, so an empty one reads "[empty container]".
inline std::string startRecordText(const std::string& version, const Tavri::Array<char>& library,
                                   const std::string& startTime) {
    zad::text_stream text;
    text << "plancalc (" << std::uint64_t{64} << "-bit, " << version << ", library version "
         << library << ") started " << startTime;
    return text.str();
}
