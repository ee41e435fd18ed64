/*
 * Turns sections of a parsed configuration document into checked values and throws Error at the
 * first rule broken. Dictionary cells stay text, but their numbers are rewritten into one
 * spelling, so that keys can be compared as strings. The three map readers first collect the whole
 * section and then check it in a second loop, passing parser failures on as Error; readDictionary
 * does not catch those. Every reader moves the cursor of the parser it is given, so two readers
 * cannot take turns on one parser.
 */
#include "plancalc/frame/ConfigurationReader.h"

#include <cfloat>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "plancalc/frame/XMLParser.h"
#include "plancalc/frame/private/TextConversion.h"
#include "plancalc/frame/upperCased.h"

namespace {

// Just below zero, so no real density can equal it. It is also the lower limit of the ROI range
// check, which therefore accepts it.
const float ERASE_MARKER = -1e-6f;
const float MIN_HU = -10240.0f;
const float MAX_HU = 40960.0f;
// Upper limit, itself allowed, for both the HU table and the ROI map.
const float MAX_MASS_DENSITY = 24.0f;

// Parses the text and prints the number again, so every spelling that parseInt32 accepts for 7
// comes out as "7". Both message arguments are prefixes; the offending text is appended.
std::string normalisedInteger(const std::string& value, const std::string& notConvertible,
                              const std::string& outOfRange) {
    int number = 0;
    switch (parseInt32(value, number)) {
        case NumberParse::Ok:
            return std::to_string(number);
        case NumberParse::NoNumber:
            throw ConfigurationReader::Error(notConvertible + value);
        case NumberParse::OutOfRange:
            // Leaves the switch for the throw below it, so that no path reaches the end of the
            // function without a result.
            break;
    }
    throw ConfigurationReader::Error(outOfRange + value);
}

std::string normalisedFloat(const std::string& value, const std::string& notConvertible,
                            const std::string& outOfRange) {
    double number = 0.0;
    switch (parseDouble(value, number)) {
        case NumberParse::Ok: {
            std::ostringstream out;
            // A new stream takes the global locale, which could write a decimal comma or group the
            // digits; the classic one keeps the point.
            out.imbue(std::locale::classic());
            out << std::fixed << std::setprecision(6) << number;
            return out.str();
        }
        case NumberParse::NoNumber:
            throw ConfigurationReader::Error(notConvertible + value);
        case NumberParse::OutOfRange:
            break;
    }
    throw ConfigurationReader::Error(outOfRange + value);
}

// Narrowing keeps out-of-range magnitudes as infinities (which every range
// check then refuses) instead of leaving them undefined.
float toFloat(double value) {
    if (value > static_cast<double>(FLT_MAX))
        return std::numeric_limits<float>::infinity();
    if (value < -static_cast<double>(FLT_MAX))
        return -std::numeric_limits<float>::infinity();
    // A NaN fails both comparisons above and stays a NaN here, whereas 1e39 has already become
    // infinity.
    return static_cast<float>(value);
}

}  // namespace

// An upper-case letter demands a value, while 'i' lets an empty cell pass unchanged.
// Floating-point letters are refused whatever the cell holds.
void ConfigurationReader::checkKey(std::string& value, char letter, const std::string& word) {
    switch (letter) {
        case 'S':
            if (value.empty())
                throw Error(word + " key in dictionary was empty");
            return;
        case 'I':
            if (value.empty())
                throw Error(word + " numerical key in dictionary was empty");
            break;
        case 'i':
            if (value.empty())
                return;
            break;
        case 'f':
        case 'F':  // a float key could never be matched reliably
            throw Error(word + " key in dictionary cannot be defined as floating point number");
        default:
            // 'x' and other letters, a lower-case 's' among them, leave the text unchecked.
            return;
    }
    // The dictionary key is joined from this text afterwards, so equal integers must end up with
    // equal spelling.
    value = normalisedInteger(
        value, word + " numerical key in dictionary was not convertible to an integer value: ",
        word + " numerical key in dictionary was not within the range of representable values: ");
}

// Follows the letters of checkKey but also admits floats: "3" stays "3" under 'I' and becomes
// "3.000000" under 'F'.
void ConfigurationReader::checkAttribute(std::string& value, char letter, const std::string& word) {
    const std::string notConvertible =
        word + " numerical attribute in dictionary was not convertible to an integer/float value: ";
    const std::string outOfRange =
        word +
        " numerical attribute in dictionary was not within the range of representable "
        "values: ";
    switch (letter) {
        case 'S':
            if (value.empty())
                throw Error(word + " string attribute in dictionary was empty");
            return;
        case 'I':
        case 'F':
            if (value.empty())
                throw Error(word + " numerical attribute in dictionary was empty");
            break;
        case 'i':
        case 'f':
            if (value.empty())
                return;
            break;
        default:
            return;
    }
    // Only the four numeric letters get this far, so the else branch means a float.
    if (letter == 'I' || letter == 'i')
        value = normalisedInteger(value, notConvertible, outOfRange);
    else
        value = normalisedFloat(value, notConvertible, outOfRange);
}

