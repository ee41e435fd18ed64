#pragma once

#include <string>

// The letters a-z as A-Z, every other byte unchanged: DICOM code strings and ROI names are
// compared this way, independent of the locale.
inline std::string upperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}
