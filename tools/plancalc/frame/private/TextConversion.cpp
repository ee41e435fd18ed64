/*
 * Turns the exceptions of the standard conversions into result codes; the caller's value is
 * assigned only after a conversion succeeds, so a failed one leaves it unchanged.
 */
#include "plancalc/frame/private/TextConversion.h"

#include <stdexcept>

namespace {

template <class T, class Convert>
NumberParse parseWith(const std::string& text, T& value, Convert convert) {
    try {
        value = convert(text);
        return NumberParse::Ok;
    } catch (const std::invalid_argument&) {
        return NumberParse::NoNumber;
    } catch (const std::out_of_range&) {
        return NumberParse::OutOfRange;
    }
}

}  // namespace

NumberParse parseInt32(const std::string& text, int& value) {
    return parseWith(text, value, [](const std::string& t) { return std::stoi(t); });
}

NumberParse parseDouble(const std::string& text, double& value) {
    return parseWith(text, value, [](const std::string& t) { return std::stod(t); });
}

// The range is that of float: 1e39 is OutOfRange here, while parseDouble accepts it.
NumberParse parseFloat(const std::string& text, float& value) {
    return parseWith(text, value, [](const std::string& t) { return std::stof(t); });
}
