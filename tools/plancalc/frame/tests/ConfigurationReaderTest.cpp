/*
 * Feeds small XML files, written to a temporary directory, to the configuration readers and
 * compares the resulting tables or the exact error text. Dictionary tests go through
 * DictionaryReader by file path, and its errors end with that path; the other tests hand an
 * XMLParser to ConfigurationReader, whose messages carry no path. A shared helper builds the
 * documents, and the parameterised suites use an empty error string to mean that reading must
 * succeed. Expected messages are compared literally, so rewording one in the readers means
 * changing it here too.
 */
#include "plancalc/frame/ConfigurationReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plancalc/frame/DictionaryReader.h"
#include "plancalc/frame/XMLParser.h"
#include "plancalc/frame/relativeElectronToMassDensity.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

// Builds one section under a Config root. The extra text lands before the section as its sibling,
// which is where DensityType is put. Entry strings are pasted in as raw attributes, so a caller
// must escape XML characters itself, as the ROI test does with &amp;. A comment node follows each
// entry so that readers have to cope with nodes that are not entries.
std::string document(const std::string& section, const std::vector<std::string>& entries,
                     const std::string& extra = "") {
    std::string doc = "<?xml version=\"1.0\"?>\n<Config>\n" + extra + "  <" + section + ">\n";
    for (const std::string& e : entries)
        doc += "    <Entry " + e + "/>\n    <!-- comment -->\n";
    return doc + "  </" + section + ">\n</Config>\n";
}

// One dictionary file and its outcome. An empty error selects the success path; otherwise the
// expected dictionary is ignored and can stay empty.
struct DictionaryCase {
    const char* name;
    std::vector<std::string> entries;
    // Expected key -> the seven columns, or the error message.
    std::map<std::string, std::array<std::string, 7>> dictionary;
    std::string error;
};

class BeamModelDictionaryTest : public ::testing::TestWithParam<DictionaryCase> {};

TEST_P(BeamModelDictionaryTest, ReadsOrRefusesRows) {
    const DictionaryCase& c = GetParam();
    TempDir dir;
    const std::string path =
        dir.write("BeamModelDictionary.xml", document("BeamModelMatch", c.entries));
    // The capture has to exist before the read, since it is what the log assertions below inspect.
    LogCapture log;
    if (c.error.empty()) {
        const auto dictionary = DictionaryReader::readBeamModelMatch(path);
        // Sizes are compared first: with equal sizes, finding each expected key also proves that
        // there is no surplus key. The assertion is fatal, so the lookups do not run on a
        // dictionary of the wrong size.
        ASSERT_EQ(dictionary->size(), c.dictionary.size());
        for (const auto& expected : c.dictionary) {
            const auto found = dictionary->find(expected.first);
            // Fatal because the next line dereferences the iterator.
            ASSERT_NE(found, dictionary->end()) << expected.first;
            EXPECT_EQ(found->second.columns, expected.second) << expected.first;
        }
        EXPECT_EQ(log.text(), "");
        return;
    }
    try {
        DictionaryReader::readBeamModelMatch(path);
        FAIL() << "no error";
    } catch (const DictionaryReader::Error& e) {
        EXPECT_EQ(std::string(e.what()), c.error + " in " + path);
        // The failure must be both thrown and logged, and logged exactly once: comparing the whole
        // record list also catches a second record.
        EXPECT_EQ(log.records(),
                  std::vector<std::string>{"\t<Error>" + c.error + " in " + path + "</Error>"});
    }
}

