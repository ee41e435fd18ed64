/*
 * Feeds settings scripts to the reader layer by layer and checks the merged arguments, the error
 * texts and the log records. Each call reads one script over the same owning pointer, so a later
 * layer starts from what the earlier ones left, and a failing layer must leave that state as it
 * was. A table of cases drives the main test, which writes every layer to a temporary file, reads
 * them in order and then runs the case's own check. The separate tests below cover the keyword
 * spellings, failures with an empty holder, and the escaping and secrecy of the log.
 */
#include "plancalc/frame/SessionArgumentsReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/LogCapture.h"
#include "tests/support/SettingsScripts.h"
#include "tests/support/TempDir.h"

namespace {

using Check = std::function<void(const SessionArguments&)>;

struct Layer {
    // 0 is the default script, 1 the case class script and 2 the case script, as the expected
    // warnings call them. Layers are read in the order listed and 1 may be left out.
    int layer;
    std::string body;  // inside <Settings>
};

// Table entries are filled by position: name, layers, error, check, records, checkRecords. An
// entry that stops after the check leaves the log unchecked.
struct ScriptCase {
    const char* name;
    std::vector<Layer> layers;
    // Message of the failing (last) layer without " in " + path; empty when
    // all layers read.
    std::string error;
    // May be empty, as in cases whose default layer fails and so leaves no arguments to look at.
    Check check;
    // Warning and Error records expected in the log; not checked when empty
    // and `checkRecords` is false.
    std::vector<std::string> records = {};
    // This flag alone turns the comparison on. Set together with an empty list, it demands that no
    // warning or error was logged.
    bool checkRecords = false;
};

// Lets GoogleTest print a failing case by its name.
std::ostream& operator<<(std::ostream& out, const ScriptCase& c) {
    return out << c.name;
}

// Keeps the commas inside parentheses. A braced list written directly in EXPECT_EQ would be split
// into extra macro arguments.
const std::array<double, 3> grid(double x, double y, double z) {
    return {x, y, z};
}

class SettingsScriptTest : public ::testing::TestWithParam<ScriptCase> {};

// Only the last layer of a case may fail. An exception from an earlier layer, or from a case
// without an expected error, is not caught here and fails the test.
TEST_P(SettingsScriptTest, LayersOverrideOnlyWhatTheyGive) {
    const ScriptCase& c = GetParam();
    TempDir dir;
    LogCapture log;
    std::unique_ptr<SessionArguments> arguments;
    std::string lastPath;
    for (std::size_t i = 0; i < c.layers.size(); ++i) {
        const std::string& body = c.layers[i].body;
        // A body that starts with an XML declaration is a whole script and is written as it
        // stands; anything else is wrapped by settingsScript(). Each layer gets its own file name,
        // so an error text shows which layer it came from.
        lastPath = dir.write("layer" + std::to_string(i) + ".xml",
                             body.rfind("<?xml", 0) == 0 ? body : settingsScript(body));
        const bool last = i + 1 == c.layers.size();
        if (!last || c.error.empty()) {
            SessionArgumentsReader::readScript(lastPath, arguments, c.layers[i].layer);
            continue;
        }
        // Remembers which object was held, or null when the failing layer is the first, to compare
        // after the exception.
        const SessionArguments* before = arguments.get();
        try {
            SessionArgumentsReader::readScript(lastPath, arguments, c.layers[i].layer);
            FAIL() << "no error";
        } catch (const SessionArgumentsReader::Error& e) {
            // The text is compared in full, path included. One case expects just "stof": 1e50 is
            // beyond the range of float, and the message of the exception from std::stof is passed
            // on, so that expectation depends on the standard library.
            EXPECT_EQ(std::string(e.what()), c.error + " in " + lastPath);
        }
        // A failed read must not replace the object. That its contents are unchanged is left to
        // the case's check: in OccupancyInvalidInCaseScript the failing script also names the
        // server "second", yet "first" must remain.
        EXPECT_EQ(arguments.get(), before);
    }
    if (c.check) {
        // Fatal, because the next line dereferences the pointer.
        ASSERT_TRUE(arguments);
        c.check(*arguments);
    }
    if (c.checkRecords) {
        std::vector<std::string> records;
        // Notifications, such as the one naming each script that was read, are left out, so a case
        // lists only its warnings and errors.
        for (const std::string& r : log.records())
            if (r.rfind("\t<Notification>", 0) != 0)
                records.push_back(r);
        EXPECT_EQ(records, c.records);
    }
}

// The grid cases fix these rules: each axis accepts 0.5 to 10 with both ends included, so 0.4 and
// 10.01 are refused. NaN is refused too, although both x < 0.5 and x > 10 are false for it, so a
// range check built from those two comparisons alone would let it through. Three values are needed
// and a fourth is ignored: "2, 2, 2, 7" gives 2, 2, 2. An empty element keeps the earlier layer's
// grid, while an empty value between commas is an error.
const ScriptCase cases[] = {
    {"NothingSetGivesDefaults",
     {{0, ""}},
     "",
     [](const SessionArguments& a) {
         EXPECT_EQ(a.server(), "127.0.0.1");
         EXPECT_TRUE(a.remoteInterface());
         EXPECT_EQ(a.gridSize(), grid(2, 2, 2));
         EXPECT_EQ(a.minimumUncertainty().get(), Tavri::UncertaintyContainer::EXTRA_FINE);
         EXPECT_EQ(a.calibration().method(), Tavri::MCCalibrationMethod::DOSE_TO_MEDIUM);
         // The float suffix matters in these exact comparisons: the double 7.9 is not equal to the
         // float nearest to it.
         EXPECT_EQ(a.steelDensityRange().minimum, 7.9f);
         EXPECT_EQ(a.steelDensityRange().maximum, 8.1f);
         EXPECT_EQ(a.steelDensityRange().assignedDensity, 8.0f);
         EXPECT_EQ(a.titaniumDensityRange().minimum, 4.44f);
         EXPECT_EQ(a.titaniumDensityRange().maximum, 4.64f);
         EXPECT_EQ(a.titaniumDensityRange().assignedDensity, 4.54f);
         EXPECT_EQ(a.siemensVirtualWedgeCorrection(), 1.0);
         EXPECT_EQ(a.minROIOccupancy(), 0.0);
         // A value of -1 means that the threshold is switched off; the words "no", "False" and
         // "Off" give the same value in later cases.
         EXPECT_EQ(a.externalDensityThreshold(), -1.0);
         EXPECT_FALSE(a.removeTreatmentTable());
         EXPECT_TRUE(a.alwaysKeepTomotherapyTable());
         EXPECT_TRUE(a.huToDensityMap().empty());
         EXPECT_TRUE(a.machine().empty());
         EXPECT_TRUE(a.beamModelVersionMap().empty());
         EXPECT_TRUE(a.roiDensityMap().empty());
         EXPECT_TRUE(a.outputDirectory().empty());
         EXPECT_TRUE(a.dvhDirectory().empty());
         EXPECT_TRUE(a.clientIdentifier().empty());
         for (ValidationLevel v :
              {a.validateStudyInstanceUID(), a.validatePlanStudyUID(), a.validatePatientID(),
               a.validatePatientName(), a.validateImagesInStructureSet(),
               a.validateStructureSetPresent(), a.validateStructureSetIntegrity(),
               a.validateMLCCompatibility(), a.validateWedgeType()})
             EXPECT_EQ(v, ValidationLevel::Error);
     },
     {},
     true},
    {"EveryKeySetInDefaultScript",
     {{0, fullDefaultScript()}},
     "",
     [](const SessionArguments& a) {
         // These values come from fullDefaultScript() and must change with it. Where they differ
         // from the defaults above, such as FINE against EXTRA_FINE, they prove that the key was
         // really read.
         EXPECT_EQ(a.server(), "calc.example");
         EXPECT_FALSE(a.remoteInterface());
         EXPECT_EQ(a.clientIdentifier(), "site-credential");
         EXPECT_EQ(a.machine(), "Linac & Co");
         EXPECT_EQ(a.gridSize(), grid(2.5, 3, 4));
         EXPECT_EQ(a.minimumUncertainty().get(), Tavri::UncertaintyContainer::FINE);
         EXPECT_EQ(a.calibration().method(), Tavri::MCCalibrationMethod::DOSE_TO_WATER);
         ASSERT_EQ(a.huToDensityMap().size(), 2u);
         EXPECT_TRUE(a.huToDensityMapHolder().isElectronDensity());
         // The table is given in electron density but kept as mass density. 2.5 lies on the linear
         // branch above 1, so it becomes (2.5 - 0.15) / 0.85, about 2.76; the comparison allows
         // for float rounding.
         EXPECT_FLOAT_EQ(a.huToDensityMap()[1].second, (2.5f - 0.15f) / 0.85f);
         ASSERT_EQ(a.roiDensityMap().size(), 2u);
         EXPECT_EQ(a.roiDensityMap()[1].ROI, "Lung");
         EXPECT_EQ(a.steelDensityRange().minimum, 7.5f);
         EXPECT_EQ(a.titaniumDensityRange().maximum, 4.7f);
         EXPECT_EQ(a.siemensVirtualWedgeCorrection(), 1.05);
         EXPECT_EQ(a.outputDirectory(), "/out");
         EXPECT_EQ(a.dvhDirectory(), "dvh");
         EXPECT_EQ(a.minROIOccupancy(), 0.25);
         EXPECT_EQ(a.externalDensityThreshold(), 0.3);
         EXPECT_TRUE(a.removeTreatmentTable());
         EXPECT_FALSE(a.alwaysKeepTomotherapyTable());
         EXPECT_EQ(a.validateStudyInstanceUID(), ValidationLevel::None);
         EXPECT_EQ(a.validatePatientID(), ValidationLevel::Warning);
         EXPECT_EQ(a.validateWedgeType(), ValidationLevel::Warning);
         EXPECT_EQ(a.validatePatientName(), ValidationLevel::Error);
     }},
    {"GridSizeWithBlanksAndExtraValues",
     {{0, "<GridSize> 2.5, 2.5 ,3</GridSize>"}, {2, "<GridSize>2, 2, 2, 7</GridSize>"}},
     "",
     [](const SessionArguments& a) { EXPECT_EQ(a.gridSize(), grid(2, 2, 2)); }},
    {"GridSizeBoundsAreValid",
     {{0, "<GridSize>0.5, 10, 10</GridSize>"}},
     "",
     [](const SessionArguments& a) { EXPECT_EQ(a.gridSize(), grid(0.5, 10, 10)); }},
    {"EmptyGridSizeKeepsEarlierLayer",
     {{0, "<GridSize>3,3,3</GridSize>"}, {2, "<GridSize></GridSize>"}},
     "",
     [](const SessionArguments& a) { EXPECT_EQ(a.gridSize(), grid(3, 3, 3)); }},
    {"GridSizeTwoValues", {{0, "<GridSize>2,2</GridSize>"}}, "Invalid Grid Size Argument", {}},
    {"GridSizeLeadingComma", {{0, "<GridSize>,2,2</GridSize>"}}, "Invalid Grid Size Argument", {}},
    {"GridSizeEmptyMiddle", {{0, "<GridSize>2,,2</GridSize>"}}, "Invalid Grid Size Argument", {}},
    {"GridSizeXTooSmall",
     {{0, "<GridSize>0.4, 2, 2</GridSize>"}},
     "Invalid Dose Grid x-Dimension",
     {}},
    {"GridSizeYTooLarge",
     {{0, "<GridSize>2, 10.01, 2</GridSize>"}},
     "Invalid Dose Grid y-Dimension",
     {}},
    {"GridSizeNaNRefused",
     {{0, "<GridSize>nan, 2, 2</GridSize>"}},
     "Invalid Dose Grid x-Dimension",
     {}},
    {"GridSizeNotANumber",
     {{0, "<GridSize>2, two, 2</GridSize>"}},
     "One of the grid size parameters of tag <GridSize> was not convertible to a floating-point "
     "value",
     {}},
    {"GridSizeOutOfRange",
     {{0, "<GridSize>2, 2, 1e999</GridSize>"}},
     "One of the grid size parameters  of tag <GridSize> was not within the range of "
     "representable values",
     {}},
    {"CalibrationKeywordAnyCase",
     {{0, "<Calibration>dosetowater</Calibration>"}},
     "",
     [](const SessionArguments& a) {
         EXPECT_EQ(a.calibration().method(), Tavri::MCCalibrationMethod::DOSE_TO_WATER);
     }},
    {"UnknownCalibrationInDefaultIsDefaultEntry",
     {{0, "<Calibration>WATER</Calibration>"}},
     "",
     [](const SessionArguments& a) {
         // In the default script an unknown word gives the default method. The empty record list
         // with the flag set shows that this happens without a warning.
         EXPECT_EQ(a.calibration().method(), Tavri::MCCalibrationMethod::DOSE_TO_MEDIUM);
     },
     {},
     true},
    {"UnknownCalibrationLaterKeepsEarlier",
     {{0, "<Calibration>CopyDensity</Calibration>"},
      {1, "<Calibration>WATER</Calibration>"},
      {2, "<Calibration> DOSETOWATER</Calibration>"}},
     "",
     [](const SessionArguments& a) {
         // In later layers an unknown word changes nothing. The leading blank makes " DOSETOWATER"
         // unknown as well, because keywords are matched without trimming, so the method from
         // layer 0 survives both scripts.
         EXPECT_EQ(a.calibration().method(), Tavri::MCCalibrationMethod::COPY_DENSITY);
     }},
    {"UncertaintyKeywords",
     {{0, "<MinimumUncertainty>ultimate</MinimumUncertainty>"},
      {1, "<MinimumUncertainty>EXTRA_FINE</MinimumUncertainty>"}},
     "",
     [](const SessionArguments& a) {
         // The two-word keywords are spelled with a blank, as in "Extra Fine". The form with an
         // underscore is not recognised, so the value from layer 0 stays.
         EXPECT_EQ(a.minimumUncertainty().get(), Tavri::UncertaintyContainer::ULTIMATE);
     }},
    {"UncertaintyWithBlank",
     {{0, "<MinimumUncertainty>Extra Fast</MinimumUncertainty>"},
      {2, "<MinimumUncertainty>commissioning</MinimumUncertainty>"}},
     "",
     [](const SessionArguments& a) {
         // Layer 2 follows directly on layer 0 here, and its lower-case word replaces the earlier
         // value.
         EXPECT_EQ(a.minimumUncertainty().get(), Tavri::UncertaintyContainer::COMMISSIONING);
     }},
    {"SteelWindowKeepsAssignedDensity",
     {{0,
       "<SteelDensityRange>7.5, 8.5</SteelDensityRange>"
       "<TitaniumDensityRange>4.5,4.6</TitaniumDensityRange>"}},
     "",
     [](const SessionArguments& a) {
         // A script gives only the two ends of the window. The density assigned inside it is not
         // recomputed: 7.5 to 8.5 still assigns 8.0, the default. The next cases set the limits:
         // an upper end of 9 is accepted, while a lower end of 4, a reversed pair such as 5 and
         // 4.5, or a single number is refused.
         EXPECT_EQ(a.steelDensityRange().minimum, 7.5f);
         EXPECT_EQ(a.steelDensityRange().maximum, 8.5f);
         EXPECT_EQ(a.steelDensityRange().assignedDensity, 8.0f);
         EXPECT_EQ(a.titaniumDensityRange().assignedDensity, 4.54f);
         // The order is part of what is checked: steel comes first and titanium second.
         const auto ranges = a.densityOverrideRanges();
         ASSERT_EQ(ranges.size(), 2u);
         EXPECT_EQ(ranges[0].assignedDensity, 8.0f);
         EXPECT_EQ(ranges[1].assignedDensity, 4.54f);
     }},
    {"SteelWindowUpperBoundValid",
     {{0, "<SteelDensityRange>8.5, 9</SteelDensityRange>"}},
     "",
     [](const SessionArguments& a) { EXPECT_EQ(a.steelDensityRange().maximum, 9.0f); }},
    {"SteelWindowAtFour",
     {{0, "<SteelDensityRange>4, 5</SteelDensityRange>"}},
     "Invalid Range Value of Tag SteelDensityRange",
     {}},
    {"SteelWindowReversed",
     {{0, "<SteelDensityRange>5, 4.5</SteelDensityRange>"}},
     "Invalid Range Value of Tag SteelDensityRange",
     {}},
    {"TitaniumSingleNumber",
     {{0, "<TitaniumDensityRange>8</TitaniumDensityRange>"}},
     "Invalid Range Argument of Tag TitaniumDensityRange",
     {}},
    {"DensityWindowNotANumber",
     {{0, "<SteelDensityRange>x, 8</SteelDensityRange>"}},
     "One of the density ranges was not convertible to a floating-point value",
     {}},
    {"DensityWindowOutOfFloatRange",
     {{0, "<SteelDensityRange>1e50, 8</SteelDensityRange>"}},
     "stof",
     {}},
    {"ThresholdOffInCaseScript",
     {{0, "<ExternalDensityThreshold>0.3</ExternalDensityThreshold>"},
      {2, "<ExternalDensityThreshold>Off</ExternalDensityThreshold>"}},
     "",
     [](const SessionArguments& a) { EXPECT_EQ(a.externalDensityThreshold(), -1.0); }},
    {"EmptyThresholdKeepsEarlier",
     {{0, "<ExternalDensityThreshold>0.3</ExternalDensityThreshold>"},
      {2, "<ExternalDensityThreshold/>"}},
     "",
     [](const SessionArguments& a) { EXPECT_EQ(a.externalDensityThreshold(), 0.3); }},
    {"ThresholdInvalid",
     {{0, "<ExternalDensityThreshold>abc</ExternalDensityThreshold>"}},
     "Parameter for tag <ExternalDensityThreshold> was invalid: abc",
     {}},
    {"SiemensFactorOutOfRange",
     {{0, "<SiemensVirtualWedgeCorrection>1e999</SiemensVirtualWedgeCorrection>"}},
     "Parameter for tag <SiemensVirtualWedgeCorrection> was out of range: 1e999",
     {}},
    {"OccupancyInvalidInCaseScript",
     {{0, "<Server>first</Server>"},
      {2, "<Server>second</Server><MinROIOccupancy>x</MinROIOccupancy>"}},
     "Parameter for tag <MinROIOccupancy> was invalid: x",
     [](const SessionArguments& a) { EXPECT_EQ(a.server(), "first"); }},
    {"RemoteInterfaceNeedsAWord",
     {{0, "<RemoteInterface>1</RemoteInterface>"}},
     "",
     [](const SessionArguments& a) { EXPECT_TRUE(a.remoteInterface()); }},
    {"BooleanWordsOverride",
     {{0, "<RemoteInterface>No</RemoteInterface><RemoveTreatmentTable>TRUE</RemoveTreatmentTable>"},
      {1,
       "<RemoteInterface>yes</RemoteInterface><AlwaysKeepTomotherapyTable>no</"
       "AlwaysKeepTomotherapyTable>"},
      {2, "<RemoveTreatmentTable>maybe</RemoveTreatmentTable>"}},
     "",
     [](const SessionArguments& a) {
         // Layer 1 turns the interface back on after layer 0 turned it off.
         EXPECT_TRUE(a.remoteInterface());
         // "maybe" is not a boolean word, so the TRUE from layer 0 is kept instead of falling back
         // to the default.
         EXPECT_TRUE(a.removeTreatmentTable());
         EXPECT_FALSE(a.alwaysKeepTomotherapyTable());
     }},
    {"ValidationLevelsFromDefaultOnly",
     {{0,
       "<ValidatePatientID>Warning</ValidatePatientID><ValidatePatientName>ERROR</"
       "ValidatePatientName>"
       "<ValidateMLCCompatibility>off</ValidateMLCCompatibility><ValidateWedgeType>NONE</"
       "ValidateWedgeType>"},
      {1, "<ValidatePatientName>None</ValidatePatientName>"},
      {2, "<ValidatePatientID>None</ValidatePatientID>"}},
     "",
     [](const SessionArguments& a) {
         // Validation levels are taken from layer 0 only. The None given for this item in layer 2,
         // and the one for the patient name in layer 1, are ignored, and each leaves a warning
         // that names its script.
         EXPECT_EQ(a.validatePatientID(), ValidationLevel::Warning);
         EXPECT_EQ(a.validatePatientName(), ValidationLevel::Error);
         // "off" is not a level name, so this item stays at its default, while "NONE" below is
         // accepted in any case.
         EXPECT_EQ(a.validateMLCCompatibility(), ValidationLevel::Error);
         EXPECT_EQ(a.validateWedgeType(), ValidationLevel::None);
     },
     {"\t<Warning>Validation Item &#60;ValidatePatientName&#62; was ignored in Case Class "
      "Specific Script</Warning>",
      "\t<Warning>Validation Item &#60;ValidatePatientID&#62; was ignored in Case Specific "
      "Script</Warning>"},
     true},
    {"VersionMapOnlyFromCaseScript",
     {{0, "<BeamModelVersionMap><Mapping ModelID=\"A\" Revision=\"1\"/></BeamModelVersionMap>"},
      {1, "<BeamModelVersionMap><Mapping ModelID=\"B\" Revision=\"2\"/></BeamModelVersionMap>"},
      {2,
       "<BeamModelVersionMap><Mapping ModelID=\"C\" Revision=\"3\"/>"
       "<Mapping ModelID=\"D\" Revision=\"0\"/></BeamModelVersionMap>"}},
     "",
     [](const SessionArguments& a) {
         // Only layer 2 may supply this map, so A and B are dropped with a warning each and the
         // two entries from the case script remain. Revision 0 is valid; the next case shows that
         // 1025 is refused.
         ASSERT_EQ(a.beamModelVersionMap().size(), 2u);
         EXPECT_EQ(a.beamModelVersionMap()[0].ModelID, "C");
         EXPECT_EQ(a.beamModelVersionMap()[1].Revision, 0);
     },
     {"\t<Warning>Section &#60;BeamModelVersionMap&#62; was ignored in Default Script</Warning>",
      "\t<Warning>Section &#60;BeamModelVersionMap&#62; was ignored in Case Clase Specific "
      "Script</Warning>"},
     true},
    {"BadVersionMapInCaseScript",
     {{0, ""},
      {2, "<BeamModelVersionMap><Mapping ModelID=\"C\" Revision=\"1025\"/></BeamModelVersionMap>"}},
     "BeamModelVersion map contained invalid revision number",
     [](const SessionArguments& a) { EXPECT_TRUE(a.beamModelVersionMap().empty()); }},
    {"RoiListsAreExtended",
     {{0,
       "<ROIDensityMap><M ROI=\"A\" Density=\"1\"/><M ROI=\"B\" "
       "Density=\"erase\"/></ROIDensityMap>"},
      {1, "<ROIDensityMap/>"},
      {2, "<ROIDensityMap><M ROI=\"C\" Density=\"2\" Priority=\"true\"/></ROIDensityMap>"}},
     "",
     [](const SessionArguments& a) {
         // Unlike the other settings, these lists grow from layer to layer, in reading order. The
         // empty map in layer 1 neither adds nor clears anything, and the entry for B stays in the
         // list although its density is "erase".
         ASSERT_EQ(a.roiDensityMap().size(), 3u);
         EXPECT_EQ(a.roiDensityMap()[0].ROI, "A");
         EXPECT_EQ(a.roiDensityMap()[1].ROI, "B");
         EXPECT_EQ(a.roiDensityMap()[2].ROI, "C");
     }},
    {"HUTableReplacedWhole",
     {{0,
       "<HUToDensityMap><M HU=\"-1000\" Density=\"0\"/><M HU=\"0\" Density=\"1\"/>"
       "<M HU=\"1000\" Density=\"1.5\"/></HUToDensityMap>"},
      {2,
       "<DensityType>Mass</DensityType><HUToDensityMap><M HU=\"-500\" Density=\"0.5\"/>"
       "<M HU=\"500\" Density=\"1.5\"/></HUToDensityMap>"}},
     "",
     [](const SessionArguments& a) {
         // The calibration table is never merged: the three points of layer 0 give way to the two
         // of layer 2. A merge would mix points from two different curves. A table with a single
         // point is refused, as the next case shows.
         ASSERT_EQ(a.huToDensityMap().size(), 2u);
         EXPECT_EQ(a.huToDensityMap()[0].first, -500.f);
     }},
    {"BadHUTable",
     {{0, "<HUToDensityMap><M HU=\"0\" Density=\"1\"/></HUToDensityMap>"}},
     "Length of CT calibration table too short",
     {}},
    {"FirstServerElementCounts",
     {{0, "<Server>first</Server><Group><Server>second</Server></Group>"},
      {2, "<Server></Server>"}},
     "",
     [](const SessionArguments& a) { EXPECT_EQ(a.server(), "first"); }},
    {"TextsAreNotTrimmed",
     {{0, "<Machine> M1 </Machine><OutputDirectory>o</OutputDirectory>"},
      {2, "<Machine>M2</Machine><DvhDirectory>d</DvhDirectory>"}},
     "",
     [](const SessionArguments& a) {
         // Each layer changes only the keys it names: the machine is replaced by layer 2, the
         // output directory is still that of layer 0, and the DVH directory is added by layer 2.
         EXPECT_EQ(a.machine(), "M2");
         EXPECT_EQ(a.outputDirectory(), "o");
         EXPECT_EQ(a.dvhDirectory(), "d");
     }},
    {"ClientIdentifierOnlyFromDefaultScript",
     {{0, "<ClientIdentifier>id-0</ClientIdentifier>"},
      {1, "<ClientIdentifier>id-1</ClientIdentifier>"},
      {2, "<ClientIdentifier>id-2</ClientIdentifier>"}},
     "",
     [](const SessionArguments& a) { EXPECT_EQ(a.clientIdentifier(), "id-0"); }},
};

// As each entry's name becomes part of a test name, a new entry needs a name that is unique in the
// table and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsScriptTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) {
                             return std::string(info.param.name);
                         });

