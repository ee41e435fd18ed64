/*
 * Declares free functions, none of which takes an argument, that report port, protocol, version
 * and build values; text comes back by value as std::string or Array<char>.
 */
#pragma once

#include <string>

#include "dosewire/Array.h"
#include "dosewire/DosewireExport.h"

namespace Tavri {

DOSEWIRE_API unsigned doseCalcPortNmbr();
DOSEWIRE_API unsigned protocolVersion();
DOSEWIRE_API std::string DosvaraVersionRaw();
DOSEWIRE_API std::string DosvaraVersion();
DOSEWIRE_API std::string DosvaraVersionFull();
DOSEWIRE_API std::string buildTypeAndUDI();
DOSEWIRE_API std::string libraryVersionString();
DOSEWIRE_API Array<char> libraryVersion();

}  // namespace Tavri
