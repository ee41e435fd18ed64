#pragma once

#include <map>
#include <string>

// Keyword tables of the settings scripts, keyed by the upper-case word, and
// their reverse forms for writing scripts back.
const std::map<std::string, int>& calibrationKeywords();
const std::map<std::string, int>& uncertaintyKeywords();
const std::map<int, std::string>& calibrationKeywordNames();
const std::map<int, std::string>& uncertaintyKeywordNames();
