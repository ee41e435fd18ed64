#pragma once

#include <string>

// The five XML special characters as decimal character references, then
// every byte from 128 to 255 as its own reference (single-byte text).
std::string escapeXML(const std::string& text);