// Keys are the three key columns joined by underscores, upper-cased, with the energy reduced to an
// integer. "Linac", "06" and no fluence mode give LINAC_6_, while "10 MV" is read as 10 and "fff"
// gives LINAC_10_FFF. The columns keep the original case, so "fff" stays lower case there, and
// numeric attributes are rewritten with six decimals, 0.5 becoming 0.500000. Uniqueness is judged
// on the finished key, which is why "06" and "6" collide. An unknown attribute such as DUMMY is
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Rows, BeamModelDictionaryTest,
    ::testing::Values(
        DictionaryCase{"EnergyNormalisedAndKeyUpperCased",
                       {"TreatmentMachineName=\"Linac\" NominalBeamEnergy=\"06\" "
                        "BeamModelID=\"BM6\" LeafOffsetCorrection=\"0.5\"",
                        "TreatmentMachineName=\"Linac\" NominalBeamEnergy=\"10 MV\" "
                        "FluenceMode=\"fff\" BeamModelID=\"BM10\" DoseCalibrationCorrection=\"1\" "
                        "DUMMY=\"never read\""},
                       {{"LINAC_6_", {"Linac", "6", "", "BM6", "0.500000", "", ""}},
                        {"LINAC_10_FFF", {"Linac", "10", "fff", "BM10", "", "1.000000", ""}}},
                       ""},
        DictionaryCase{"AbsentMachineAndFluenceGiveBareKey",
                       {"NominalBeamEnergy=\"06\" BeamModelID=\"X\""},
                       {{"_6_", {"", "6", "", "X", "", "", ""}}},
                       ""},
        DictionaryCase{"DuplicateAfterNormalising",
                       {"NominalBeamEnergy=\"06\" BeamModelID=\"X\"",
                        "NominalBeamEnergy=\"6\" BeamModelID=\"Y\""},
                       {},
                       "Duplicate Dictionary Key _6_. Key must be unique."},
        DictionaryCase{"MachineNamesCollideAfterUpperCasing",
                       {"TreatmentMachineName=\"Linac\" NominalBeamEnergy=\"6\" BeamModelID=\"X\"",
                        "TreatmentMachineName=\"LINAC\" NominalBeamEnergy=\"6\" BeamModelID=\"Y\""},
                       {},
                       "Duplicate Dictionary Key LINAC_6_. Key must be unique."},
        DictionaryCase{"AttributeNotANumber",
                       {"NominalBeamEnergy=\"6\" BeamModelID=\"X\" LeafOffsetCorrection=\"abc\""},
                       {},
                       "Secondary numerical attribute in dictionary was not convertible to an "
                       "integer/float value: abc"},
        DictionaryCase{"AttributeOutOfRange",
                       {"NominalBeamEnergy=\"6\" BeamModelID=\"X\" "
                        "DoseCalibrationCorrection=\"1e999\""},
                       {},
                       "Tertiary numerical attribute in dictionary was not within the range of "
                       "representable values: 1e999"},
        DictionaryCase{"EnergyMissing",
                       {"TreatmentMachineName=\"Linac\" BeamModelID=\"X\""},
                       {},
                       "Secondary numerical key in dictionary was empty"},
        DictionaryCase{"EnergyNotANumber",
                       {"NominalBeamEnergy=\"six\" BeamModelID=\"X\""},
                       {},
                       "Secondary numerical key in dictionary was not convertible to an integer "
                       "value: six"},
        DictionaryCase{"EnergyOutOfRange",
                       {"NominalBeamEnergy=\"99999999999\" BeamModelID=\"X\""},
                       {},
                       "Secondary numerical key in dictionary was not within the range of "
                       "representable values: 99999999999"},
        DictionaryCase{"BeamModelMissing",
                       {"TreatmentMachineName=\"Linac\" NominalBeamEnergy=\"6\""},
                       {},
                       "Dictionary Entry: Primary Attribute Undefined"},
        DictionaryCase{"NoKeys",
                       {"BeamModelID=\"X\""},
                       {},
                       "Dictionary Entry: Primary, Secondary and Tertiary Keys Undefined"},
        DictionaryCase{"SectionWithoutEntries", {}, {}, "No dictionary entry found"}),
    [](const ::testing::TestParamInfo<DictionaryCase>& info) { return info.param.name; });

// A broken file and its message. An empty error means that the wording is left open, as for
// malformed XML, and only the path at the end is checked.
struct FileCase {
    const char* name;
    std::string content;
    std::string error;
};

