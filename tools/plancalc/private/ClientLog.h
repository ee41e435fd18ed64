#pragma once

#include <cstdint>
#include <string>

#include "zad/emitter.h"

// Sends one record of the client log on the channel "logging"; dropped when
// no such channel is registered.
inline void logRecord(const std::string& text, std::uint32_t line, const char* file,
                      const char* function) {
    zad::emitter record("logging", text, zad::VOID_CLOSING, line, file, function);
}
