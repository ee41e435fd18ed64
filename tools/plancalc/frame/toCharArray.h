#pragma once

#include <string>

#include "dosewire/Array.h"

// Texts cross into dosewire as counted character arrays without a terminating zero.
Tavri::Array<char> toCharArray(const std::string& text);

// The characters of a counted array as a string; embedded zero bytes are kept.
std::string toStdString(const Tavri::Array<char>& text);
