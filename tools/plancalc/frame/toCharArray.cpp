/*
 * Copies characters between std::string and Tavri::Array<char> by iterator range, so embedded null
 * characters survive.
 */
#include "plancalc/frame/toCharArray.h"

Tavri::Array<char> toCharArray(const std::string& text) {
    return Tavri::Array<char>(text.begin(), text.end());
}

std::string toStdString(const Tavri::Array<char>& text) {
    if (text.empty())
        return std::string();
    return std::string(text.begin(), text.end());
}