// Every keyword, in mixed case, overrides a different earlier value; the
// DEFAULT entries count as given.
TEST(SettingsScriptReaderTest, EveryKeywordFormIsRecognisedInAnyCase) {
    struct Keyword {
        std::string key;
        std::string word;
        // Reduces every setting to an int, so that enumerations, booleans and a floating-point
        // threshold fit in one table.
        std::function<int(const SessionArguments&)> value;
        // For the two enumerations this is the enumerator's numeric value, so renumbering them
        // would break the table even if the reader were unchanged.
        int expected;
    };
    const auto calibration = [](const SessionArguments& a) {
        return static_cast<int>(a.calibration().method());
    };
    const auto uncertainty = [](const SessionArguments& a) {
        return static_cast<int>(a.minimumUncertainty().get());
    };
    // The cast cuts off the fraction: 7.9 is compared as 7, and the switched-off value stays -1.
    const auto threshold = [](const SessionArguments& a) {
        return static_cast<int>(a.externalDensityThreshold());
    };
    const auto remote = [](const SessionArguments& a) { return a.remoteInterface() ? 1 : 0; };
    const auto removeTable = [](const SessionArguments& a) {
        return a.removeTreatmentTable() ? 1 : 0;
    };
    const auto keepTomo = [](const SessionArguments& a) {
        return a.alwaysKeepTomotherapyTable() ? 1 : 0;
    };
    // "Default" is a keyword in its own right and overrides the earlier value, whereas an unknown
    // word in a later layer would leave it alone. The threshold " 7.9 g/cm3" shows that a number
    // may have a leading blank and trailing text, unlike the keywords, which must match exactly
    // apart from case.
    const std::vector<Keyword> keywords = {
        {"Calibration", "DoseToWater", calibration, 1},
        {"Calibration", "dosetomedium", calibration, 0},
        {"Calibration", "CopyDensity", calibration, 2},
        {"Calibration", "Default", calibration, 0},
        {"MinimumUncertainty", "extra fast", uncertainty, 3},
        {"MinimumUncertainty", "Fast", uncertainty, 1},
        {"MinimumUncertainty", "fine", uncertainty, 4},
        {"MinimumUncertainty", "Extra Fine", uncertainty, 2},
        {"MinimumUncertainty", "Commissioning", uncertainty, 5},
        {"MinimumUncertainty", "ULTIMATE", uncertainty, 6},
        {"MinimumUncertainty", "default", uncertainty, 2},
        {"ExternalDensityThreshold", "no", threshold, -1},
        {"ExternalDensityThreshold", "False", threshold, -1},
        {"ExternalDensityThreshold", "OFF", threshold, -1},
        {"ExternalDensityThreshold", " 7.9 g/cm3", threshold, 7},
        {"RemoteInterface", "No", remote, 0},
        {"RemoteInterface", "false", remote, 0},
        {"RemoveTreatmentTable", "Yes", removeTable, 1},
        {"RemoveTreatmentTable", "true", removeTable, 1},
        {"AlwaysKeepTomotherapyTable", "nO", keepTomo, 0},
        {"AlwaysKeepTomotherapyTable", "FALSE", keepTomo, 0},
    };
    // Earlier values that differ from every expected one.
    const std::string earlier =
        "<Calibration>CopyDensity</Calibration><MinimumUncertainty>Ultimate</MinimumUncertainty>"
        "<ExternalDensityThreshold>3</ExternalDensityThreshold>";
    TempDir dir;
    for (const Keyword& k : keywords) {
        // A fresh holder for every keyword, so no row can pass because of a value left by the row
        // before.
        std::unique_ptr<SessionArguments> arguments;
        std::string base = earlier;
        // CopyDensity is itself the usual earlier value, so its row starts from DoseToWater
        // instead; Ultimate likewise starts from Fast. Otherwise a reader that ignored the word
        // would still pass. The boolean rows need no base, since each expects the opposite of the
        // default.
        if (k.expected == 2 && k.key == "Calibration")
            base = "<Calibration>DoseToWater</Calibration>";
        if (k.key == "MinimumUncertainty" && k.expected == 6)
            base = "<MinimumUncertainty>Fast</MinimumUncertainty>";
        SessionArgumentsReader::readScript(dir.write("d.xml", settingsScript(base)), arguments, 0);
        SessionArgumentsReader::readScript(
            dir.write("c.xml", settingsScript("<" + k.key + ">" + k.word + "</" + k.key + ">")),
            arguments, 2);
        EXPECT_EQ(k.value(*arguments), k.expected) << k.key << " " << k.word;
    }
}

