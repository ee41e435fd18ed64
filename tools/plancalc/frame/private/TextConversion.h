#pragma once

#include <string>

// Number conversions of the settings and configuration readers, with the
// rules of the standard string conversions: leading white space skipped,
// the longest numeric prefix used, anything after it ignored.
enum class NumberParse { Ok, NoNumber, OutOfRange };

NumberParse parseInt32(const std::string& text, int& value);
NumberParse parseDouble(const std::string& text, double& value);
NumberParse parseFloat(const std::string& text, float& value);