TEST(DictionaryReaderTest, RefusesBrokenFiles) {
    TempDir dir;
    const std::vector<FileCase> cases = {
        {"nosection", "<Config><Other/></Config>", "Missing BeamModelMatch Tag"},
        {"malformed", "<Config><BeamModelMatch>", ""},
    };
    // FAIL returns from the test function, so the first file that is accepted by mistake ends the
    // loop and the remaining cases are not tried.
    for (const FileCase& c : cases) {
        const std::string path = dir.write(std::string(c.name) + ".xml", c.content);
        try {
            DictionaryReader::readBeamModelMatch(path);
            FAIL() << c.name;
        } catch (const DictionaryReader::Error& e) {
            const std::string message = e.what();
            if (!c.error.empty()) {
                EXPECT_EQ(message, c.error + " in " + path);
            }
            // The 4 is the length of " in ", so the substring covers that separator and the path.
            // This holds for both cases, including the one without a fixed wording.
            EXPECT_EQ(message.substr(message.size() - path.size() - 4), " in " + path);
        }
    }
    // A file that does not exist surfaces as the same exception type, so callers need only one
    // handler.
    EXPECT_THROW(DictionaryReader::readCaseClassMatch(dir.file("absent.xml")),
                 DictionaryReader::Error);
}

TEST(DictionaryReaderTest, OtherDictionariesApplyTheirMasks) {
    TempDir dir;
    // CyberKnife: the nominal diameter is an integer key, the real one a float.
    const auto ck = DictionaryReader::readCKCollimatorCalibration(dir.write(
        "ck.xml",
        document("CKCollimatorCalibration", {"TreatmentMachineName=\"CK1\" CollimatorType=\"Iris\" "
                                             "NominalDiameter=\"7.5\" RealDiameter=\"7.6\""})));
    // The integer key column cuts "7.5" down to 7, and the collimator type is upper-cased, giving
    // CK1_IRIS_7. The real diameter is an attribute and keeps its fraction. Two nominal diameters
    // that differ only after the decimal point would therefore share a key.
    ASSERT_EQ(ck->count("CK1_IRIS_7"), 1u);
    EXPECT_EQ(ck->at("CK1_IRIS_7").columns[3], "7.600000");
    try {
        // Without CollimatorType the second key is empty, which this dictionary refuses, although
        // the beam model dictionary accepts rows with some keys absent.
        DictionaryReader::readCKCollimatorCalibration(
            dir.write("ck2.xml", document("CKCollimatorCalibration",
                                          {"TreatmentMachineName=\"CK1\" NominalDiameter=\"5\" "
                                           "RealDiameter=\"5\""})));
        FAIL();
    } catch (const DictionaryReader::Error& e) {
        // rfind with position 0 is a prefix test: it yields 0 only if the message starts with this
        // text. The path that follows is left out of the comparison.
        EXPECT_EQ(std::string(e.what()).rfind("Secondary key in dictionary was empty in ", 0), 0u);
    }
    // TomoTherapy: the field-edge correction is column 4 and so mandatory.
    try {
        DictionaryReader::readTomoTherapyCalibration(
            dir.write("tomo.xml", document("TomoTherapyCalibration",
                                           {"TreatmentMachineName=\"T1\" NominalFieldWidth=\"25\" "
                                            "DoseRate=\"850\""})));
        FAIL();
    } catch (const DictionaryReader::Error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Dictionary Entry: Primary Attribute Undefined", 0),
                  0u);
    }
    // The same row with the correction added is accepted. The unused third key still contributes
    // its underscore, hence T1_25_, and its column stays empty.
    const auto tomo = DictionaryReader::readTomoTherapyCalibration(dir.write(
        "tomo2.xml",
        document("TomoTherapyCalibration", {"TreatmentMachineName=\"T1\" NominalFieldWidth=\"25\" "
                                            "FieldEdgeCorrection=\"0.1\" DoseRate=\"850\""})));
    EXPECT_EQ(tomo->at("T1_25_").columns,
              (std::array<std::string, 7>{"T1", "25", "", "0.100000", "850.000000", "", ""}));
    const auto latency = DictionaryReader::readTomoTherapyLatency(dir.write(
        "lat.xml", document("TomoTherapyLatency", {"TreatmentMachineName=\"T1\" Period=\"12\" "
                                                   "Slope=\"0.5\" Offset=\"-2\""})));
    // Index 4 holds the offset, and its negative sign is kept: these attributes are not limited to
    // positive numbers.
    EXPECT_EQ(latency->at("T1_12_").columns[4], "-2.000000");
    const auto ct = DictionaryReader::readCTCalibrationMatch(dir.write(
        "ct.xml", document("CTCalibrationMatch", {"ManufacturerModelName=\"Scan X\" "
                                                  "CTCalibrationInstance=\"calib.xml\""})));
    // With only the first key given, both separators remain at the end. The blank inside the name
    // is kept.
    EXPECT_EQ(ct->begin()->first, "SCAN X__");
    // Either plan attribute alone is enough to form a key. The label fills the second position and
    // the name the third, so the two rows do not collide.
    const auto cases = DictionaryReader::readCaseClassMatch(dir.write(
        "cc.xml", document("CaseClassMatch", {"RTPlanLabel=\"Lung\" CaseClass=\"lung.xml\"",
                                              "RTPlanName=\"Brain\" CaseClass=\"brain.xml\""})));
    ASSERT_EQ(cases->size(), 2u);
    EXPECT_EQ(cases->begin()->first, "_LUNG_");  // ascending byte order: 'L' before '_'
}

