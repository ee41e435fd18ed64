/*
 * Hands out a reference to one fixed string, created on first call.
 */
#include "ClientConfiguration.h"

const std::string& clientIdentifier() {
    static const std::string identifier = "DosvaraDesktopClient";
    return identifier;
}
