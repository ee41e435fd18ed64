/*
 * Resolves the configuration directory from a built-in default, a non-empty environment override
 * off Windows, and a final existence test that falls back to the working directory.
 */
#include "plancalc/frame/ConfigurationDirectory.h"

#include <boost/filesystem.hpp>
#include <cstdlib>

#ifdef _WIN32
const char* const ConfigurationDirectory::DEFAULT_DIRECTORY =
    "C:\\ProgramData\\Orvelant\\Dosvara\\DesktopClient\\config\\";
#else
const char* const ConfigurationDirectory::DEFAULT_DIRECTORY = "/etc/dosvara/desktopclient/config/";
#endif
const char* const ConfigurationDirectory::OVERRIDE_VARIABLE = "DOSVARA_CONFIG_DIR";

std::string ConfigurationDirectory::path() {
    std::string directory = DEFAULT_DIRECTORY;
#ifndef _WIN32
    const char* overridden = std::getenv(OVERRIDE_VARIABLE);
    if (overridden != nullptr && *overridden != '\0') {
        directory = overridden;
        // The emptiness test above makes back() valid; "/opt/cfg" becomes "/opt/cfg/", while
        // "/opt/cfg/" stays.
        if (directory.back() != '/')
            directory += '/';
    }
#endif
    if (boost::filesystem::is_directory(boost::filesystem::status(directory)))
        return directory;
    return "./";
}
