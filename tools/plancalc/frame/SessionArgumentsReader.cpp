/*
 * Turns configuration scripts into one SessionArguments and adds the files found in a data
 * directory. Each script is first read completely into a ScriptValues, where every value is paired
 * with a flag telling whether the script gave it. The first script creates the object with
 * defaults for whatever is absent; later ones replace only what they give, except for two lists
 * that grow. Scripts must therefore be read from the general to the specific. Helpers report bad
 * input by exceptions, which the two public functions turn into a single Error.
 */
#include "plancalc/frame/SessionArgumentsReader.h"

#include <map>
#include <stdexcept>
#include <vector>

#include "plancalc/frame/ClientLog.h"
#include "plancalc/frame/ConfigurationReader.h"
#include "plancalc/frame/FileLocator.h"
#include "plancalc/frame/XMLParser.h"
#include "plancalc/frame/private/SettingsKeywords.h"
#include "plancalc/frame/private/TextConversion.h"
#include "plancalc/frame/upperCased.h"

namespace {

using QuietError = SessionArgumentsReader::QuietError;

// Used when the script that creates the arguments has no Server value; a later script without one
// leaves the earlier server in place.
const char* const DEFAULT_SERVER = "127.0.0.1";
// Both grid limits are inclusive and apply to each of the three dimensions separately.
const double MIN_GRID_SIZE = 0.5;
const double MAX_GRID_SIZE = 10.0;
const float MIN_DENSITY_WINDOW = 4.0f;  // exclusive
const float MAX_DENSITY_WINDOW = 9.0f;
// The two densities are the fixed third member of the override ranges. A script can move the
// bounds of a range but not these values.
const float STEEL_DENSITY = 8.0f;
const float TITANIUM_DENSITY = 4.54f;

// The validation items, in the order in which they are set on a new SessionArguments.
struct ValidationItem {
    // The tag name in the script, paired with the setter that stores its level. The same table
    // drives both setting the levels and warning about ignored ones, so an item added here takes
    // part in both.
    const char* key;
    void (SessionArguments::*set)(ValidationLevel);
};
const ValidationItem VALIDATION_ITEMS[] = {
    {"ValidateStudyInstanceUID", &SessionArguments::setValidateStudyInstanceUID},
    {"ValidatePlanStudyUID", &SessionArguments::setValidatePlanStudyUID},
    {"ValidatePatientID", &SessionArguments::setValidatePatientID},
    {"ValidatePatientName", &SessionArguments::setValidatePatientName},
    {"ValidateImagesInStructureSet", &SessionArguments::setValidateImagesInStructureSet},
    {"ValidateStructureSetPresent", &SessionArguments::setValidateStructureSetPresent},
    {"ValidateStructureSetIntegrity", &SessionArguments::setValidateStructureSetIntegrity},
    {"ValidateWedgeType", &SessionArguments::setValidateWedgeType},
    {"ValidateMLCCompatibility", &SessionArguments::setValidateMLCCompatibility}};

template <class T>
struct Given {
    // Always usable once a helper has returned: it holds either the script's value or the
    // fallback. createArguments takes it regardless of the flag, while overrideArguments takes it
    // only when the flag is set.
    T value;
    bool given = false;
};

// The key serves only for the message. The out-of-range case leaves the switch and reaches the
// throw at the end, so every path either returns or throws.
double toGridDimension(const std::string& part, const std::string& key) {
    double value = 0.0;
    switch (parseDouble(part, value)) {
        case NumberParse::Ok:
            return value;
        case NumberParse::NoNumber:
            throw QuietError("One of the grid size parameters of tag <" + key +
                             "> was not convertible to a floating-point value");
        case NumberParse::OutOfRange:
            break;
    }
    throw QuietError("One of the grid size parameters  of tag <" + key +
                     "> was not within the range of representable values");
}

Given<std::array<double, 3>> getGridSize(XMLParser& parser, const std::string& key) {
    Given<std::array<double, 3>> result{{2.0, 2.0, 2.0}};
    const std::string text = parser.getTagValue(key);
    if (text.empty())
        return result;
    const std::string::size_type first = text.find(',');
    // Position 0 means that nothing stands before the comma, so ",2,2" is refused in the same way
    // as text without a comma.
    if (first == std::string::npos || first == 0)
        throw QuietError("Invalid Grid Size Argument");
    const double x = toGridDimension(text.substr(0, first), key);
    const std::string rest = text.substr(first + 1);
    const std::string::size_type second = rest.find(',');
    if (second == std::string::npos || second == 0)
        throw QuietError("Invalid Grid Size Argument");
    const double y = toGridDimension(rest.substr(0, second), key);
    // Takes everything after the second comma, so a further comma is not split off here but handed
    // to the number parser.
    const double z = toGridDimension(rest.substr(second + 1), key);
    // "Not inside" rather than "outside", so that a NaN is refused too.
    const auto inside = [](double v) { return v >= MIN_GRID_SIZE && v <= MAX_GRID_SIZE; };
    if (!inside(x))
        throw QuietError("Invalid Dose Grid x-Dimension");
    if (!inside(y))
        throw QuietError("Invalid Dose Grid y-Dimension");
    if (!inside(z))
        throw QuietError("Invalid Dose Grid z-Dimension");
    result.value = {x, y, z};
    result.given = true;
    return result;
}

// The first parse only sorts out text that is no number, to give it a readable message; the
// returned value comes from std::stof. Its out_of_range exception derives from std::exception, so
// readScript still catches it.
float toDensityBound(const std::string& part) {
    float value = 0.0f;
    if (parseFloat(part, value) == NumberParse::NoNumber)
        throw QuietError("One of the density ranges was not convertible to a floating-point value");
    // A bound outside the float range fails with the conversion's own error.
    return std::stof(part);
}

Given<DensityOverrideRange> getDensityRange(XMLParser& parser, const std::string& key) {
    // Any key other than the titanium one gets the steel defaults, so a third material would need
    // its own case here.
    const bool titanium = key == "TitaniumDensityRange";
    Given<DensityOverrideRange> result;
    result.value = titanium ? DensityOverrideRange{4.44f, 4.64f, TITANIUM_DENSITY}
                            : DensityOverrideRange{7.9f, 8.1f, STEEL_DENSITY};
    const std::string text = parser.getTagValue(key);
    if (text.empty())
        return result;
    const std::string::size_type comma = text.find(',');
    if (comma == std::string::npos || comma == 0)
        throw QuietError("Invalid Range Argument of Tag " + key);
    const float minimum = toDensityBound(text.substr(0, comma));
    const float maximum = toDensityBound(text.substr(comma + 1));
    // Both metals share this window. "7.8,8.2" passes, as 4.0 < 7.8 <= 8.2 <= 9.0. A minimum of
    // exactly 4.0 fails, a maximum of exactly 9.0 passes, and a NaN fails because every comparison
    // with it is false.
    if (!(MIN_DENSITY_WINDOW < minimum && minimum <= maximum && maximum <= MAX_DENSITY_WINDOW))
        throw QuietError("Invalid Range Value of Tag " + key);
    // Only the bounds are replaced, so "7.8,8.2" for steel keeps the density 8.0.
    result.value.minimum = minimum;
    result.value.maximum = maximum;
    result.given = true;
    return result;
}

// The unnamed pointer is never read. Its type selects between the two overloads, since functions
// cannot be overloaded on their return type alone.
Tavri::MCCalibrationMethod fromCode(int code, const Tavri::MCCalibrationMethod*) {
    return Tavri::MCCalibrationMethod(static_cast<Tavri::MCCalibrationMethod::Method>(code));
}

Tavri::UncertaintyContainer fromCode(int code, const Tavri::UncertaintyContainer*) {
    return Tavri::UncertaintyContainer(
        static_cast<Tavri::UncertaintyContainer::CalculationUncertainty>(code));
}

// Looks up the upper-cased tag value, so the table's keys have to be in upper case. An absent tag
// and a word not in the table are treated alike: both give the DEFAULT entry, marked as not given,
// which leaves the value of an earlier script in force. The word "default" itself is found in the
// table and does override an earlier value.
template <class Result>
Given<Result> getMapValue(XMLParser& parser, const std::string& key,
                          const std::map<std::string, int>& table) {
    const auto found = table.find(upperCasedAscii(parser.getTagValue(key)));
    const Result* type = nullptr;
    if (found == table.end())
        return {fromCode(table.at("DEFAULT"), type), false};
    return {fromCode(found->second, type), true};
}

// Checks only that the text converts to a double. Whether the number makes sense is left to
// SessionArguments::isValid, which tests the wedge factor and the occupancy.
Given<double> getNumber(XMLParser& parser, const std::string& key, double fallback) {
    const std::string text = parser.getTagValue(key);
    if (text.empty())
        return {fallback, false};
    double value = 0.0;
    switch (parseDouble(text, value)) {
        case NumberParse::Ok:
            return {value, true};
        case NumberParse::NoNumber:
            throw QuietError("Parameter for tag <" + key + "> was invalid: " + text);
        case NumberParse::OutOfRange:
            break;
    }
    throw QuietError("Parameter for tag <" + key + "> was out of range: " + text);
}

// Recognises YES, TRUE, NO and FALSE in any case. Every other text counts as not given and does
// not raise an error, so in a later script it changes nothing.
Given<bool> getBoolean(XMLParser& parser, const std::string& key, bool fallback) {
    const std::string word = upperCasedAscii(parser.getTagValue(key));
    if (word == "YES" || word == "TRUE")
        return {true, true};
    if (word == "NO" || word == "FALSE")
        return {false, true};
    return {fallback, false};
}

// An empty tag counts as absent, so a later script can replace a text but cannot clear it.
Given<std::string> getText(XMLParser& parser, const std::string& key, const std::string& fallback) {
    const std::string text = parser.getTagValue(key);
    if (text.empty())
        return {fallback, false};
    return {text, true};
}

// Only the words WARNING and NONE relax a check. A missing tag, an empty one or an unknown word
// gives the strict level Error.
ValidationLevel readValidationLevel(const std::string& key, XMLParser& parser) {
    if (!parser.selectTag(key))
        return ValidationLevel::Error;
    const std::string word = upperCasedAscii(parser.getValue());
    if (word == "WARNING")
        return ValidationLevel::Warning;
    if (word == "NONE")
        return ValidationLevel::None;
    return ValidationLevel::Error;
}

// Writes all items, including those the script lacks, so it would reset earlier levels to Error if
// it were run for a later script. readScript calls it only when it creates the arguments.
void setValidationItems(XMLParser& parser, SessionArguments& arguments) {
    for (const ValidationItem& item : VALIDATION_ITEMS)
        (arguments.*item.set)(readValidationLevel(item.key, parser));
}

// The angle brackets around the key are written as character references so that the log text
// contains no raw markup characters.
void issueValidationTagWarning(XMLParser& parser, const std::string& key,
                               const std::string& layerName) {
    if (parser.selectTag(key))
        logWarning(RECORD_SOURCE("SessionArgumentsReader::issueValidationTagWarning"),
                   "Validation Item &#60;", key, "&#62; was ignored in ", layerName, " Script");
}

void warnIgnoredValidationItems(XMLParser& parser, const std::string& layerName) {
    for (const ValidationItem& item : VALIDATION_ITEMS)
        issueValidationTagWarning(parser, item.key, layerName);
}

// Everything one script says, gathered before any setting is touched. The unique_ptr makes this
// struct movable but not copyable.
struct ScriptValues {
    Given<std::string> server;
    Given<bool> remoteInterface;
    Given<std::string> machine;
    // The lists and the table have no flag of their own: an empty list or a null huTable means
    // that the script gave nothing.
    std::vector<BeamModelVersionEntry> beamModelVersionMap;
    Given<std::array<double, 3>> gridSize;
    Given<Tavri::UncertaintyContainer> minimumUncertainty;
    Given<Tavri::MCCalibrationMethod> calibration;
    std::unique_ptr<HUToDensityTable> huTable;
    std::vector<RoiDensitySetting> roiDensityMap;
    Given<DensityOverrideRange> steel;
    Given<DensityOverrideRange> titanium;
    Given<double> siemens;
    Given<std::string> outputDirectory;
    Given<std::string> dvhDirectory;
    Given<double> minROIOccupancy;
    Given<double> externalDensityThreshold;
    Given<bool> removeTreatmentTable;
    Given<bool> alwaysKeepTomotherapyTable;
    Given<std::string> clientIdentifier;
};

// The layer decides which sections are allowed: 0 is the default script, 1 the case class script,
// and 2 the case script. The first bad value throws, and the values read so far are dropped with
// v.
ScriptValues readValues(XMLParser& parser, int layer) {
    ScriptValues v;
    v.server = getText(parser, "Server", DEFAULT_SERVER);
    v.remoteInterface = getBoolean(parser, "RemoteInterface", true);
    v.machine = getText(parser, "Machine", "");
    // Only scripts beyond layer 1 may give beam model versions. For the first two the section is
    // reported and the list stays empty.
    if (layer == 0 || layer == 1) {
        if (parser.selectTag("BeamModelVersionMap"))
            logWarning(RECORD_SOURCE("SessionArgumentsReader::readScript"),
                       "Section &#60;BeamModelVersionMap&#62; was ignored in ",
                       std::string(layer == 0 ? "Default Script" : "Case Clase Specific Script"));
    } else {
        v.beamModelVersionMap = ConfigurationReader::readBeamModelVersionMap(parser);
    }
    v.gridSize = getGridSize(parser, "GridSize");
    v.minimumUncertainty = getMapValue<Tavri::UncertaintyContainer>(parser, "MinimumUncertainty",
                                                                    uncertaintyKeywords());
    v.calibration =
        getMapValue<Tavri::MCCalibrationMethod>(parser, "Calibration", calibrationKeywords());
    if (parser.selectTag("HUToDensityMap"))
        v.huTable = ConfigurationReader::readHUToDensityMap(parser);
    v.roiDensityMap = ConfigurationReader::readROIDensityMap(parser);
    v.steel = getDensityRange(parser, "SteelDensityRange");
    v.titanium = getDensityRange(parser, "TitaniumDensityRange");
    v.siemens = getNumber(parser, "SiemensVirtualWedgeCorrection", 1.0);
    v.outputDirectory = getText(parser, "OutputDirectory", "");
    v.dvhDirectory = getText(parser, "DvhDirectory", "");
    v.minROIOccupancy = getNumber(parser, "MinROIOccupancy", 0.0);
    // The words that switch the threshold off are tested first, because getNumber would refuse
    // them as no number. They give -1.0 marked as given, so "off" in a later script does replace,
    // say, 0.1 from an earlier one; an absent tag also gives -1.0 but changes nothing later.
    const std::string threshold = upperCasedAscii(parser.getTagValue("ExternalDensityThreshold"));
    if (threshold == "NO" || threshold == "FALSE" || threshold == "OFF")
        v.externalDensityThreshold = {-1.0, true};
    else
        v.externalDensityThreshold = getNumber(parser, "ExternalDensityThreshold", -1.0);
    v.removeTreatmentTable = getBoolean(parser, "RemoveTreatmentTable", false);
    v.alwaysKeepTomotherapyTable = getBoolean(parser, "AlwaysKeepTomotherapyTable", true);
    // The credential belongs to the site's configuration: only the default
    // script, which lies in the configuration directory, may give it.
    if (layer == 0)
        v.clientIdentifier = getText(parser, "ClientIdentifier", "");
    return v;
}

// Builds the first set of arguments from values and fallbacks alike. The file names and the CT
// image list are passed empty, since they come from assignDataDirectoryFiles and not from a
// script.
std::unique_ptr<SessionArguments> createArguments(ScriptValues& v) {
    // Stands in when the script has no table, so that a later layer can still supply one. It must
    // outlive the constructor call, which takes the table by reference and copies it.
    const HUToDensityTable emptyTable;
    auto arguments = std::make_unique<SessionArguments>(
        v.server.value, v.remoteInterface.value, "", "", "", "", "", "", std::vector<std::string>(),
        "", v.machine.value, v.beamModelVersionMap, v.gridSize.value, v.minimumUncertainty.value,
        v.calibration.value, v.huTable ? *v.huTable : emptyTable, v.roiDensityMap, v.steel.value,
        v.titanium.value, v.siemens.value, v.outputDirectory.value, v.dvhDirectory.value,
        v.minROIOccupancy.value, v.externalDensityThreshold.value, v.removeTreatmentTable.value,
        v.alwaysKeepTomotherapyTable.value);
    // Empty unless this script was read as layer 0.
    arguments->setClientIdentifier(v.clientIdentifier.value);
    return arguments;
}

// Builds a separate vector, so the setter never receives a reference to the list it is about to
// overwrite. Earlier entries come first and duplicates are kept: {A} and {A, B} give {A, A, B}.
template <class T>
std::vector<T> appended(const std::vector<T>& existing, const std::vector<T>& more) {
    std::vector<T> result(existing);
    result.insert(result.end(), more.begin(), more.end());
    return result;
}

// Applies only what the script gave; testing the flag keeps a fallback from overwriting an earlier
// script's value. For example, a case script without GridSize holds 2.0 in its values, yet a grid
// of 3.0 from the default script survives.
void overrideArguments(const ScriptValues& v, int layer, SessionArguments& a) {
    if (v.server.given)
        a.setServer(v.server.value);
    if (v.remoteInterface.given)
        a.setRemoteInterface(v.remoteInterface.value);
    if (v.machine.given)
        a.setMachine(v.machine.value);
    // The layer test agrees with readValues, which leaves this list empty for layers 0 and 1.
    if (layer != 0 && layer != 1 && !v.beamModelVersionMap.empty())
        a.setBeamModelVersionMap(appended(a.beamModelVersionMap(), v.beamModelVersionMap));
    if (v.gridSize.given)
        a.setGridSize(v.gridSize.value);
    if (v.minimumUncertainty.given)
        a.setMinimumUncertainty(v.minimumUncertainty.value);
    if (v.calibration.given)
        a.setCalibration(v.calibration.value);
    // A table is replaced as a whole, unlike the density overrides below, which are added to the
    // earlier ones.
    if (v.huTable)
        a.setHUToDensityMap(*v.huTable);
    if (!v.roiDensityMap.empty())
        a.setROIDensityMap(appended(a.roiDensityMap(), v.roiDensityMap));
    if (v.steel.given)
        a.setSteelDensityRange(v.steel.value);
    if (v.titanium.given)
        a.setTitaniumDensityRange(v.titanium.value);
    if (v.siemens.given)
        a.setSiemensVirtualWedgeCorrection(v.siemens.value);
    if (v.outputDirectory.given)
        a.setOutputDirectory(v.outputDirectory.value);
    if (v.dvhDirectory.given)
        a.setDvhDirectory(v.dvhDirectory.value);
    if (v.minROIOccupancy.given)
        a.setMinROIOccupancy(v.minROIOccupancy.value);
    if (v.externalDensityThreshold.given)
        a.setExternalDensityThreshold(v.externalDensityThreshold.value);
    if (v.removeTreatmentTable.given)
        a.setRemoveTreatmentTable(v.removeTreatmentTable.value);
    if (v.alwaysKeepTomotherapyTable.given)
        a.setAlwaysKeepTomotherapyTable(v.alwaysKeepTomotherapyTable.value);
    // Can only be true for layer 0, as readValues does not read the tag for any other.
    if (v.clientIdentifier.given)
        a.setClientIdentifier(v.clientIdentifier.value);
}

struct DataDirectoryFiles {
    // An empty name means that no such file was found.
    std::string rtPlan, ckPlan, ckPlanDetails, ckReports, tomoPlan, rtStructureSet, registration;
    std::vector<std::string> ctImages;
};

// Gathers all names before the arguments are touched, so an exception from the locator leaves them
// unchanged.
DataDirectoryFiles collectDataDirectoryFiles(const std::string& dataDirectory) {
    const FileLocator locator(dataDirectory);
    DataDirectoryFiles files;
    files.rtPlan = locator.getRTPlanFile();
    files.ckPlan = locator.getCyberKnifePlanFile();
    files.ckPlanDetails = locator.getCyberKnifePlanDetailFile();
    files.ckReports = locator.getCyberKnifeReportsFile();
    files.tomoPlan = locator.getTomoPlanFile();
    files.rtStructureSet = locator.getRTStructureSetFile();
    files.ctImages = locator.getCTImageFiles();
    files.registration = locator.getRegistrationFile();
    return files;
}

}  // namespace

