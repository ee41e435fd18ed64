#pragma once

#include <map>
#include <string>

#include "plancalc/frame/DictionaryEntry.h"

// Entries of one configuration dictionary keyed by the upper-cased
// key1 + "_" + key2 + "_" + key3.
using Dictionary = std::map<std::string, DictionaryEntry>;
