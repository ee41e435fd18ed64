/*
 * Turns a set of session arguments into the text of a settings script and stores it as one file.
 * write() appends one element after another to a single string, through helpers that take that
 * string by reference, and hands it to ResultFile::write only when it is complete. A value that
 * cannot be expressed therefore throws before the target file is touched. Free text passes through
 * escapedText and floating-point numbers through formatting in the classic locale, so the script
 * looks the same whatever the locale of the process.
 */
#include "plancalc/frame/SessionArgumentsWriter.h"

#include <iomanip>
#include <locale>
#include <sstream>

#include "plancalc/frame/ResultFile.h"
#include "plancalc/frame/escapeXML.h"
#include "plancalc/frame/private/SettingsKeywords.h"

namespace {

// The five markup characters as references, so that names with & or <
// read back unchanged; tab and line breaks too, which attribute values
// would otherwise turn into blanks; controls that XML cannot hold become the
// replacement character. Other bytes are written as they are.
std::string escapedText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                // The cast matters where char is signed: the UTF-8 bytes of é, 0xC3 0xA9, would
                // otherwise be negative, fall below 128 and go to appendXMLCharacter. As unsigned
                // they are 195 and 169 and are copied.
                if (static_cast<unsigned char>(c) >= 128)
                    out += c;
                else
                    appendXMLCharacter(out, c);
        }
    }
    return out;
}

template <class T>
std::string general(T value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

// Six digits after the point and no exponent: 1.02 gives 1.020000, and 0.0000004 gives 0.000000.
std::string fixed6(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(6) << value;
    return out.str();
}

// Puts the value between the quotes unchanged, so free text must go through escapedText first; a
// raw quote in it would end the attribute early.
std::string attribute(const std::string& name, const std::string& value) {
    return name + "=\"" + value + "\"";
}

std::string mappingLine(const std::string& attributes) {
    return "\t\t<Mapping " + attributes + "/>\n";
}

}  // namespace

// Leaves out the line break, so that a value can follow on the same line. The map writers add the
// break themselves, and the indent before their closing tag.
std::string SessionArgumentsWriter::openTag(const std::string& key) {
    return "\t<" + key + ">";
}

std::string SessionArgumentsWriter::closeTag(const std::string& key) {
    return "</" + key + ">\n";
}

void SessionArgumentsWriter::writeValidationItem(std::string& out, const std::string& key,
                                                 ValidationLevel level) {
    // Every level but None and Warning acts as Error, and is written so.
    const char* word = level == ValidationLevel::None      ? "None"
                       : level == ValidationLevel::Warning ? "Warning"
                                                           : "Error";
    out += openTag(key) + word + closeTag(key);
}

// Writes a level even when it is None: the reader overrides only the keys a script gives, so an
// omitted one would keep the level of an earlier layer.
void SessionArgumentsWriter::writeValidationItems(std::string& out, const SessionArguments& a) {
    writeValidationItem(out, "ValidateStudyInstanceUID", a.validateStudyInstanceUID());
    writeValidationItem(out, "ValidatePlanStudyUID", a.validatePlanStudyUID());
    writeValidationItem(out, "ValidatePatientID", a.validatePatientID());
    writeValidationItem(out, "ValidatePatientName", a.validatePatientName());
    writeValidationItem(out, "ValidateImagesInStructureSet", a.validateImagesInStructureSet());
    writeValidationItem(out, "ValidateStructureSetPresent", a.validateStructureSetPresent());
    writeValidationItem(out, "ValidateStructureSetIntegrity", a.validateStructureSetIntegrity());
    writeValidationItem(out, "ValidateWedgeType", a.validateWedgeType());
    writeValidationItem(out, "ValidateMLCCompatibility", a.validateMLCCompatibility());
}

void SessionArgumentsWriter::writeBeamModelVersionMap(std::string& out, const SessionArguments& a) {
    if (a.beamModelVersionMap().empty())
        return;
    out += openTag("BeamModelVersionMap") + "\n";
    for (const BeamModelVersionEntry& entry : a.beamModelVersionMap())
        out += mappingLine(attribute("ModelID", escapedText(entry.ModelID)) + " " +
                           attribute("Revision", std::to_string(entry.Revision)));
    out += "\t" + closeTag("BeamModelVersionMap");
}

void SessionArgumentsWriter::writeGridSize(std::string& out, const SessionArguments& a) {
    const std::array<double, 3>& g = a.gridSize();
    out += openTag("GridSize") + general(g[0]) + ", " + general(g[1]) + ", " + general(g[2]) +
           closeTag("GridSize");
}

// Looks up the word for an enum value that the caller has cast to int, so one method serves enums
// of different types. A number without a name throws instead of being written as a number.
void SessionArgumentsWriter::writeKeywordValue(std::string& out, const std::string& key, int value,
                                               const std::map<int, std::string>& names) {
    const auto found = names.find(value);
    if (found == names.end())
        throw Error(
            "While writing session arguments: keyword-mapped value could not be associated.");
    out += openTag(key) + found->second + closeTag(key);
}