// Covers the third axis, and does so in a later layer, where arguments already exist when the
// error is thrown.
TEST(SettingsScriptReaderTest, GridSizeZOutOfRangeInCaseScript) {
    TempDir dir;
    std::unique_ptr<SessionArguments> arguments;
    SessionArgumentsReader::readScript(dir.write("d.xml", settingsScript("")), arguments, 0);
    const std::string path = dir.write("c.xml", settingsScript("<GridSize>2, 2, 0</GridSize>"));
    try {
        SessionArgumentsReader::readScript(path, arguments, 2);
        FAIL();
    } catch (const SessionArgumentsReader::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid Dose Grid z-Dimension in " + path);
    }
    // The holder still has the default grid; the two valid values before the bad one were not
    // stored either.
    EXPECT_EQ(arguments->gridSize(), grid(2, 2, 2));
}

// Three ways for the first layer to fail, with the same empty holder each time: a bad value,
// malformed XML and an absent file. No half-filled object may appear, since callers could take a
// non-null pointer for a finished read.
TEST(SettingsScriptReaderTest, FailingDefaultLayerLeavesHolderEmpty) {
    TempDir dir;
    LogCapture log;
    std::unique_ptr<SessionArguments> arguments;
    EXPECT_THROW(SessionArgumentsReader::readScript(
                     dir.write("d.xml", settingsScript("<GridSize>1,1</GridSize>")), arguments, 0),
                 SessionArgumentsReader::Error);
    EXPECT_FALSE(arguments);
    const std::string malformed = dir.write("m.xml", "<Settings><Server>x</Settings>");
    try {
        SessionArgumentsReader::readScript(malformed, arguments, 0);
        FAIL();
    } catch (const SessionArgumentsReader::Error& e) {
        // The wording for malformed XML is not fixed here, only that there is some.
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_FALSE(arguments);
    EXPECT_THROW(SessionArgumentsReader::readScript(dir.file("absent.xml"), arguments, 0),
                 SessionArgumentsReader::Error);
}

TEST(SettingsScriptReaderTest, ErrorsAndNotificationsAreLoggedEscaped) {
    TempDir dir;
    LogCapture log;
    std::unique_ptr<SessionArguments> arguments;
    // The file name itself holds markup characters, because paths go into the log as well as
    // values.
    const std::string good = dir.write("a&b<c>.xml", settingsScript(""));
    SessionArgumentsReader::readScript(good, arguments, 0);
    // The XML parser turns the entities back into "</Error>" before the reader quotes the value.
    // Logged as it is, that text would end the record early, so it has to be escaped a second
    // time.
    const std::string bad = dir.write(
        "bad.xml", settingsScript("<MinROIOccupancy>x&lt;/Error&gt;\n</MinROIOccupancy>"));
    EXPECT_THROW(SessionArgumentsReader::readScript(bad, arguments, 2),
                 SessionArgumentsReader::Error);
    // Only the file name is written in its escaped form; the directory part is used as it is, so
    // the test needs a temporary path without such characters.
    const std::string escapedGood = dir.str() + "/a&#38;b&#60;c&#62;.xml";
    // The whole list is compared: one notification for the script that was read and one error for
    // the one that failed, with no notification for the latter. Characters become decimal
    // references: & is 38, < is 60, > is 62 and the line feed is 10. The exception text in the
    // table cases stays unescaped; the escaping belongs to the log.
    EXPECT_EQ(
        log.records(),
        (std::vector<std::string>{
            "\t<Notification>Read configuration script file " + escapedGood + "</Notification>",
            "\t<Error>Parameter for tag &#60;MinROIOccupancy&#62; was invalid: "
            "x&#60;/Error&#62;&#10; in " +
                bad + "</Error>"}));
}

TEST(SettingsScriptReaderTest, ClientIdentifierNeverReachesTheLog) {
    TempDir dir;
    LogCapture log;
    std::unique_ptr<SessionArguments> arguments;
    SessionArgumentsReader::readScript(dir.write("d.xml", fullDefaultScript()), arguments, 0);
    // The second script fails on its grid size after giving an identifier of its own, so the log
    // is checked after an error as well as after a successful read.
    EXPECT_THROW(SessionArgumentsReader::readScript(
                     dir.write("c.xml", settingsScript("<ClientIdentifier>other</ClientIdentifier>"
                                                       "<GridSize>x</GridSize>")),
                     arguments, 1),
                 SessionArgumentsReader::Error);
    // The identifier from layer 0 is still held, so its absence from the log is not simply due to
    // its having been lost.
    EXPECT_EQ(arguments->clientIdentifier(), "site-credential");
    EXPECT_EQ(log.text().find("site-credential"), std::string::npos) << log.text();
}

}  // namespace