TEST(ConfigurationReaderTest, RefusesBadMasksAndNames) {
    TempDir dir;
    XMLParser parser(dir.write("d.xml", document("S", {"a=\"1\" d=\"2\""})));
    const ConfigurationReader::ColumnNames names = {"a", "b", "c", "d", "e", "f", "g"};
    // The mask must have exactly one character per column, seven in all. Six and eight characters
    // are both refused, with the same message.
    for (const std::string mask : {"ssssss", "ssssssss"}) {
        try {
            ConfigurationReader::readDictionary(parser, "S", names, mask);
            FAIL();
        } catch (const ConfigurationReader::Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Input mask " + mask + " too short - needs to be 7 characters long");
        }
    }
    ConfigurationReader::ColumnNames missing = names;
    // Position 5 is an attribute rather than a key, so the check on names has to cover more than
    // the three key columns.
    missing[5] = "";
    // The inner handler checks the text and rethrows, so that EXPECT_THROW still sees the
    // exception. If nothing were thrown, the inner check alone would pass unnoticed.
    EXPECT_THROW(
        {
            try {
                ConfigurationReader::readDictionary(parser, "S", missing, "sssssss");
            } catch (const ConfigurationReader::Error& e) {
                EXPECT_STREQ(e.what(), "Dictionary key tag or attribute tag missing");
                throw;
            }
        },
        ConfigurationReader::Error);
    // A key column may not be a float.
    try {
        // The names are valid again here, so the leading f in the mask is what causes the refusal.
        // Keys are compared as text, for which a fractional number is a poor basis.
        ConfigurationReader::readDictionary(parser, "S", names, "fssssss");
        FAIL();
    } catch (const ConfigurationReader::Error& e) {
        EXPECT_STREQ(e.what(),
                     "Primary key in dictionary cannot be defined as floating point number");
    }
}

// One calibration table and its outcome. With an error set, the expected densities are not looked
// at.
struct TableCase {
    const char* name;
    std::string densityType;  // empty: no DensityType element
    std::vector<std::string> rows;
    std::string error;
    std::vector<std::pair<float, float>> massDensity;
};

class HUToDensityMapTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(HUToDensityMapTest, ReadsOrRefusesTable) {
    const TableCase& c = GetParam();
    TempDir dir;
    const std::string extra =
        c.densityType.empty() ? "" : "<DensityType>" + c.densityType + "</DensityType>\n";
    // The parser is built outside the try block, so a failure to load the document is not mistaken
    // for a refused table.
    XMLParser parser(dir.write("t.xml", document("HUToDensityMap", c.rows, extra)));
    if (!c.error.empty()) {
        try {
            ConfigurationReader::readHUToDensityMap(parser);
            FAIL() << "no error";
        } catch (const ConfigurationReader::Error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        return;
    }
    const auto table = ConfigurationReader::readHUToDensityMap(parser);
    ASSERT_EQ(table->massDensityTable().size(), c.massDensity.size());
    for (std::size_t i = 0; i < c.massDensity.size(); ++i) {
        // Hounsfield units are compared exactly because the whole numbers used here are exact in a
        // float. Densities may have gone through the electron-to-mass conversion, so they get a
        // rounding tolerance.
        EXPECT_EQ(table->massDensityTable()[i].first, c.massDensity[i].first);
        EXPECT_FLOAT_EQ(table->massDensityTable()[i].second, c.massDensity[i].second);
    }
}

// Both limits are inclusive: units from -10240 to 40960 and densities from 0 to 24 pass, while
// -10241 and -0.01 fail. Units must rise strictly, so two rows at 0 are refused. NaN compares
// false with everything, so a plain "below minimum or above maximum" test would let it through.
// 1e300 fits a double but not a float and is left to the range check, whereas 1e400 does not even
// fit a double and is reported as a conversion failure. An electron density of 2 becomes 1.85 /
// 0.85, about 2.17647.
INSTANTIATE_TEST_SUITE_P(
    Tables, HUToDensityMapTest,
    ::testing::Values(
        TableCase{"MassDensityWithoutType",
                  "",
                  {"HU=\"-1000\" Density=\"0\"", "HU=\"0\" Density=\"1\""},
                  "",
                  {{-1000.f, 0.f}, {0.f, 1.f}}},
        TableCase{"BoundsAccepted",
                  "Mass",
                  {"HU=\"-10240\" Density=\"0\"", "HU=\"40960\" Density=\"24\""},
                  "",
                  {{-10240.f, 0.f}, {40960.f, 24.f}}},
        TableCase{"RelativeElectronDensityConverted",
                  "relative Electron",
                  {"HU=\"-1000\" Density=\"0\"", "HU=\"-500\" Density=\"0.5\"",
                   "HU=\"0\" Density=\"1\"", "HU=\"1000\" Density=\"2\""},
                  "",
                  {{-1000.f, 0.f}, {-500.f, 0.5025f}, {0.f, 1.f}, {1000.f, 2.1764706f}}},
        TableCase{"OneRowTooShort",
                  "",
                  {"HU=\"0\" Density=\"1\""},
                  "Length of CT calibration table too short",
                  {}},
        TableCase{"EqualHUNotAscending",
                  "",
                  {"HU=\"0\" Density=\"1\"", "HU=\"0\" Density=\"1.1\""},
                  "CT calibration table did not contain Hounsfield units in ascending order",
                  {}},
        TableCase{"NegativeDensity",
                  "",
                  {"HU=\"0\" Density=\"-0.01\"", "HU=\"1\" Density=\"1\""},
                  "CT calibration table contained invalid mass density value",
                  {}},
        TableCase{"HUBelowRange",
                  "",
                  {"HU=\"-10241\" Density=\"0\"", "HU=\"1\" Density=\"1\""},
                  "CT calibration table contained invalid Hounsfield unit",
                  {}},
        TableCase{"NaNHURefused",
                  "",
                  {"HU=\"nan\" Density=\"0\"", "HU=\"1\" Density=\"1\""},
                  "CT calibration table contained invalid Hounsfield unit",
                  {}},
        TableCase{"HugeHURefusedAfterNarrowing",
                  "",
                  {"HU=\"1e300\" Density=\"0\"", "HU=\"1\" Density=\"1\""},
                  "CT calibration table contained invalid Hounsfield unit",
                  {}},
        TableCase{"MissingDensity",
                  "",
                  {"HU=\"0\"", "HU=\"1\" Density=\"1\""},
                  "One of the density mappings was missing or not convertible to a "
                  "floating-point value",
                  {}},
        TableCase{"DensityOutOfDoubleRange",
                  "",
                  {"HU=\"0\" Density=\"1e400\"", "HU=\"1\" Density=\"1\""},
                  "One of the density mappings was not within the range of representable values",
                  {}}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return info.param.name; });

TEST(ConfigurationReaderTest, HUTableSectionIsMandatory) {
    TempDir dir;
    // A well-formed document without the section is an error here, unlike the ROI density map,
    // where absence gives an empty result.
    XMLParser parser(dir.write("t.xml", "<R/>"));
    try {
        ConfigurationReader::readHUToDensityMap(parser);
        FAIL();
    } catch (const ConfigurationReader::Error& e) {
        EXPECT_STREQ(e.what(), "Missing HUToDensityMap Tag");
    }
}

TEST(ConfigurationReaderTest, ElectronToMassDensityBranchesMeetAtOne) {
    // Negative input is clamped to zero rather than passed on as a negative density.
    EXPECT_EQ(relativeElectronToMassDensity(-1.0), 0.0);
    EXPECT_EQ(relativeElectronToMassDensity(0.0), 0.0);
    EXPECT_NEAR(relativeElectronToMassDensity(0.5), 0.5025, 1e-6);
    // Just below 1 the lower branch must already be close to 1, and at 1 the result is 1, so there
    // is no jump where the branches meet.
    EXPECT_NEAR(relativeElectronToMassDensity(1.0 - 1e-12), 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(relativeElectronToMassDensity(1.0), 1.0);
    EXPECT_NEAR(relativeElectronToMassDensity(2.0), 1.85 / 0.85, 1e-12);
    // The second argument marks the densities as electron densities. The table as read must still
    // return 2, not the converted 2.176.
    HUToDensityTable table({{0.f, 0.5f}, {1.f, 2.f}}, true);
    HUToDensityTable copy(table);
    // Overwriting the copy with an empty table must leave the source untouched, both its rows and
    // its flag; shared storage would show up here.
    copy = HUToDensityTable();
    EXPECT_TRUE(table.isElectronDensity());
    EXPECT_EQ(table.tableAsRead()[1].second, 2.f);
    EXPECT_TRUE(copy.tableAsRead().empty());
    EXPECT_FALSE(copy.isElectronDensity());
}

// Runs a call and returns the text of its configuration error, or an empty string if it did not
// throw. The expected texts are not empty, so a call that wrongly succeeds fails the comparison.
// Other exception types pass through and fail the test.
template <class F>
std::string configurationError(F f) {
    try {
        f();
    } catch (const ConfigurationReader::Error& e) {
        return e.what();
    }
    return "";
}

TEST(ConfigurationReaderTest, RoiDensityMapEntries) {
    TempDir dir;
    XMLParser good(dir.write(
        "g.xml",
        document("ROIDensityMap", {"ROI=\"Bolus\" Density=\"erase\" Priority=\"TRUE\"",
                                   "ROI=\"Lung &amp; more\" Density=\"1.2\" Priority=\"true\"",
                                   "ROI=\"Prosthesis\" Density=\"4\" Priority=\"YES\"",
                                   "ROI=\"X\" Density=\"remove\"", "ROI=\"Y\" Density=\"24\""})));
    const auto entries = ConfigurationReader::readROIDensityMap(good);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_FALSE(entries[0].Priority);
    // The words "erase" and "remove" both become this small negative number, which lies outside
    // the 0 to 24 allowed for written densities and so cannot be confused with one.
    EXPECT_EQ(entries[0].Density, -1e-6f);
    EXPECT_EQ(entries[1].ROI, "Lung & more");
    EXPECT_TRUE(entries[1].Priority);
    EXPECT_FLOAT_EQ(entries[1].Density, 1.2f);
    // "YES" does not count as true, and it raises no error either: the entry is simply read
    // without priority.
    EXPECT_FALSE(entries[2].Priority);
    EXPECT_EQ(entries[3].Density, -1e-6f);

    // The ROI section is optional, so its absence yields no entries instead of an exception.
    XMLParser absent(dir.write("a.xml", "<R/>"));
    EXPECT_TRUE(ConfigurationReader::readROIDensityMap(absent).empty());

    // A written -0.5 is refused even though the erase marker itself is negative: only the words
    // lead to the marker. 1e50 fits a double but exceeds a float, and here it is reported as not
    // representable, not as an invalid density.
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{"ROI=\"A\" Density=\"-0.5\""}, "ROI Density map contained invalid mass density value"},
        {{"ROI=\"A\" Density=\"24.5\""}, "ROI Density map contained invalid mass density value"},
        {{"ROI=\"A\" Density=\"nan\""}, "ROI Density map contained invalid mass density value"},
        {{"ROI=\"\" Density=\"1\""}, "ROI Density map contained empty ROI name"},
        {{"ROI=\"A\""},
         "ROI Density mapping was missing or not convertible to a floating-point value"},
        {{"ROI=\"A\" Density=\"1e50\""},
         "ROI Density mapping was not within the range of representable values"},
    };
    int i = 0;
    for (const auto& c : bad) {
        // The counter gives each case a file of its own, so no case reads a document left by
        // another.
        XMLParser parser(
            dir.write("b" + std::to_string(i++) + ".xml", document("ROIDensityMap", c.first)));
        EXPECT_EQ(configurationError([&] { ConfigurationReader::readROIDensityMap(parser); }),
                  c.second);
    }
}

