#pragma once

#include <string>

// Where plancalc finds its default script, dictionaries and case-class
// scripts, and writes its list files. The result always ends with a
// separator, so callers append a file name directly.
//
// On Windows: "C:\ProgramData\Orvelant\Dosvara\DesktopClient\config\" when
// it is an existing directory, else "./".
// Elsewhere: the directory named by the environment variable
// DOSVARA_CONFIG_DIR when it is set and not empty, otherwise
// "/etc/dosvara/desktopclient/config/"; either only when it is an existing
// directory, else "./".
class ConfigurationDirectory {
public:
    static const char* const DEFAULT_DIRECTORY;
    static const char* const OVERRIDE_VARIABLE;  // not consulted on Windows

    // Evaluated afresh on every call; a failing status query other than
    // "not found" throws the filesystem library's error.
    static std::string path();
};
