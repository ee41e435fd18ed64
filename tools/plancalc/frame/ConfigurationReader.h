#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "plancalc/frame/BeamModelVersionEntry.h"
#include "plancalc/frame/Dictionary.h"
#include "plancalc/frame/HUToDensityTable.h"
#include "plancalc/frame/MessageError.h"
#include "plancalc/frame/RoiDensitySetting.h"

class XMLParser;

// Readers of the sections that configuration files share: column
// dictionaries typed by a seven-letter mask, the beam-model version map, the
// HU-to-density table and the ROI density map. Each reads from the parser's
// document and leaves the cursor on the section (or empty when absent).
class ConfigurationReader {
public:
    class Error : public MessageError {
    public:
        using MessageError::MessageError;
    };

    using ColumnNames = std::array<std::string, 7>;

    static std::unique_ptr<Dictionary> readDictionary(XMLParser& reader,
                                                      const std::string& sectionTag,
                                                      const ColumnNames& columns,
                                                      const std::string& mask);

    // Check one column value against its mask letter and normalise numbers
    // in place; `word` names the column position in messages.
    static void checkKey(std::string& value, char letter, const std::string& word);
    static void checkAttribute(std::string& value, char letter, const std::string& word);

    static std::vector<BeamModelVersionEntry> readBeamModelVersionMap(XMLParser& reader);
    static std::unique_ptr<HUToDensityTable> readHUToDensityMap(XMLParser& reader);
    static std::vector<RoiDensitySetting> readROIDensityMap(XMLParser& reader);

    // Revisions a beam-model version entry may name.
    static const int MIN_REVISION = 0;
    static const int MAX_REVISION = 1024;
};