// Building an Error already writes the log record. Construct one only where it is really going to
// be thrown, or the log shows a failure that did not happen.
SessionArgumentsReader::Error::Error(const std::string& message) : MessageError(message) {
    logErrorRecord(message, __LINE__, __FILE__, "SessionArgumentsReader::Error::Error");
}

// Whether the script creates or overrides depends on the pointer being null, not on the layer
// number. If reading fails, a null pointer stays null, and existing arguments keep their values
// because readValues finishes before the first setter runs.
void SessionArgumentsReader::readScript(const std::string& scriptFile,
                                        std::unique_ptr<SessionArguments>& arguments, int layer) {
    std::unique_ptr<XMLParser> parser;
    try {
        parser = std::make_unique<XMLParser>(scriptFile);
    } catch (const XMLParser::Error& e) {
        // Handled apart from the errors below: the parser's message is passed on as it is, without
        // the script name being appended.
        throw Error(e.what());
    }
    bool failed = false;
    std::string failure;
    try {
        ScriptValues values = readValues(*parser, layer);
        if (!arguments) {
            std::unique_ptr<SessionArguments> created = createArguments(values);
            // The levels are set before ownership moves to the caller, so the caller never sees
            // arguments whose validation items are still to be read.
            setValidationItems(*parser, *created);
            arguments = std::move(created);
        } else {
            overrideArguments(values, layer, *arguments);
            // Validation items count only in the script that created the arguments, so later
            // scripts get a warning for each one they contain.
            if (layer == 1)
                warnIgnoredValidationItems(*parser, "Case Class Specific");
            else if (layer == 2)
                warnIgnoredValidationItems(*parser, "Case Specific");
        }
    } catch (const std::exception& e) {
        failed = true;
        // The text is copied because the exception object ends with the handler, while the Error
        // is built after it.
        failure = e.what();
    }
    if (failed)
        throw Error(failure + " in " + scriptFile);
    logNotification(RECORD_SOURCE("SessionArgumentsReader::readScript"),
                    "Read configuration script file ", scriptFile);
}