TEST(ConfigurationReaderTest, BeamModelVersionMapEntries) {
    TempDir dir;
    XMLParser good(dir.write(
        "g.xml", document("BeamModelVersionMap", {"ModelID=\"A\" Revision=\"0\"",
                                                  "ModelID=\"B\" Revision=\" 1024 rev\""})));
    // The two revisions are the limits, 0 and 1024. The leading blank and the trailing text in "
    // 1024 rev" are tolerated, as with "10 MV" in the beam model dictionary.
    const auto entries = ConfigurationReader::readBeamModelVersionMap(good);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].ModelID, "B");
    EXPECT_EQ(entries[1].Revision, 1024);

    // -1 and 1025 lie just outside the limits. 4294967296 is 2 to the power 32, too large for a
    // 32-bit integer, and must be reported as such: wrapped round it would become 0, a valid
    // revision. In the last case the first entry has an empty ModelID, yet the second entry's "x"
    // is what gets reported.
    const std::vector<std::pair<std::vector<std::string>, std::string>> bad = {
        {{"ModelID=\"A\" Revision=\"-1\""},
         "BeamModelVersion map contained invalid revision number"},
        {{"ModelID=\"A\" Revision=\"1025\""},
         "BeamModelVersion map contained invalid revision number"},
        {{"ModelID=\"\" Revision=\"1\""}, "BeamModelVersion map contained empty ModelID"},
        {{"ModelID=\"A\""},
         "BeamModelID revision number was missing or not convertible to an integer"},
        {{"ModelID=\"A\" Revision=\"4294967296\""},
         "BeamModelID revision number was not within the range of representable values"},
        // Conversion failures come before the checks of earlier entries.
        {{"ModelID=\"\" Revision=\"1\"", "ModelID=\"B\" Revision=\"x\""},
         "BeamModelID revision number was missing or not convertible to an integer"},
    };
    int i = 0;
    for (const auto& c : bad) {
        XMLParser parser(dir.write("b" + std::to_string(i++) + ".xml",
                                   document("BeamModelVersionMap", c.first)));
        // Only the read runs inside the helper; the parser is already built, so the error text can
        // come only from reading the map.
        EXPECT_EQ(configurationError([&] { ConfigurationReader::readBeamModelVersionMap(parser); }),
                  c.second);
    }
}

}  // namespace
