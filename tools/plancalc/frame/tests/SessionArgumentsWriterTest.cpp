/*
 * Checks the recovery script from both ends: its literal text, and the settings that come back
 * when the reader parses it. Text tests write a changed default set into a temporary directory and
 * search the file for lines that must or must not be there. Failure tests look at the error
 * message and also at what is left on disk, since a refused or broken write must not leave a
 * partial script behind. The round trip at the end ties writer and reader together, so a format
 * change on one side alone fails there.
 */
#include "plancalc/frame/SessionArgumentsWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plancalc/frame/SessionArgumentsReader.h"
#include "tests/support/DefaultArguments.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SettingsScripts.h"
#include "tests/support/TempDir.h"

namespace {

// Returns the file's raw text, so callers compare exact characters and not parsed values. An Error
// thrown by write passes through to the test.
std::string writeAndRead(const SessionArguments& a, const TempDir& dir,
                         const std::string& name = "SessionRecovery.xml") {
    const std::string path = dir.file(name);
    SessionArgumentsWriter::write(path, a);
    return readWholeFile(path);
}

TEST(SessionArgumentsWriterTest, DefaultSettingsDocument) {
    TempDir dir;
    const auto a = defaultArguments();
    // The whole text is compared, so key order, tabs and number formats are all fixed. Two number
    // formats occur: grid sizes and densities drop trailing zeros ("2", "2.5"), while the
    // occupancy has six fixed decimals ("0.000000").
    EXPECT_EQ(writeAndRead(*a, dir),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<Settings>\n"
              "\t<ValidateStudyInstanceUID>Error</ValidateStudyInstanceUID>\n"
              "\t<ValidatePlanStudyUID>Error</ValidatePlanStudyUID>\n"
              "\t<ValidatePatientID>Error</ValidatePatientID>\n"
              "\t<ValidatePatientName>Error</ValidatePatientName>\n"
              "\t<ValidateImagesInStructureSet>Error</ValidateImagesInStructureSet>\n"
              "\t<ValidateStructureSetPresent>Error</ValidateStructureSetPresent>\n"
              "\t<ValidateStructureSetIntegrity>Error</ValidateStructureSetIntegrity>\n"
              "\t<ValidateWedgeType>Error</ValidateWedgeType>\n"
              "\t<ValidateMLCCompatibility>Error</ValidateMLCCompatibility>\n"
              "\t<GridSize>2, 2, 2</GridSize>\n"
              "\t<MinimumUncertainty>EXTRA FINE</MinimumUncertainty>\n"
              "\t<Calibration>DOSETOMEDIUM</Calibration>\n"
              "\t<DensityType>Mass</DensityType>\n"
              "\t<HUToDensityMap>\n"
              "\t\t<Mapping HU=\"-1000\" Density=\"0\"/>\n"
              "\t\t<Mapping HU=\"3000\" Density=\"2.5\"/>\n"
              "\t</HUToDensityMap>\n"
              "\t<SteelDensityRange>7.9, 8.1</SteelDensityRange>\n"
              "\t<TitaniumDensityRange>4.44, 4.64</TitaniumDensityRange>\n"
              "\t<MinROIOccupancy>0.000000</MinROIOccupancy>\n"
              "\t<RemoveTreatmentTable>false</RemoveTreatmentTable>\n"
              "\t<AlwaysKeepTomotherapyTable>true</AlwaysKeepTomotherapyTable>\n"
              "</Settings>\n");
}

struct LineCase {
    const char* name;
    std::function<void(SessionArguments&)> change;
    std::vector<std::string> present;
    // Fragments searched for anywhere in the text. A bare key name therefore rules out the whole
    // element, whatever its value.
    std::vector<std::string> absent;
};

class RecoveryLinesTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(RecoveryLinesTest, WritesOnlyWhatTheSettingsCall) {
    const LineCase& c = GetParam();
    TempDir dir;
    auto a = defaultArguments();
    c.change(*a);
    const std::string text = writeAndRead(*a, dir);
    for (const std::string& line : c.present)
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    for (const std::string& line : c.absent)
        EXPECT_EQ(text.find(line), std::string::npos) << line << "\n" << text;
}

// SiemensFactorOneLeftOut changes nothing, so its list names keys that the default settings leave
// out. ThresholdZeroWritten is its counterpart: a threshold of 0 is a real setting and must
// appear, while the "off" value, -1, leaves the key out.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveryLinesTest,
    ::testing::Values(
        LineCase{"ErasedRoi",
                 [](SessionArguments& a) {
                     // A density of -1e-6 is written as the word "erase" and not as a number. The
                     // round trip test below expects the reader to turn that word back into the
                     // same float.
                     a.setROIDensityMap({{false, -1e-6f, "Bolus"}});
                 },
                 {"\t<ROIDensityMap>\n\t\t<Mapping ROI=\"Bolus\" Density=\"erase\" "
                  "Priority=\"false\"/>\n\t</ROIDensityMap>\n"},
                 {}},
        LineCase{"SiemensFactorOneLeftOut",
                 [](SessionArguments&) {},
                 {},
                 {"SiemensVirtualWedgeCorrection", "ExternalDensityThreshold", "Machine",
                  "BeamModelVersionMap", "ROIDensityMap", "Server", "RemoteInterface",
                  "OutputDirectory", "DvhDirectory"}},
        LineCase{"SiemensFactorFixedSixDecimals",
                 [](SessionArguments& a) { a.setSiemensVirtualWedgeCorrection(1.05); },
                 {"\t<SiemensVirtualWedgeCorrection>1.050000</SiemensVirtualWedgeCorrection>\n"},
                 {}},
        LineCase{"ThresholdZeroWritten",
                 [](SessionArguments& a) { a.setExternalDensityThreshold(0.0); },
                 {"\t<ExternalDensityThreshold>0.000000</ExternalDensityThreshold>\n"},
                 {}},
        LineCase{"VersionMapMachineAndLevels",
                 [](SessionArguments& a) {
                     a.setMachine("M1");
                     // Entries keep the order of the list. Sorting by text would put BM10 ahead of
                     // BM6 and fail the expected block, which also requires the machine directly
                     // before the map and the grid size directly after it.
                     a.setBeamModelVersionMap({{"BM6", 3}, {"BM10", 1024}});
                     a.setValidatePatientID(ValidationLevel::Warning);
                     a.setValidateWedgeType(ValidationLevel::None);
                     // 7 has no keyword of its own, and such a level is written as Error. An
                     // unknown calibration is treated differently: it makes write throw, as the
                     // Failures test shows.
                     a.setValidatePatientName(static_cast<ValidationLevel>(7));
                     a.setMinimumUncertainty(Tavri::UncertaintyContainer::EXTRA_FAST);
                     a.setCalibration(Tavri::MCCalibrationMethod::COPY_DENSITY);
                     a.setGridSize({2.5, 1.25, 10});
                     // The output directory and the server are set only to show that neither value
                     // reaches the script; both are in the absent list.
                     a.setOutputDirectory("/out");
                     a.setServer("host");
                 },
                 {"\t<ValidatePatientID>Warning</ValidatePatientID>\n",
                  "\t<ValidateWedgeType>None</ValidateWedgeType>\n",
                  "\t<ValidatePatientName>Error</ValidatePatientName>\n",
                  "\t<ValidateMLCCompatibility>Error</ValidateMLCCompatibility>\n"
                  "\t<Machine>M1</Machine>\n\t<BeamModelVersionMap>\n"
                  "\t\t<Mapping ModelID=\"BM6\" Revision=\"3\"/>\n"
                  "\t\t<Mapping ModelID=\"BM10\" Revision=\"1024\"/>\n"
                  "\t</BeamModelVersionMap>\n\t<GridSize>2.5, 1.25, 10</GridSize>\n"
                  "\t<MinimumUncertainty>EXTRA FAST</MinimumUncertainty>\n"
                  "\t<Calibration>COPYDENSITY</Calibration>\n"},
                 {"host", "/out"}},
        LineCase{"ClientIdentifierNeverWritten",
                 [](SessionArguments& a) { a.setClientIdentifier("secret-id"); },
                 {},
                 {"secret-id", "ClientIdentifier"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// Gives the text of the writer's own error, or an empty string if nothing was thrown. Other
// exception types are not caught here and fail the calling test.
template <class F>
std::string writerError(F f) {
    try {
        f();
    } catch (const SessionArgumentsWriter::Error& e) {
        return e.what();
    }
    return "";
}

TEST(SessionArgumentsWriterTest, Failures) {
    TempDir dir;
    auto a = defaultArguments();
    EXPECT_EQ(writerError([&] { SessionArgumentsWriter::write("", *a); }),
              "While writing session arguments: called with empty script file name.");
    // The parent directories do not exist, and write reports this instead of creating them.
    EXPECT_EQ(writerError([&] { SessionArgumentsWriter::write(dir.file("no/such/dir.xml"), *a); }),
              "While writing session arguments: could not open script file.");
    a->setCalibration(static_cast<Tavri::MCCalibrationMethod::Method>(9));
    EXPECT_EQ(writerError([&] { SessionArgumentsWriter::write(dir.file("k.xml"), *a); }),
              "While writing session arguments: keyword-mapped value could not be associated.");
    // A valid calibration has to be back in place before the next check. With 9 still set there
    // would be two reasons to refuse, and the message would depend on which one write met first.
    a->setCalibration(Tavri::MCCalibrationMethod::DOSE_TO_WATER);
    a->setHUToDensityMap(HUToDensityTable());
    const std::string path = dir.file("empty.xml");
    EXPECT_EQ(writerError([&] { SessionArgumentsWriter::write(path, *a); }),
              "While writing session arguments: HU-to-density calibration map was empty.");
    // The document is composed before the file is opened: a refused one leaves no file.
    EXPECT_FALSE(boost::filesystem::exists(path));
}

TEST(SessionArgumentsWriterTest, AScriptCutShortIsRemoved) {
    TempDir dir;
    const std::string path = dir.file("SessionRecovery.xml");
    // The default document runs to many hundreds of characters, so a limit of 64 stops the output
    // part way through. The limit has to be in place before write is called.
    FileSizeLimit limit(64);
    EXPECT_EQ(writerError([&] { SessionArgumentsWriter::write(path, *defaultArguments()); }),
              "While writing session arguments: could not write script file completely; it was "
              "removed.");
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as existing and fail the test.
    EXPECT_FALSE(boost::filesystem::exists(boost::filesystem::symlink_status(path)));
}

TEST(SessionArgumentsWriterTest, AScriptNameThatIsNotARegularFileIsRefusedAndLeft) {
    TempDir dir;
    const std::string path = dir.file("SessionRecovery.xml");
    // Opening a FIFO for writing normally blocks until a reader appears, and none does here. A
    // writer that simply opened the name would hang instead of reporting the file type.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // The exception is caught here and not through writerError because the error code is checked
    // as well as the text.
    try {
        SessionArgumentsWriter::write(path, *defaultArguments());
        ADD_FAILURE() << "no error";
    } catch (const SessionArgumentsWriter::Error& e) {
        EXPECT_EQ(std::string(e.what()), "While writing session arguments: script file '" + path +
                                             "' is not a regular file; nothing was written to it.");
        EXPECT_EQ(e.code(), SessionArgumentsWriter::Error::Code::NOT_A_FILE);
    }
    // The refused FIFO must still be there. Removal is meant for a script that write itself began,
    // as in the test above, not for something it found at that name.
    EXPECT_EQ(boost::filesystem::status(path).type(), boost::filesystem::fifo_file);
}

// What is written must read back to the same settings, also for names with
// XML special characters.
TEST(SessionArgumentsWriterTest, RecoveryScriptRoundTripsThroughTheReader) {
    TempDir dir;
    LogCapture log;
    std::unique_ptr<SessionArguments> original;
    SessionArgumentsReader::readScript(dir.write("d.xml", fullDefaultScript()), original, 0);
    SessionArgumentsReader::readScript(dir.write("c.xml", caseScriptWithVersionMap()), original, 2);
    // Holds the characters that XML reserves, both kinds of quote, and a two-byte UTF-8 letter,
    // which must come back as the same bytes.
    original->setMachine("M&M <\"special\"> 'q' \xC3\xA9");
    // The tab in the second name is the hard part: a parser turns a literal tab inside an
    // attribute value into a space, so it survives only if it is written as a character reference.
    // The three densities cover an ordinary value, the erase value and zero, which must not be
    // confused with erase.
    original->setROIDensityMap({{true, 1.5f, "PTV & <boost>"},
                                {false, -1e-6f, "Couch \"old\"\ttab"},
                                {false, 0.f, "Lung's"}});
    original->setBeamModelVersionMap({{"BM<6>&", 2}});
    const std::string path = dir.file("SessionRecovery.xml");
    SessionArgumentsWriter::write(path, *original);

    // The script is read into two separate objects because no single read serves every check: the
    // general settings are taken from the read with 0, the version map from the read with 2.
    std::unique_ptr<SessionArguments> back;
    SessionArgumentsReader::readScript(path, back, 0);
    std::unique_ptr<SessionArguments> versions;
    SessionArgumentsReader::readScript(path, versions, 2);  // the map reads only there
    EXPECT_EQ(back->machine(), original->machine());
    // Asserted and not just expected, because the loop below indexes three entries.
    ASSERT_EQ(back->roiDensityMap().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back->roiDensityMap()[i].ROI, original->roiDensityMap()[i].ROI);
        EXPECT_EQ(back->roiDensityMap()[i].Density, original->roiDensityMap()[i].Density);
        EXPECT_EQ(back->roiDensityMap()[i].Priority, original->roiDensityMap()[i].Priority);
    }
    ASSERT_EQ(versions->beamModelVersionMap().size(), 1u);
    EXPECT_EQ(versions->beamModelVersionMap()[0].ModelID, "BM<6>&");
    EXPECT_EQ(back->gridSize(), original->gridSize());
    EXPECT_EQ(back->minimumUncertainty(), original->minimumUncertainty());
    EXPECT_EQ(back->calibration(), original->calibration());
    // The density kind is checked along with the table, which is compared twice: as the rows that
    // were read and as the map handed out.
    EXPECT_TRUE(back->huToDensityMapHolder().isElectronDensity());
    EXPECT_EQ(back->huToDensityMapHolder().tableAsRead(),
              original->huToDensityMapHolder().tableAsRead());
    EXPECT_EQ(back->huToDensityMap(), original->huToDensityMap());
    EXPECT_EQ(back->steelDensityRange().minimum, original->steelDensityRange().minimum);
    EXPECT_EQ(back->titaniumDensityRange().maximum, original->titaniumDensityRange().maximum);
    EXPECT_EQ(back->siemensVirtualWedgeCorrection(), original->siemensVirtualWedgeCorrection());
    EXPECT_EQ(back->minROIOccupancy(), original->minROIOccupancy());
    EXPECT_EQ(back->externalDensityThreshold(), -1.0);  // off: the key is left out
    EXPECT_EQ(back->removeTreatmentTable(), original->removeTreatmentTable());
    EXPECT_EQ(back->alwaysKeepTomotherapyTable(), original->alwaysKeepTomotherapyTable());
    // Warning and None both differ from the starting level, Error, so these two lines show that
    // the levels really came from the script.
    EXPECT_EQ(back->validatePatientID(), ValidationLevel::Warning);
    EXPECT_EQ(back->validateStudyInstanceUID(), ValidationLevel::None);
    // The writer leaves out the server and the client identifier, so neither of these values can
    // have come from the recovery script.
    EXPECT_EQ(back->server(), "127.0.0.1");
    EXPECT_TRUE(back->clientIdentifier().empty());
}

}  // namespace
