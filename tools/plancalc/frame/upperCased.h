#pragma once

#include <string>

// ASCII letters upper-cased, every other byte unchanged: keywords, DICOM code strings and
// names compare this way whatever the locale.
std::string upperCasedAscii(const std::string& text);

// A configuration dictionary's key, upper-cased as a whole with the standard library's default
// locale. The dictionary reader and every lookup use it, so both sides always agree.
std::string upperCasedKey(const std::string& text);