// Call this once the arguments exist. It overwrites all file names, also with empty ones, so
// nothing remains from an earlier directory.
void SessionArgumentsReader::assignDataDirectoryFiles(const std::string& dataDirectory,
                                                      SessionArguments& arguments) {
    std::string failure;
    try {
        const DataDirectoryFiles files = collectDataDirectoryFiles(dataDirectory);
        arguments.setRTPlanFile(files.rtPlan);
        arguments.setCKPlanFile(files.ckPlan);
        arguments.setCKPlanDetailsFile(files.ckPlanDetails);
        arguments.setCKReportsFile(files.ckReports);
        arguments.setTomoPlanFile(files.tomoPlan);
        arguments.setRTStructureSetFile(files.rtStructureSet);
        arguments.setCTImageFiles(files.ctImages);
        arguments.setRegistrationFile(files.registration);
        // The two conflict checks come after the setters, so the arguments already hold the new
        // names when one of them throws. The caller should not go on with them after an Error.
        if (!files.ckPlan.empty() && !files.ckPlanDetails.empty())
            throw QuietError("Data directory contains both file " + files.ckPlan + " and " +
                             files.ckPlanDetails +
                             ". Could not resolve unique CyberKnife data version.\n");
        // A directory may contain a TomoTherapy plan or a linac plan, but not both, since nothing
        // here could decide which one to calculate.
        if (!files.tomoPlan.empty() && !files.rtPlan.empty())
            throw QuietError("Data directory contains both TomoTherapy plan file " +
                             files.tomoPlan + " and linac plan file " + files.rtPlan +
                             ". Could not resolve unique DICOM plan type.\n");
        // Success leaves here, so the throw after the handler is reached only with a failure text
        // set.
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    throw Error(failure);
}