// The first three columns and mask letters describe the keys, the last four the attributes. A
// missing section and a section without entries are both errors, so a returned dictionary holds at
// least one entry.
std::unique_ptr<Dictionary> ConfigurationReader::readDictionary(XMLParser& reader,
                                                                const std::string& sectionTag,
                                                                const ColumnNames& columns,
                                                                const std::string& mask) {
    if (mask.size() != 7)
        throw Error("Input mask " + mask + " too short - needs to be 7 characters long");
    // All seven names are required, even for columns that the mask switches off with 'x'.
    bool namesGiven = !sectionTag.empty();
    for (const std::string& column : columns)
        namesGiven = namesGiven && !column.empty();
    if (!namesGiven)
        throw Error("Dictionary key tag or attribute tag missing");
    if (!reader.selectTag(sectionTag))
        throw Error("Missing " + sectionTag + " Tag");

    auto dictionary = std::make_unique<Dictionary>();
    if (!reader.moveToChild(""))
        throw Error("No dictionary entry found");
    static const char* const keyWords[3] = {"Primary", "Secondary", "Tertiary"};
    static const char* const attributeWords[4] = {"Primary", "Secondary", "Tertiary", "Quaternary"};
    do {
        DictionaryEntry entry;
        for (std::size_t c = 0; c < 7; ++c) {
            // Columns masked 'x' are not read, except the primary key and the primary attribute,
            // which are fetched whatever the mask says.
            if (c == 0 || c == 3 || mask[c] != 'x')
                entry.columns[c] = reader.getAttribute(columns[c]);
        }
        // One filled key cell is enough here; checkKey may still demand the others, depending on
        // the mask.
        if (entry.columns[0].empty() && entry.columns[1].empty() && entry.columns[2].empty())
            throw Error("Dictionary Entry: Primary, Secondary and Tertiary Keys Undefined");
        if (entry.columns[3].empty())
            throw Error("Dictionary Entry: Primary Attribute Undefined");
        for (std::size_t c = 0; c < 3; ++c)
            checkKey(entry.columns[c], mask[c], keyWords[c]);
        // Built only after checkKey has normalised the integers. Cells "ab", "" and "7" give
        // "AB__7"; the entry itself keeps its original case, so a lookup has to form its key in
        // the same way.
        const std::string key =
            upperCasedKey(entry.columns[0] + "_" + entry.columns[1] + "_" + entry.columns[2]);
        for (std::size_t c = 0; c < 4; ++c)
            checkAttribute(entry.columns[3 + c], mask[3 + c], attributeWords[c]);
        // Keys that differ only in letter case or in the spelling of an integer collide here too.
        if (!dictionary->emplace(key, entry).second)
            throw Error("Duplicate Dictionary Key " + key + ". Key must be unique.");
    } while (reader.moveToNextSibling());
    return dictionary;
}

// An absent section and one without children both give an empty list. Entries keep document order,
// and repeated model identifiers are not refused here.
std::vector<BeamModelVersionEntry> ConfigurationReader::readBeamModelVersionMap(XMLParser& reader) {
    std::vector<BeamModelVersionEntry> entries;
    try {
        if (!reader.selectTag("BeamModelVersionMap"))
            return entries;
        for (bool more = reader.moveToChild(""); more; more = reader.moveToNextSibling()) {
            BeamModelVersionEntry entry;
            entry.ModelID = reader.getAttribute("ModelID");
            switch (parseInt32(reader.getAttribute("Revision"), entry.Revision)) {
                case NumberParse::Ok:
                    break;
                case NumberParse::NoNumber:
                    throw Error(
                        "BeamModelID revision number was missing or not convertible to an "
                        "integer");
                case NumberParse::OutOfRange:
                    throw Error(
                        "BeamModelID revision number was not within the range of representable "
                        "values");
            }
            entries.push_back(entry);
        }
    } catch (const XMLParser::Error& e) {
        throw Error(e.what());
    }
    // Runs after the whole section is parsed, so an unreadable number in a later entry is reported
    // before a bad range in an earlier one. A written -1 parses but is refused here, as the range
    // starts at 0.
    for (const BeamModelVersionEntry& entry : entries) {
        if (entry.ModelID.empty())
            throw Error("BeamModelVersion map contained empty ModelID");
        if (entry.Revision < MIN_REVISION || entry.Revision > MAX_REVISION)
            throw Error("BeamModelVersion map contained invalid revision number");
    }
    return entries;
}

