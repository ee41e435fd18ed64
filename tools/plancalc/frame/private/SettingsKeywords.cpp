/*
 * Fixed tables between setting words and integer codes, each built on the first call of its
 * function and then shared by reference. Nothing ties a table to its reverse, so a changed code
 * must be changed in both.
 */
#include "plancalc/frame/private/SettingsKeywords.h"

const std::map<std::string, int>& calibrationKeywords() {
    static const std::map<std::string, int> table = {
        {"DOSETOWATER", 1}, {"DOSETOMEDIUM", 0}, {"COPYDENSITY", 2}, {"DEFAULT", 0}};
    return table;
}

const std::map<std::string, int>& uncertaintyKeywords() {
    static const std::map<std::string, int> table = {
        {"EXTRA FAST", 3},    {"FAST", 1},     {"FINE", 4},   {"EXTRA FINE", 2},
        {"COMMISSIONING", 5}, {"ULTIMATE", 6}, {"DEFAULT", 2}};
    return table;
}

const std::map<int, std::string>& calibrationKeywordNames() {
    static const std::map<int, std::string> table = {
        {1, "DOSETOWATER"}, {0, "DOSETOMEDIUM"}, {2, "COPYDENSITY"}};
    return table;
}

// DEFAULT is left out because it shares 2 with EXTRA FINE: a script's DEFAULT is written back as
// EXTRA FINE.
const std::map<int, std::string>& uncertaintyKeywordNames() {
    static const std::map<int, std::string> table = {{3, "EXTRA FAST"},    {1, "FAST"},
                                                     {4, "FINE"},          {2, "EXTRA FINE"},
                                                     {5, "COMMISSIONING"}, {6, "ULTIMATE"}};
    return table;
}
