#pragma once

#include <array>
#include <string>

// One row of a configuration dictionary: the normalised texts of its seven
// columns (three keys, four attributes); unread columns are empty.
struct DictionaryEntry {
    std::array<std::string, 7> columns;

    const std::string& key(int i) const { return columns[static_cast<std::size_t>(i)]; }
    const std::string& attribute(int i) const { return columns[static_cast<std::size_t>(3 + i)]; }
};
