/*
 * Upper-cases a copy of the text, one function by ASCII arithmetic, the other through a locale.
 */
#include "plancalc/frame/upperCased.h"

#include <locale>

std::string upperCasedAscii(const std::string& text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

std::string upperCasedKey(const std::string& text) {
    // Default construction copies the current global locale.
    const std::locale global;
    std::string result(text);
    for (char& c : result)
        c = std::toupper(c, global);
    return result;
}
