/*
 * Supplies the fixed port, protocol and version values, and builds the identification texts from
 * them. The raw version number feeds both the readable version and the lot part of the device
 * identifier, so one edit changes both. The build date passes through a converter that yields six
 * digits.
 */
#include "dosewire/DosvaraVersion.h"

#include <map>

#include "dosewire/ArrayText.h"
#include "dosewire/private/VersionDetails.h"

// Build settings; the build system passes the shipped values.
#ifndef DOSEWIRE_DEVICE_IDENTIFIER
#define DOSEWIRE_DEVICE_IDENTIFIER "00000000000000"
#endif
#ifndef DOSEWIRE_BUILD_DATE
// __DATE__ gives the day this file was compiled, so a build that doesn't recompile it keeps the
// older date.
#define DOSEWIRE_BUILD_DATE __DATE__
#endif

namespace Tavri {

// The same port appears as a number in doseCalcPortNmbr(); change both together.
const std::string doseCalcPortString = "11111";
const std::string doseCalcFallbackPortString = "11112";

namespace {

const std::map<std::string, std::string> monthNumbers = {
    {"Jan", "01"}, {"Feb", "02"}, {"Mar", "03"}, {"Apr", "04"}, {"May", "05"}, {"Jun", "06"},
    {"Jul", "07"}, {"Aug", "08"}, {"Sep", "09"}, {"Oct", "10"}, {"Nov", "11"}, {"Dec", "12"}};

const char* const RAW_VERSION = "1.5.2.3330";
const char* const VERSION_PREFIX = "Dosvara version ";

}  // namespace

unsigned doseCalcPortNmbr() {
    return 11111;
}

unsigned protocolVersion() {
    return 1;
}

std::string DosvaraVersionRaw() {
    return RAW_VERSION;
}

std::string DosvaraVersion() {
    return VERSION_PREFIX + DosvaraVersionRaw();
}

std::string buildType() {
    return std::string();
}

// Expects the 11-character form of __DATE__: month name, day padded with a space, four-digit year.
// "Mar" becomes "03" and a day of " 7" becomes "07". An unknown month gives "00" and leaves the
// other parts intact.
std::string dateToYYMMDD(const std::string& date) {
    // Also keeps the fixed substr offsets below within the string.
    if (date.size() != 11)
        return "000000";
    const auto month = monthNumbers.find(date.substr(0, 3));
    std::string day = date.substr(4, 2);
    for (char& c : day) {
        if (c == ' ')
            c = '0';
    }
    return date.substr(9, 2) + (month == monthNumbers.end() ? std::string("00") : month->second) +
           day;
}

std::string buildDateYYMMDD() {
    return dateToYYMMDD(DOSEWIRE_BUILD_DATE);
}

// The lot is the raw version without its dots: "1.5.2.3330" becomes "1523330".
std::string udiString() {
    std::string lot;
    for (char c : DosvaraVersionRaw()) {
        if (c != '.')
            lot += c;
    }
    return std::string("UDI:") + "(01)" + DOSEWIRE_DEVICE_IDENTIFIER + "(10)" + lot + "(11)" +
           buildDateYYMMDD();
}

std::string DosvaraVersionFull() {
    std::string text = DosvaraVersion();
    const std::string type = buildType();
    if (!type.empty())
        text += " - " + type;
    const std::string udi = udiString();
    if (!udi.empty())
        text += "\n" + udi;
    return text;
}

// Joins the two with a comma only when both have content; otherwise it returns whichever is not
// empty, or an empty string if neither is.
std::string buildTypeAndUDI() {
    const std::string type = buildType();
    const std::string udi = udiString();
    if (!type.empty() && !udi.empty())
        return type + ", " + udi;
    return type.empty() ? udi : type;
}

std::string libraryVersionString() {
    // Starting with a std::string makes each + a string concatenation, since two literals can't be
    // added.
    return std::string("2.0.0Srv") + " v" + "1_57" + " REL";
}

Array<char> libraryVersion() {
    return toCharArray(libraryVersionString());
}

}  // namespace Tavri