void SessionArgumentsWriter::writeHUToDensityMap(std::string& out, const SessionArguments& a) {
    const HUToDensityTable& table = a.huToDensityMapHolder();
    // Unlike the other two maps, this one may not be empty, so the check comes before anything is
    // appended.
    if (table.tableAsRead().empty())
        throw Error("While writing session arguments: HU-to-density calibration map was empty.");
    out += openTag("DensityType") + (table.isElectronDensity() ? "Electron" : "Mass") +
           closeTag("DensityType");
    out += openTag("HUToDensityMap") + "\n";
    // Rows keep the order of the table as it was read: a row of -1000 and 0.001 becomes HU="-1000"
    // Density="0.001".
    for (const auto& row : table.tableAsRead())
        out += mappingLine(attribute("HU", general(row.first)) + " " +
                           attribute("Density", general(row.second)));
    out += "\t" + closeTag("HUToDensityMap");
}

void SessionArgumentsWriter::writeROIDensityMap(std::string& out, const SessionArguments& a) {
    if (a.roiDensityMap().empty())
        return;
    out += openTag("ROIDensityMap") + "\n";
    // A negative density is written as the word erase, zero as a number: -1 gives erase and 0
    // gives 0.
    for (const RoiDensitySetting& entry : a.roiDensityMap())
        out += mappingLine(
            attribute("ROI", escapedText(entry.ROI)) + " " +
            attribute("Density", entry.Density < 0.0f ? "erase" : general(entry.Density)) + " " +
            attribute("Priority", entry.Priority ? "true" : "false"));
    out += "\t" + closeTag("ROIDensityMap");
}

void SessionArgumentsWriter::writeDensityRange(std::string& out, const std::string& key,
                                               const DensityOverrideRange& range) {
    out += openTag(key) + general(range.minimum) + ", " + general(range.maximum) + closeTag(key);
}

void SessionArgumentsWriter::write(const std::string& fileName, const SessionArguments& a) {
    if (fileName.empty())
        throw Error("While writing session arguments: called with empty script file name.");
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>\n";
    writeValidationItems(out, a);
    if (!a.machine().empty())
        out += openTag("Machine") + escapedText(a.machine()) + closeTag("Machine");
    writeBeamModelVersionMap(out, a);
    writeGridSize(out, a);
    writeKeywordValue(out, "MinimumUncertainty", static_cast<int>(a.minimumUncertainty().get()),
                      uncertaintyKeywordNames());
    writeKeywordValue(out, "Calibration", static_cast<int>(a.calibration().method()),
                      calibrationKeywordNames());
    writeHUToDensityMap(out, a);
    writeROIDensityMap(out, a);
    writeDensityRange(out, "SteelDensityRange", a.steelDensityRange());
    writeDensityRange(out, "TitaniumDensityRange", a.titaniumDensityRange());
    // Left out only at exactly 1.0. A value as close as 1.0000001 is still written, as 1.000000.
    if (a.siemensVirtualWedgeCorrection() != 1.0)
        out += openTag("SiemensVirtualWedgeCorrection") +
               fixed6(a.siemensVirtualWedgeCorrection()) +
               closeTag("SiemensVirtualWedgeCorrection");
    out += openTag("MinROIOccupancy") + fixed6(a.minROIOccupancy()) + closeTag("MinROIOccupancy");
    // A negative threshold leaves the element out; 0.0 is a value and is written as 0.000000.
    if (a.externalDensityThreshold() >= 0.0)
        out += openTag("ExternalDensityThreshold") + fixed6(a.externalDensityThreshold()) +
               closeTag("ExternalDensityThreshold");
    out += openTag("RemoveTreatmentTable") + (a.removeTreatmentTable() ? "true" : "false") +
           closeTag("RemoveTreatmentTable");
    out += openTag("AlwaysKeepTomotherapyTable") +
           (a.alwaysKeepTomotherapyTable() ? "true" : "false") +
           closeTag("AlwaysKeepTomotherapyTable");
    out += "</Settings>\n";
    // Only WRITTEN returns. CUT_SHORT leaves the switch for the throw below it, and NOT_A_FILE
    // alone carries its own code, so that a caller can tell it from the failures marked OTHER.
    switch (ResultFile::write(fileName, out)) {
        case ResultFile::Outcome::WRITTEN:
            return;
        case ResultFile::Outcome::NOT_CREATED:
            throw Error("While writing session arguments: could not open script file.");
        case ResultFile::Outcome::NOT_A_FILE:
            throw Error("While writing session arguments: script file '" + fileName +
                            "' is not a regular file; nothing was written to it.",
                        Error::Code::NOT_A_FILE);
        case ResultFile::Outcome::CUT_SHORT:
            break;
    }
    throw Error(
        "While writing session arguments: could not write script file completely; it was removed.");
}
