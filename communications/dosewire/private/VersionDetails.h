#pragma once

#include <string>

namespace Tavri {

// Library-internal parts of the identification texts.
extern const std::string doseCalcPortString;
extern const std::string doseCalcFallbackPortString;

std::string buildType();
std::string udiString();
std::string buildDateYYMMDD();
// The same conversion for any eleven-character "Mmm dd yyyy" date.
std::string dateToYYMMDD(const std::string& date);

}  // namespace Tavri