// Unlike the other two maps, this section must exist and hold at least two rows.
std::unique_ptr<HUToDensityTable> ConfigurationReader::readHUToDensityMap(XMLParser& reader) {
    HUToDensityTable::Rows rows;
    std::string densityType;
    try {
        densityType = upperCasedAscii(reader.getTagValue("DensityType"));
        if (!reader.selectTag("HUToDensityMap"))
            throw Error("Missing HUToDensityMap Tag");
        for (bool more = reader.moveToChild(""); more; more = reader.moveToNextSibling()) {
            double values[2] = {0.0, 0.0};
            const std::string texts[2] = {reader.getAttribute("HU"),
                                          reader.getAttribute("Density")};
            for (int k = 0; k < 2; ++k) {
                switch (parseDouble(texts[k], values[k])) {
                    case NumberParse::Ok:
                        break;
                    case NumberParse::NoNumber:
                        throw Error(
                            "One of the density mappings was missing or not convertible to a "
                            "floating-point value");
                    case NumberParse::OutOfRange:
                        throw Error(
                            "One of the density mappings was not within the range of "
                            "representable values");
                }
            }
            // The checks below see the narrowed values: 1000.00001 and 1000.00002 become the same
            // float and then fail the ascending test.
            rows.emplace_back(toFloat(values[0]), toFloat(values[1]));
        }
    } catch (const XMLParser::Error& e) {
        throw Error(e.what());
    }
    if (rows.size() < 2)
        throw Error("Length of CT calibration table too short");
    // Written as "not inside" so that a NaN fails the test as well.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const float hu = rows[r].first;
        const float density = rows[r].second;
        if (!(hu >= MIN_HU && hu <= MAX_HU))
            throw Error("CT calibration table contained invalid Hounsfield unit");
        if (!(density >= 0.0f && density <= MAX_MASS_DENSITY))
            throw Error("CT calibration table contained invalid mass density value");
        // Strictly ascending, so a repeated value is refused: -1000, 0, 0 fails at the third row.
        if (r > 0 && !(hu > rows[r - 1].first))
            throw Error("CT calibration table did not contain Hounsfield units in ascending order");
    }
    // Any density type containing "electron", in any letter case, selects the electron table; any
    // other text does not. The density limits above apply to both kinds.
    const bool electron = densityType.find("ELECTRON") != std::string::npos;
    return std::make_unique<HUToDensityTable>(rows, electron);
}

// An absent section gives an empty list, and entries keep document order.
std::vector<RoiDensitySetting> ConfigurationReader::readROIDensityMap(XMLParser& reader) {
    std::vector<RoiDensitySetting> entries;
    try {
        if (!reader.selectTag("ROIDensityMap"))
            return entries;
        for (bool more = reader.moveToChild(""); more; more = reader.moveToNextSibling()) {
            RoiDensitySetting entry;
            entry.ROI = reader.getAttribute("ROI");
            const std::string density = upperCasedAscii(reader.getAttribute("Density"));
            const std::string priority = upperCasedAscii(reader.getAttribute("Priority"));
            // The three words mean the same, in any letter case, and the Priority attribute is
            // then disregarded.
            if (density == "IGNORE" || density == "ERASE" || density == "REMOVE") {
                entry.Priority = false;
                entry.Density = ERASE_MARKER;
            } else {
                switch (parseFloat(density, entry.Density)) {
                    case NumberParse::Ok:
                        break;
                    case NumberParse::NoNumber:
                        throw Error(
                            "ROI Density mapping was missing or not convertible to a "
                            "floating-point value");
                    case NumberParse::OutOfRange:
                        throw Error(
                            "ROI Density mapping was not within the range of representable "
                            "values");
                }
                // Only "true", in any letter case, sets the flag; other text counts as false and
                // raises no error.
                entry.Priority = priority == "TRUE";
            }
            entries.push_back(entry);
        }
    } catch (const XMLParser::Error& e) {
        throw Error(e.what());
    }
    for (const RoiDensitySetting& entry : entries) {
        if (entry.ROI.empty())
            throw Error("ROI Density map contained empty ROI name");
        // The negated form also refuses a NaN. The erase marker and 24 pass, while -0.5 fails.
        if (!(entry.Density >= ERASE_MARKER && entry.Density <= MAX_MASS_DENSITY))
            throw Error("ROI Density map contained invalid mass density value");
    }
    return entries;
}
