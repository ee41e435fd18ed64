// The real plancalc program: banner, command line, exit status, client log and the list
// commands against the stand-in server on the protocol's fixed ports, inside a network
// namespace of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dosewire/DosvaraVersion.h"
#include "plancalc/frame/XMLParser.h"
#include "plancalc/frame/escapeXML.h"
#include "plancalc/translation/cyberknife/CKPlanTranslator.h"
#include "plancalc/translation/cyberknife/tests/CKExportFixture.h"
#include "tests/support/FullDisk.h"
#include "tests/support/ImportFixture.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/StandInServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/NestedSequences.h"
#include "tests/support/dicom/PhantomCase.h"
#include "tests/support/dicom/PhantomSeries.h"
#include "tests/support/dicom/RtPlanArrangements.h"
#include "tests/support/dicom/TagMutation.h"

namespace {

using Outcome = dosvara_test::ProcessResult;

// A run of a few seconds that has not ended after this long hangs: it is killed, and its test
// fails on its own before the test's time runs out.
const int HANGING_RUN_SECONDS = 60;

// Runs plancalc with the arguments in `workDirectory`, the configuration directory
// pointed at `configDirectory`, every file it writes limited to `fileSizeLimit` bytes when that
// is not 0 (as by `ulimit -f`). The run is killed after `timeoutSeconds`.
Outcome runPlancalc(const std::vector<std::string>& arguments, const std::string& workDirectory,
                    const std::string& configDirectory, unsigned long fileSizeLimit = 0,
                    int timeoutSeconds = 120) {
    // The program's path is the first element and the given arguments follow in their order. What
    // the run leaves behind, its exit status, both output streams and whether it timed out, comes
    // back in the Outcome.
    std::vector<std::string> argv = {PLANCALC_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return dosvara_test::runProcess(argv, "", {{"DOSVARA_CONFIG_DIR", configDirectory}},
                                    timeoutSeconds, workDirectory, fileSizeLimit);
}

// Whether `text` has the shape of `pattern`, where '9' stands for any digit.
bool hasShape(const std::string& text, const std::string& pattern) {
    // Equal length makes this a match of the whole text, so a longer name with the right beginning
    // is refused. It also keeps the index into pattern within bounds in the loop below.
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // A '9' in the pattern accepts any digit, and any other character has to be met exactly.
        // With the pattern "99-9", the text "12-3" fits, while "12.3" fails at the third character
        // and "1a-3" at the second.
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i])
            return false;
    }
    return true;
}

// Looks at the directory itself and not at its subdirectories, and returns the paths in whatever
// order the file system gives them. Callers therefore check the count before they use the first
// entry. A directory that does not exist makes the iterator throw.
std::vector<std::string> clientLogs(const std::string& directory) {
    std::vector<std::string> logs;
    for (const auto& entry : boost::filesystem::directory_iterator(directory))
        if (hasShape(entry.path().filename().string(),
                     "DosvaraClientLog_9999-99-99-99-99-99.999999.xml"))
            logs.push_back(entry.path().string());
    return logs;
}

std::string libraryVersionText() {
    const Tavri::Array<char> version = Tavri::libraryVersion();
    return std::string(version.begin(), version.end());
}

// The client log up to the time of the start record. The version text's line break is a
// character reference, so that the record stays on one line.
std::string logOpening() {
    // Each search starts again at the beginning of the text. That ends because the inserted
    // character reference contains no line break itself, so every pass leaves one fewer.
    std::string version = Tavri::DosvaraVersionFull();
    for (std::size_t at = version.find('\n'); at != std::string::npos; at = version.find('\n'))
        version.replace(at, 1, "&#10;");
    // The opening stops right after the word "started", since the time that follows differs from
    // run to run. afterStartRecord compares this part literally and the time by its shape.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ClientLog>\n"
           "\t<Notification>plancalc (64-bit, " +
           version + ", library version " + libraryVersionText() + ") started ";
}

// The log after the start record's time stamp, which is checked apart.
std::string afterStartRecord(const std::string& log) {
    // Whatever does not fit comes back as a descriptive text with the whole log in it instead of
    // as a failure here. The caller compares the result with the records it expects, so its own
    // comparison fails and prints what was wrong.
    const std::string opening = logOpening();
    if (log.compare(0, opening.size(), opening) != 0)
        return "log opens with something else: " + log;
    const std::string rest = log.substr(opening.size());
    const std::string stamp = "9999-99-99, 99-99-99.999999</Notification>\n";
    // substr returns less than the stamp's length when the log breaks off early. hasShape then
    // refuses it by its size, so the substr after this check cannot start beyond the end.
    if (!hasShape(rest.substr(0, stamp.size()), stamp))
        return "start record without time stamp: " + log;
    return rest.substr(stamp.size());
}

// The stand-in server on the protocol's fixed ports, where plancalc looks for it.
Tavri::StandInServer::Options onProtocolPorts(const std::string& fixture,
                                              const std::string& fault = "") {
    // Both ports are fixed, so two of these servers cannot listen side by side in one network
    // namespace. Tests with several runs create the server inside the loop or a block, so that it
    // is gone before the next one starts.
    Tavri::StandInServer::Options options = standInOptions(fixture, fault);
    options.port = "11111";
    options.fallbackPort = "11112";
    return options;
}

class PlancalcProgramTest : public testing::Test {
protected:
    // Runs once for the suite, before its first test, and keeps the answer in a static member that
    // its tests share. A derived fixture that declares its own SetUpTestSuite hides this one and
    // has to call it itself, as StorageFaultTest does.
    static void SetUpTestSuite() { isolated_ = enterPrivateNetwork(); }

    void SetUp() override {
        // The two directories are kept apart so that a log counted in the working directory cannot
        // be confused with files of the configuration.
        boost::filesystem::create_directories(config());
        boost::filesystem::create_directories(work());
    }
    // Every client log that a test's runs left: each record one line, the whole an XML
    // document, as the independent parser reads it.
    void TearDown() override {
        // A log cut off by a full disk or a size limit lacks its end and cannot pass as an XML
        // document, so tests that cause this on purpose switch the check off.
        if (logMayBeIncomplete_)
            return;
        // The search covers the whole temporary directory, because a log may lie in the working
        // directory, in a data directory or wherever else a test pointed the run. Logs that a test
        // has deleted between its runs are no longer there to be checked, so a loop that clears
        // its data directory has the log of its last run examined.
        for (boost::filesystem::recursive_directory_iterator it(dir_.str()), end; it != end; ++it) {
            if (!hasShape(it->path().filename().string(),
                          "DosvaraClientLog_9999-99-99-99-99-99.999999.xml"))
                continue;
            // The checker runs as a process of its own and judges by its exit status. A failure
            // prints both its output streams and the log, because the temporary directory is gone
            // once the test has ended.
            const Outcome check = dosvara_test::runProcess(
                {"/usr/bin/python3", DOSVARA_CLIENT_LOG_CHECK, it->path().string()});
            EXPECT_EQ(check.exitStatus, 0)
                << it->path() << ":\n"
                << check.out << check.err << readWholeFile(it->path().string());
        }
    }
    void requireIsolation() {
        if (!isolated_)
            GTEST_SKIP() << "needs a network namespace of its own (run as root)";
    }
    void writeDefaultScript() {
        // This is the default script without extra keys. It is enough for the list commands, which
        // need no density map or beam model dictionary; full runs use prepare() instead.
        dir_.write("config/DosvaraDefault.xml", ImportFixture::settingsScript());
    }
    std::string config() const { return dir_.file("config"); }
    std::string work() const { return dir_.file("work"); }

    TempDir dir_;
    bool logMayBeIncomplete_ = false;  // the run's log is on a full disk
    static bool isolated_;
};

bool PlancalcProgramTest::isolated_ = false;

TEST_F(PlancalcProgramTest, PrintsTheBannerFirst) {
    // An unknown option ends the program early, so the banner can be read without a settings
    // script, data or server.
    const Outcome outcome = runPlancalc({"--unknown"}, work(), config());
    const std::string opening = "\nDosvara-plancalc Program (64-bit)\n";
    // The comparison at position 0 shows that nothing is printed ahead of the banner. The version
    // block is searched for separately, since its place further down does not matter here.
    EXPECT_EQ(outcome.out.compare(0, opening.size(), opening), 0) << outcome.out;
    const std::string versions = "\n" + Tavri::DosvaraVersionFull() +
                                 "\nUsing library version: " + libraryVersionText() + "\n\n";
    EXPECT_NE(outcome.out.find(versions), std::string::npos) << outcome.out;
}

TEST_F(PlancalcProgramTest, AnUnrecognisedOptionEndsWithStatusOneAndNoLog) {
    // The option differs from "--ListModels" in its upper case letters alone, so this also shows
    // that options are compared case by case. The second argument does not turn the call into a
    // run on data.
    const Outcome outcome = runPlancalc({"--listmodels", "x"}, work(), config());
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.err, "DosvaraClient called with unrecognized option: '--listmodels'.\n");
    EXPECT_TRUE(clientLogs(work()).empty());
}

TEST_F(PlancalcProgramTest, AMissingDataDirectoryIsLoggedEscapedInTheWorkingDirectory) {
    // The second directory exists and the first does not, so the error can only come from the data
    // directory. With no data directory to hold it, the client log is written into the working
    // directory.
    const Outcome outcome = runPlancalc({"no&<such", dir_.str()}, work(), config());
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.err, "Data Directory no&<such not present.\n");
    const std::vector<std::string> logs = clientLogs(work());
    ASSERT_EQ(logs.size(), 1u);
    // The console shows the name as given, while the log carries & and < as the character
    // references 38 and 60. Comparing everything after the start record also proves that this
    // error is the sole record and that the log was closed.
    EXPECT_EQ(afterStartRecord(readWholeFile(logs[0])),
              "\t<Error>Data Directory no&#38;&#60;such not present.</Error>\n</ClientLog>\n");
}

TEST_F(PlancalcProgramTest, AMissingOutputDirectoryIsReportedWithStatusOne) {
    const Outcome outcome = runPlancalc({dir_.str(), dir_.file("nowhere")}, work(), config());
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.err, "Output Directory " + dir_.file("nowhere") + " not present.\n");
    // Here the data directory exists, so the log goes there although the output directory is
    // missing.
    EXPECT_EQ(clientLogs(dir_.str()).size(), 1u);
}

TEST_F(PlancalcProgramTest, AFailedImportEndsWithTheFinalErrorRecord) {
    // No default script in the configuration directory.
    const Outcome outcome = runPlancalc({}, work(), config());
    EXPECT_EQ(outcome.exitStatus, 1);
    const std::string message =
        "Mandatory Default Script File 'DosvaraDefault.xml' not present in '" + config() + "/'";
    // The console gets the message raw behind its fixed prefix. The same message appears escaped
    // in the log, which is why the two expectations are built separately.
    EXPECT_EQ(outcome.err, "Terminated after error: " + message + "\n");
    const std::vector<std::string> logs = clientLogs(work());
    ASSERT_EQ(logs.size(), 1u);
    const std::string escaped =
        "Mandatory Default Script File &#39;DosvaraDefault.xml&#39; not "
        "present in &#39;" +
        config() + "/&#39;";
    // The failure is logged twice: once where it occurs and once as the final error when the run
    // ends. The exact comparison also fixes their order and the closing tag.
    EXPECT_EQ(afterStartRecord(readWholeFile(logs[0])),
              "\t<Error>" + escaped + "</Error>\n\t<Error>Final Error: " + escaped +
                  "</Error>\n</ClientLog>\n");
}

// Directory names are outside text: markup characters, line breaks and controls in
// them reach the records escaped, and the log reads back as XML with the raw texts
// (the controls as the replacement character).
TEST_F(PlancalcProgramTest, TheClientLogIsWellFormedWhateverTheDirectoryNames) {
    const std::string data = dir_.file("da&<ta");
    // The slash inside "</Error>" splits this name into two directory levels, and
    // create_directories makes both. If it were copied unescaped, the text would close the Error
    // element early. The escape character begins a terminal colour sequence, and the line break
    // would split the record.
    const std::string config = dir_.file("con</Error>fig&\x1b[31m\nx");
    boost::filesystem::create_directories(data);
    boost::filesystem::create_directories(config);
    const Outcome outcome = runPlancalc({data}, work(), config);
    EXPECT_EQ(outcome.exitStatus, 1);
    const std::vector<std::string> logs = clientLogs(data);
    ASSERT_EQ(logs.size(), 1u);
    // The log is read with the program's own XML parser, so the expected texts below are the raw
    // names after unescaping and not their escaped form.
    XMLParser log(logs[0]);
    ASSERT_EQ(log.getRootName(), "ClientLog");
    std::string readable = config;
    // XML 1.0 allows no escape character, not even as a character reference, so the log can only
    // hold a substitute. The three bytes are the replacement character U+FFFD in UTF-8. The line
    // break stays, since a reference to it is allowed.
    readable.replace(readable.find('\x1b'), 1, "\xEF\xBF\xBD");
    const std::string message =
        "Mandatory Default Script File 'DosvaraDefault.xml' not present in '" + readable + "/'";
    ASSERT_EQ(log.countChildren("ClientLog", 0, "Error"), 2);
    EXPECT_EQ(log.getChildText("ClientLog", 0, "Error", 0), message);
    EXPECT_EQ(log.getChildText("ClientLog", 0, "Error", 1), "Final Error: " + message);
}

TEST_F(PlancalcProgramTest, ListModelsWritesTheListIntoTheConfigurationDirectory) {
    requireIsolation();
    writeDefaultScript();
    // The server lives until the end of the test, so it is still listening while plancalc runs. It
    // is created after the isolation check because its ports are fixed.
    Tavri::StandInServer server(onProtocolPorts(machineFixture()));

    // The extra argument is not taken as a data or output directory: the list is found in the
    // configuration directory all the same.
    const Outcome outcome = runPlancalc({"--ListModels", "ignored"}, work(), config());
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const std::string path = config() + "/BeamModelList.xml";
    EXPECT_NE(outcome.out.find("\nWrote " + path + "\n\n"), std::string::npos) << outcome.out;
    EXPECT_EQ(readWholeFile(path), expectedBeamModelList());
    // A list command that succeeds leaves no client log, unlike a run on a data directory.
    EXPECT_TRUE(clientLogs(work()).empty());
}

TEST_F(PlancalcProgramTest, ListQueuePrintsTheDocumentBeforeWritingIt) {
    requireIsolation();
    writeDefaultScript();
    Tavri::StandInServer server(onProtocolPorts(machineFixture()));

    const Outcome outcome = runPlancalc({"--ListQueue"}, work(), config());
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const std::string path = config() + "/QueueList.xml";
    const std::string document = readWholeFile(path);
    EXPECT_NE(document.find("\t<QueueLengthNumber>0</QueueLengthNumber>\n"), std::string::npos);
    // The document and the message are searched for as one string. They must therefore follow each
    // other directly on the console, the document first.
    EXPECT_NE(outcome.out.find(document + "\nWrote " + path + "\n\n"), std::string::npos)
        << outcome.out;
}

// One list command: the name that ends up in the test's name, the option that starts it, and the
// file it writes into the configuration directory.
struct FailedListCase {
    const char* name;
    const char* option;
    const char* file;
};

// Without this function the test framework would print the bytes of the struct, which are pointers
// and change from run to run.
void PrintTo(const FailedListCase& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class FailedListCommandTest : public PlancalcProgramTest,
                              public testing::WithParamInterface<FailedListCase> {};

// An unreachable server: the list file is still written (empty), so that no stale list
// is read, and the status says that the command failed.
TEST_P(FailedListCommandTest, WritesAnEmptyListAndEndsWithStatusOne) {
    requireIsolation();
    writeDefaultScript();
    // The old content makes the later comparison meaningful: a program that left the file alone
    // would leave "stale" in it, and the check for an empty file would fail.
    dir_.write(std::string("config/") + GetParam().file, "stale");

    // No server is started. In a network namespace of its own the test can rely on nothing else
    // listening on the fixed ports, so the connection is bound to fail.
    const Outcome outcome = runPlancalc({GetParam().option}, work(), config());
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_EQ(outcome.err, "During connection to server: Unable to connect to server\n");
    EXPECT_EQ(readWholeFile(config() + "/" + GetParam().file), "");
}

INSTANTIATE_TEST_SUITE_P(Lists, FailedListCommandTest,
                         testing::Values(FailedListCase{"Models", "--ListModels",
                                                        "BeamModelList.xml"},
                                         FailedListCase{"Queue", "--ListQueue", "QueueList.xml"}),
                         [](const testing::TestParamInfo<FailedListCase>& info) {
                             // The result becomes part of the test's name, so it has to be unique
                             // within the suite and made of letters and digits.
                             return std::string(info.param.name);
                         });

// Xerces keeps a few bytes of every document that names an external DTD: sanitizer
// builds of the program know it, so the run ends as it would elsewhere, without a leak
// report.
TEST_F(PlancalcProgramTest, ASettingsScriptNamingADtdIsReadWithoutALeakReport) {
    requireIsolation();
    std::string script = ImportFixture::settingsScript();
    // The line goes in after the first line break, that is after the XML declaration and before
    // the root element, the place where XML allows a document type. The test writes no
    // settings.dtd.
    script.insert(script.find('\n') + 1, "<!DOCTYPE Settings SYSTEM \"settings.dtd\">\n");
    dir_.write("config/DosvaraDefault.xml", script);

    const Outcome outcome = runPlancalc({"--ListModels"}, work(), config());
    EXPECT_EQ(outcome.exitStatus, 1);
    const std::string failure = "During connection to server: Unable to connect to server\n";
    // The beginning alone is compared, so that a leak report printed afterwards is caught by the
    // next check, which shows the whole stream, and not by a bare mismatch here.
    EXPECT_EQ(outcome.err.substr(0, failure.size()), failure);
    EXPECT_EQ(outcome.err.find("ERROR: LeakSanitizer"), std::string::npos) << outcome.err;
}

TEST_F(PlancalcProgramTest, AListCommandWithoutDefaultScriptEndsWithStatusOne) {
    const Outcome outcome = runPlancalc({"--ListModels"}, work(), config());
    EXPECT_EQ(outcome.exitStatus, 1);
    EXPECT_NE(outcome.err.find("Mandatory Default Script File 'DosvaraDefault.xml' not present"),
              std::string::npos)
        << outcome.err;
    // Without the script the command fails before it touches the list. This differs from an
    // unreachable server, where an empty list file is left.
    EXPECT_FALSE(boost::filesystem::exists(config() + "/BeamModelList.xml"));
}

using PatientCase = dicomfixtures::PhantomCase;

// Two points define the density map. On the straight line between them a CT number of 0 lies 1000
// of 4000 units up, which gives 2.5 * 1000 / 4000 = 0.625. The CyberKnife test on the flipped
// image expects that density in water. Extra keys are appended inside the same Settings element.
std::string runSettings(const std::string& extraKeys = "") {
    return ImportFixture::settingsScript(
        "\t<DensityType>Mass</DensityType>\n\t<HUToDensityMap>\n"
        "\t\t<Mapping HU=\"-1000\" Density=\"0\"/>\n\t\t<Mapping HU=\"3000\" Density=\"2.5\"/>\n"
        "\t</HUToDensityMap>\n" +
        extraKeys);
}

std::string runBeamModelDictionary() {
    // The machine name and the energy select the beam model. The name LINAC1 and the energy 6 have
    // to fit the beams of the phantom's plan, and LINAC1_6X has to be the ID that
    // runMachineFixture offers, or the run finds no model.
    return "<?xml version=\"1.0\"?>\n<BeamModelDictionary><BeamModelMatch>\n"
           "<Entry TreatmentMachineName=\"LINAC1\" NominalBeamEnergy=\"6\" "
           "BeamModelID=\"LINAC1_6X\" DoseCalibrationCorrection=\"1\"/>\n"
           "</BeamModelMatch></BeamModelDictionary>\n";
}

// The stand-in server's machine for the plan's MLC (by default the 60 pairs of the IMRT plan),
// answering with the ramp dose. receipts: one machine of that receipt number per entry.
std::string runMachineFixture(
    const std::vector<int>& receipts = {3},
    const std::vector<double>& leafEdges = dosvara_test::RtPlanArrangements::varianBoundaries()) {
    std::string edges, retractions;
    for (double edge : leafEdges) {
        // This line has to come before the next one, because it asks whether an edge has been
        // written already. The first edge adds no retraction, the second adds "200.0", and later
        // ones add ", 200.0". That makes one retraction per leaf pair: 61 edges give 60.
        retractions += edges.empty() ? "" : (retractions.empty() ? "200.0" : ", 200.0");
        edges += (edges.empty() ? "" : ", ") + std::to_string(edge);
    }
    std::string machines;
    // The machines differ in their receipt number alone. Two entries, such as 3 and 5, thus stand
    // for two revisions of the same beam model, which the version map test relies on.
    for (const int receipt : receipts)
        machines += std::string(machines.empty() ? "" : ", ") +
                    "{\"beamModelID\": \"LINAC1_6X\", \"name\": \"Linac 1\", \"energy\": \"6\", "
                    "\"commissioningDate\": \"2020-12-01\", \"owner\": \"physics\", "
                    "\"receiptNmbr\": " +
                    std::to_string(receipt) +
                    ", \"collimatorLimits\": {\"mlcType\": \"MLC120\", \"leafEdges\": [" + edges +
                    "], \"maxLeafRetractions\": [" + retractions +
                    "], \"maxXJawRetraction\": 200.0, \"maxYJawRetraction\": 200.0}}";
    return "{\"sessionId\": 42, \"doseMode\": \"ramp\", \"machines\": [" + machines + "]}";
}

class PlancalcRunTest : public PlancalcProgramTest {
protected:
    // Without an output argument the run falls back on the settings or the data directory.
    Outcome run(PatientCase& patientCase, bool withBeamModelDictionary = true,
                const std::string& extraSettings = "", bool withOutputArgument = true) {
        // Files first, then the program. Tests that have to change a file between these two steps
        // call prepare() and launch() themselves.
        prepare(patientCase, withBeamModelDictionary, extraSettings);
        return launch(dir_.file("data"), withOutputArgument);
    }
    // The configuration, the data directory and an empty output directory.
    void prepare(PatientCase& patientCase, bool withBeamModelDictionary = true,
                 const std::string& extraSettings = "") {
        // The default script is overwritten on each call, so extra settings from an earlier run in
        // the same test do not carry over.
        dir_.write("config/DosvaraDefault.xml", runSettings(extraSettings));
        // Without the flag nothing is written, but nothing is deleted either. A dictionary that
        // the test placed there before stays in force, and RefusedImportTest uses this to supply
        // its own entry.
        if (withBeamModelDictionary)
            dir_.write("config/BeamModelDictionary.xml", runBeamModelDictionary());
        // The case adds its files to the directory without clearing it here. Tests with several
        // runs remove the directory first, so that files of two cases do not mix.
        patientCase.write(dir_.file("data"));
        boost::filesystem::create_directories(dir_.file("out"));
    }
    Outcome launch(const std::string& data, bool withOutputArgument = true,
                   unsigned long fileSizeLimit = 0, int timeoutSeconds = 120) {
        // The data directory comes first and the output directory second. Leaving the second out
        // makes the program choose where the results go.
        std::vector<std::string> arguments = {data};
        if (withOutputArgument)
            arguments.push_back(dir_.file("out"));
        return runPlancalc(arguments, work(), config(), fileSizeLimit, timeoutSeconds);
    }
    std::string log() const {
        const std::vector<std::string> logs = clientLogs(dir_.file("data"));
        // The text is returned only when there is exactly one log. With none or several the result
        // is empty, and searches for an expected record fail. A test that runs twice on one data
        // directory has to delete the first log, or this returns nothing.
        return logs.size() == 1 ? readWholeFile(logs[0]) : std::string();
    }
    // The RT Dose files in the output and the data directory.
    std::vector<std::string> doseFiles() const {
        // Both directories are searched, because results go into the data directory when no output
        // directory is given. A file counts by its prefix "RD." alone, whatever its ending, so
        // helper files with that beginning must be gone before this is called. Both directories
        // have to exist.
        std::vector<std::string> doses;
        for (const std::string& directory : {dir_.file("out"), dir_.file("data")})
            for (const auto& entry : boost::filesystem::directory_iterator(directory))
                if (entry.path().filename().string().rfind("RD.", 0) == 0)
                    doses.push_back(entry.path().string());
        return doses;
    }
    // CONFIG/ and ROOT/ in `text` stand for the configuration and the test's own directory.
    std::string placed(std::string text) const {
        // The last character of the marker, its slash, is kept: "CONFIG/c.xml" becomes the
        // configuration path followed by "/c.xml". The search goes on behind the inserted path, so
        // a path that happened to contain a marker would not be replaced again.
        for (const auto& [marker, path] :
             {std::pair<std::string, std::string>{"CONFIG/", config()}, {"ROOT/", dir_.str()}})
            for (std::size_t at = text.find(marker); at != std::string::npos;
                 at = text.find(marker, at + path.size()))
                text.replace(at, marker.size() - 1, path);
        return text;
    }
    // A refused run: its text on the console and as an Error record, status 1, no RT Dose.
    void expectRefused(const Outcome& outcome, const std::string& text) const {
        // The same text is expected raw on the console and escaped in the log. Since log() needs
        // exactly one client log in the data directory, this also fails when the refusal left none
        // there.
        EXPECT_EQ(outcome.exitStatus, 1);
        EXPECT_EQ(outcome.err, "Terminated after error: " + text + "\n");
        EXPECT_EQ(doseFiles(), std::vector<std::string>());
        EXPECT_NE(log().find("\t<Error>" + escapeXML(text) + "</Error>\n"), std::string::npos)
            << log();
    }
};

// The server's ramp (1 + i + width * (j + height * k) in its axis order) seen in the CT's
// orientation: the server's axes run against the image's where the position turns the
// patient (HFP x and y, FFS x and z, FFP y and z). Read back with DCMTK and with the
// independent pydicom reader.
void checkRampDose(const std::string& path, const std::string& position) {
    // HFS turns nothing, and each of the other positions reverses exactly two axes, because the
    // patient is turned and not mirrored. The flags say which index of the stored image has to be
    // counted from the far end.
    const bool flipColumns = position == "HFP" || position == "FFS";
    const bool flipRows = position == "HFP" || position == "FFP";
    const bool flipFrames = position == "FFS" || position == "FFP";
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    DcmDataset& data = *file.getDataset();
    Uint16 rows = 0, columns = 0, bits = 0;
    Sint32 frames = 0;
    OFString scalingText;
    ASSERT_TRUE(data.findAndGetUint16(DCM_Rows, rows).good());
    ASSERT_TRUE(data.findAndGetUint16(DCM_Columns, columns).good());
    ASSERT_TRUE(data.findAndGetUint16(DCM_BitsAllocated, bits).good());
    ASSERT_TRUE(data.findAndGetSint32(DCM_NumberOfFrames, frames).good());
    ASSERT_TRUE(data.findAndGetOFString(DCM_DoseGridScaling, scalingText).good());
    const double scaling = std::stod(scalingText.c_str());
    // The multiplication is done in size_t, since a product of 16-bit rows and columns with the
    // frames could exceed an int.
    const std::size_t count = std::size_t(rows) * columns * std::size_t(frames);
    std::vector<float> expected(count);
    for (std::size_t f = 0; f < std::size_t(frames); ++f)
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t c = 0; c < columns; ++c) {
                // Each index is reversed or kept on its own. For HFP with 4 columns and 3 rows,
                // the first stored voxel has i = 3, j = 2 and k = 0, so its expected dose is 1 + 3
                // + 4 * 2 = 12. For HFS it would be 1.
                const std::size_t i = flipColumns ? columns - 1 - c : c;
                const std::size_t j = flipRows ? rows - 1 - r : r;
                const std::size_t k = flipFrames ? std::size_t(frames) - 1 - f : f;
                // The position in the array follows the order of the file, with columns fastest
                // and frames slowest. The value follows the server's axes. Mixing the two would
                // hide a missing flip.
                expected[c + columns * (r + rows * f)] =
                    static_cast<float>(1 + i + columns * (j + rows * k));
            }
    double largest = 0;
    // The stored integers may have 32 or 16 bits, and DCMTK needs the matching getter. The pointer
    // it returns belongs to the data set, so it is used while the file object is alive.
    if (bits == 32) {
        const Uint32* stored = nullptr;
        ASSERT_TRUE(data.findAndGetUint32Array(DCM_PixelData, stored).good());
        for (std::size_t n = 0; n < count; ++n)
            largest = std::max(largest, std::fabs(stored[n] * scaling - expected[n]));
    } else {
        const Uint16* stored = nullptr;
        ASSERT_TRUE(data.findAndGetUint16Array(DCM_PixelData, stored).good());
        for (std::size_t n = 0; n < count; ++n)
            largest = std::max(largest, std::fabs(stored[n] * scaling - expected[n]));
    }
    // One step of the scaling is the finest dose the file can express, so a stored value may
    // differ from the exact dose by up to that much and no more.
    EXPECT_LE(largest, scaling) << position;

    // The expected dose is handed to the independent reader as plain 32-bit floats, in the same
    // order as the pixel data. The inner block closes the stream, so the data is on disk before
    // the reader starts.
    const std::string raw = path + ".expected.f32";
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(expected.data()),
                  static_cast<std::streamsize>(count * sizeof(float)));
    }
    const Outcome read = dosvara_test::runProcess(
        {"/usr/bin/python3", DOSVARA_RTDOSE_READER, path, raw, std::to_string(columns),
         std::to_string(rows), std::to_string(frames)},
        "", {}, 120);
    // The helper file goes before any assertion can leave the function. Its name starts with that
    // of the dose file, so doseFiles() would otherwise count it as a second result.
    boost::filesystem::remove(raw);
    // The status is asserted first, because read_json throws on output that is not JSON, such as
    // that of a reader that failed.
    ASSERT_EQ(read.exitStatus, 0) << read.err;
    boost::property_tree::ptree json;
    std::istringstream in(read.out);
    boost::property_tree::read_json(in, json);
    EXPECT_LE(json.get<double>("maxDifference"), scaling) << position;
}

class PatientPositionRunTest : public PlancalcRunTest,
                               public testing::WithParamInterface<const char*> {};

TEST_P(PatientPositionRunTest, ThePatientIsImportedAndCalculated) {
    requireIsolation();
    Tavri::StandInServer server(onProtocolPorts(runMachineFixture()));
    PatientCase patientCase;
    patientCase.position = GetParam();
    const Outcome outcome = run(patientCase);
    const std::string text = log();
    // Each search starts where the previous state was found, so the states have to appear in this
    // order. A missing state stops the test at once, before its invalid position can be used as
    // the start of the next search.
    std::size_t at = 0;
    for (const char* state : {"DataImportComplete", "ScriptImportComplete", "ConnectionEstablished",
                              "TaskInitiated", "CalculationResultReceived", "TaskCompleted"}) {
        at = text.find("\t<State>" + std::string(state) + "</State>\n", at);
        ASSERT_NE(at, std::string::npos) << state << "\n" << outcome.err << text;
    }
    // The request is named after the study, the plan and a running number that starts at 0, joined
    // as study/plan_0. Both UIDs come from the fixture, so this shows that they were read from the
    // files.
    EXPECT_NE(text.find("Issued calculation request " + patientCase.patient.studyInstanceUID + "/" +
                        patientCase.plan.sopInstanceUID + "_0 with BeamModelID LINAC1_6X"),
              std::string::npos)
        << text;
    // The session recovery script is written before the connection and is still there after a run
    // that succeeded.
    EXPECT_TRUE(boost::filesystem::is_regular_file(dir_.file("out/SessionRecovery.xml")));
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    // The search stops at the opening quotation mark, because the value behind it is not fixed.
    ASSERT_NE(text.find("\t<State>JobFinished=\""), std::string::npos) << text;
    const std::vector<std::string> doses = doseFiles();
    ASSERT_EQ(doses.size(), 1u);
    checkRampDose(doses[0], GetParam());
}

INSTANTIATE_TEST_SUITE_P(Positions, PatientPositionRunTest,
                         testing::Values("HFS", "HFP", "FFS", "FFP"));

// The stored values of an RT Dose file and their scaling, as written.
struct StoredValues {
    // Kept as text, so that two files can be compared exactly as written, without rounding in a
    // conversion.
    std::string scaling;
    std::vector<Uint32> values;
};

// Whatever cannot be read leaves the values empty instead of failing here. Two unreadable files
// would therefore compare equal, which is why the caller asserts that the first result is not
// empty.
StoredValues storedValues(const std::string& path) {
    StoredValues stored;
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad())
        return stored;
    DcmDataset& data = *file.getDataset();
    Uint16 bits = 0;
    OFString scaling;
    unsigned long count = 0;
    if (data.findAndGetUint16(DCM_BitsAllocated, bits).bad() ||
        data.findAndGetOFString(DCM_DoseGridScaling, scaling).bad())
        return stored;
    stored.scaling = scaling.c_str();
    if (bits == 32) {
        const Uint32* values = nullptr;
        // The values are copied, because the array belongs to the data set and disappears with the
        // file object at the end of this function.
        if (data.findAndGetUint32Array(DCM_PixelData, values, &count).good())
            stored.values.assign(values, values + count);
    } else {
        const Uint16* values = nullptr;
        // Values of 16 bits are widened to 32 on copying, so that the caller has one type to
        // compare.
        if (data.findAndGetUint16Array(DCM_PixelData, values, &count).good())
            stored.values.assign(values, values + count);
    }
    return stored;
}

// The stand-in's machines for the first `models` beam models of the phantom's plan (6 MV; 10 MV
// flattening filter free), the dose made as `doseFields` say.
std::string machinesForModels(std::size_t models, const std::string& doseFields) {
    // The ramp fixture serves as a source of text: one machine is cut out of it, and its own dose
    // mode is dropped in favour of the fields passed in.
    const std::string ramp = runMachineFixture();
    const std::string opening = "\"machines\": [";
    const std::size_t from = ramp.find(opening) + opening.size();
    // The cut begins behind the opening bracket of the machine list and ends at the last "]}",
    // which closes that list. An earlier "]" belongs to the leaf edges or the retractions, so a
    // search from the front would cut the machine in two.
    const std::string sixMV = ramp.substr(from, ramp.rfind("]}") - from);
    std::string machines = sixMV;
    // The second machine is a copy of the first with its ID and energy replaced. It keeps the leaf
    // edges, because both beams are planned on the same collimator. For a value other than 2 one
    // machine is returned.
    if (models == 2) {
        std::string tenMV = sixMV;
        for (const auto& [before, after] :
             {std::pair<std::string, std::string>{"LINAC1_6X", "LINAC1_10X"},
              {"\"energy\": \"6\"", "\"energy\": \"10FFF\""}})
            tenMV.replace(tenMV.find(before), before.size(), after);
        machines += ", " + tenMV;
    }
    return "{\"sessionId\": 42, " + doseFields + ", \"machines\": [" + machines + "]}";
}

class AnswerAtOnceRunTest : public PlancalcRunTest,
                            public testing::WithParamInterface<std::size_t> {};

// A server that answers every calculation request at once from the recording of an earlier run,
// without reading the request, speaks the protocol: plancalc completes against it, one
// recorded answer per beam model, and stores the recorded dose, not the one the server would
// calculate now.
TEST_P(AnswerAtOnceRunTest, TheRunCompletesWithTheRecordedDose) {
    requireIsolation();
    const std::size_t models = GetParam();
    PatientCase patientCase;
    // The added beam needs a beam model of its own, so the plan is split into two calculation
    // requests and the recording has to hold two answers.
    if (models == 2)
        patientCase.plan.beams.push_back(
            dosvara_test::RtPlanArrangements::imrtSlidingWindow().beams.front());
    // prepare() writes a dictionary with one entry, which the next statement overwrites with both.
    // In the opposite order the entry for the second beam model would be lost.
    prepare(patientCase);
    dir_.write("config/BeamModelDictionary.xml",
               "<?xml version=\"1.0\"?>\n<BeamModelDictionary><BeamModelMatch>\n"
               "<Entry TreatmentMachineName=\"LINAC1\" NominalBeamEnergy=\"6\" "
               "BeamModelID=\"LINAC1_6X\" DoseCalibrationCorrection=\"1\"/>\n"
               "<Entry TreatmentMachineName=\"LINAC1\" NominalBeamEnergy=\"10\" "
               "FluenceMode=\"FFF\" BeamModelID=\"LINAC1_10X\" DoseCalibrationCorrection=\"1\"/>\n"
               "</BeamModelMatch></BeamModelDictionary>\n");
    const std::string recording = dir_.file("recording");

    // Declared outside the block, so that the first run's dose survives the server that produced
    // it. The block ends that server and frees the fixed ports for the second one.
    StoredValues recorded;
    {
        Tavri::StandInServer::Options options =
            onProtocolPorts(machinesForModels(models, "\"doseMode\": \"ramp\""));
        options.recordInto = recording;
        Tavri::StandInServer server(options);
        const Outcome outcome = launch(dir_.file("data"));
        ASSERT_EQ(outcome.exitStatus, 0) << outcome.err << log();
        const std::vector<std::string> doses = doseFiles();
        ASSERT_EQ(doses.size(), 1u);
        recorded = storedValues(doses[0]);
        // Guards the comparison at the end: storedValues() returns nothing for an unreadable file,
        // and two empty results would count as equal.
        ASSERT_FALSE(recorded.values.empty());
        // The first run's dose and log are removed. With them in place, doseFiles() would count
        // two files and log() would return an empty text, since it accepts exactly one log.
        for (const std::string& path : doses)
            boost::filesystem::remove(path);
        for (const std::string& path : clientLogs(dir_.file("data")))
            boost::filesystem::remove(path);
    }

    // Densities times 5 now: a dose calculated by this server differs from the recorded one.
    Tavri::StandInServer::Options options =
        onProtocolPorts(machinesForModels(models, "\"doseScale\": 5.0"));
    // This server has a different dose scale, so a dose it calculated itself would not equal the
    // recording. Equality below can only come from the recorded answers.
    options.answerAtOnceFrom = recording;
    Tavri::StandInServer server(options);
    const Outcome outcome = launch(dir_.file("data"));
    const std::string text = log();
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err << text;
    for (const char* state : {"TaskCompleted", "JobFinished"})
        EXPECT_NE(text.find("\t<State>" + std::string(state)), std::string::npos) << text;
    const std::vector<std::string> doses = doseFiles();
    ASSERT_EQ(doses.size(), 1u) << text;
    const StoredValues answered = storedValues(doses[0]);
    EXPECT_EQ(answered.scaling, recorded.scaling);
    // Compared through a truth value, so a difference is reported as such without printing both
    // dose grids number by number.
    EXPECT_TRUE(answered.values == recorded.values);

    // The server notes the number of the recorded answer it sent on lines of its own. Collecting
    // them in order shows that the answers were used once each and from the first on.
    std::vector<std::string> fromRecording;
    for (const std::string& line : server.received())
        if (!Tavri::jsonField(line, "answeredFromRecording").empty())
            fromRecording.push_back(Tavri::jsonField(line, "answeredFromRecording"));
    const std::vector<std::string> expected =
        models == 2 ? std::vector<std::string>{"1", "2"} : std::vector<std::string>{"1"};
    EXPECT_EQ(fromRecording, expected);
    const std::vector<int> types = server.receivedTypes();
    // No calculation request may have been decoded, since the server answers without reading it.
    // The machines are asked for once, also when the plan needs two beam models.
    EXPECT_EQ(std::count(types.begin(), types.end(), 7), 0) << "a request was decoded";
    EXPECT_EQ(std::count(types.begin(), types.end(), 16), 1) << "machine request";
}

INSTANTIATE_TEST_SUITE_P(BeamModels, AnswerAtOnceRunTest, testing::Values(1u, 2u));

// All three coordinates come back as one text, as the file has them. A file that cannot be read
// yields a message with its path, which does not equal a position, so the comparison in the test
// fails and shows the reason.
std::string doseImagePosition(const std::string& path) {
    DcmFileFormat file;
    OFString position;
    if (file.loadFile(path.c_str()).bad() ||
        file.getDataset()->findAndGetOFStringArray(DCM_ImagePositionPatient, position).bad())
        return "unreadable " + path;
    return position.c_str();
}

// A plan in another frame is calculated when a registration links it or when it references
// this structure set; the second is announced naming both frames. Of the registrations into
// the plan's frame the one from the image set's is applied: the identity, where the one from
// another frame would move the dose grid 50 mm.
TEST_F(PlancalcRunTest, APlanInAnotherFrameIsCalculatedWhenLinked) {
    requireIsolation();
    const struct {
        const char* name;
        bool registered;
        bool otherRegistrationFirst;
    } cases[] = {
        {"registered", true, false},
        {"registered after one from another frame", true, true},
        {"on this structure set", false, false},
    };
    std::vector<std::string> positions;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tavri::StandInServer server(onProtocolPorts(runMachineFixture()));
        PatientCase patientCase;
        // The plan lies in a new frame in all three cases, so it needs a link to be calculated.
        patientCase.planFrame = dicomfixtures::newUID();
        // The plan is made to reference some other structure set, so the registration is the only
        // link left. Without this change the reference to the structure set would link the plan as
        // well, and the test would prove nothing about registrations.
        if (c.registered) {
            patientCase.planStructureSetUID = dicomfixtures::newUID();
            patientCase.withRegistration = true;
        }
        // This adds a registration into the plan's frame that starts from a frame unknown to the
        // image set. Taking whichever comes first would apply the wrong one.
        if (c.otherRegistrationFirst)
            patientCase.otherRegistrationFrom = dicomfixtures::newUID();
        // Both directories are cleared, so that files of the previous case are neither imported
        // again nor counted as this run's dose.
        boost::filesystem::remove_all(dir_.file("data"));
        boost::filesystem::remove_all(dir_.file("out"));
        const Outcome outcome = run(patientCase);
        const std::string text = log();
        EXPECT_NE(text.find("\t<State>TaskCompleted</State>\n"), std::string::npos)
            << outcome.err << text;
        const std::string warning =
            "\t<Warning>Treatment plan references the structure set but "
            "lies in Frame of Reference " +
            patientCase.planFrame + " while the image set lies in " +
            patientCase.patient.frameOfReferenceUID + "; no registration is applied.</Warning>\n";
        // The warning is expected in the third case and has to be absent in the first two, where a
        // registration is applied.
        EXPECT_EQ(text.find(warning) != std::string::npos, !c.registered) << text;
        const std::vector<std::string> doses = doseFiles();
        ASSERT_EQ(doses.size(), 1u);
        positions.push_back(doseImagePosition(doses[0]));
    }
    // All three runs have to place the dose grid alike: the right registration is the identity,
    // and the link through the structure set applies none. The registration from the other frame
    // would show here as a shift of 50 mm.
    EXPECT_EQ(positions[1], positions[0]);
    EXPECT_EQ(positions[2], positions[0]);
}

// One settings key with its level, indented as a child of Settings. The results can be joined with
// other keys by simple addition, since each ends its line.
std::string levelSetting(const std::string& key, const std::string& level) {
    return "\t<" + key + ">" + level + "</" + key + ">\n";
}

// The RT Dose carries the CT's study and frame and the DICOM plan's SOP instance UID exactly
// as read: UIDs of the full 64 characters, texts that are no UIDs, an empty frame.
TEST_F(PlancalcRunTest, TheRtDoseLinksToItsCtAndPlanAsRead) {
    requireIsolation();
    // The prefix has 27 characters, the sevens add 35 and the final dot one, which makes 63. One
    // digit then completes a UID of 64 characters, the longest that DICOM allows, and keeps the
    // three UIDs apart.
    const std::string longest = "1.2.826.0.1.3680043.2.1125." + std::string(35, '7') + ".";
    ASSERT_EQ((longest + "1").size(), 64u);
    const struct {
        const char* name;
        std::string study, frame, plan;  // plan empty: the fixture's
    } cases[] = {
        {"UIDs of 64 characters", longest + "1", longest + "2", longest + "3"},
        {"CT texts that are no UIDs", "STUDY-1", "FRAME-1", ""},
        // An empty study leaves the patient model without its identifier, before any dose.
        {"empty frame of reference", dicomfixtures::newUID(), "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tavri::StandInServer server(onProtocolPorts(runMachineFixture()));
        boost::filesystem::remove_all(dir_.file("data"));
        boost::filesystem::remove_all(dir_.file("out"));
        PatientCase patientCase;
        patientCase.patient.studyInstanceUID = c.study;
        patientCase.patient.frameOfReferenceUID = c.frame;
        // An empty plan UID in the table leaves the fixture's own in place. The check below
        // therefore compares with the case as it was written, not with the table.
        if (!c.plan.empty())
            patientCase.plan.sopInstanceUID = c.plan;
        const Outcome outcome = run(patientCase);
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err << log();
        const std::vector<std::string> doses = doseFiles();
        ASSERT_EQ(doses.size(), 1u) << log();
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(doses[0].c_str()).good());
        DcmDataset& data = *file.getDataset();
        OFString study, frame, plan;
        EXPECT_TRUE(data.findAndGetOFString(DCM_StudyInstanceUID, study).good());
        EXPECT_TRUE(data.findAndGetOFString(DCM_FrameOfReferenceUID, frame).good());
        // The plan's UID sits inside a sequence, so the search has to descend into nested items,
        // which the last argument switches on. The study and the frame are attributes of the top
        // level.
        EXPECT_TRUE(data.findAndGetOFString(DCM_ReferencedSOPInstanceUID, plan, 0, true).good());
        EXPECT_EQ(study.c_str(), c.study);
        // For the case without a frame the attribute has to exist and be empty. The lookup before
        // must succeed, so a file that leaves the attribute out does not pass.
        EXPECT_EQ(frame.c_str(), c.frame);
        EXPECT_EQ(plan.c_str(), patientCase.plan.sopInstanceUID);
    }
}

// The DICOM library's warnings about a plan file (an element of odd length at its end) stay off
// the console; the plan is read and calculated.
TEST_F(PlancalcRunTest, TheDicomLibrarysMessagesAboutThePlanStayOffTheConsole) {
    requireIsolation();
    Tavri::StandInServer server(onProtocolPorts(runMachineFixture()));
    PatientCase patientCase;
    patientCase.plan.oddLengthTail = true;
    const Outcome outcome = run(patientCase);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err << log();
    // The stream is compared with an empty text, so a single line of the library's would fail the
    // test.
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(doseFiles().size(), 1u);
}

// The opens of the files of the watched directories, by name, as the kernel reports them.
class OpenCounter {
public:
    // Non-blocking, so that reading an empty queue returns an error and not a wait. The descriptor
    // is closed on exec, so the plancalc process that is started later does not inherit it.
    explicit OpenCounter(const std::vector<std::string>& directories)
        : descriptor_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // A watch covers the files directly in its directory and not those further down, so each
        // directory of interest has to be passed by itself. The number returned for a watch is
        // what later events carry in place of the path.
        for (const std::string& directory : directories)
            watches_[inotify_add_watch(descriptor_, directory.c_str(), IN_OPEN)] = directory;
    }
    ~OpenCounter() { ::close(descriptor_); }
    // Not copyable, because two objects would close the same descriptor.
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    std::map<std::string, int> opens() {
        std::vector<char> events(1 << 20);
        // Events pile up in the kernel while the program runs and are fetched here afterwards. The
        // loop ends when the read returns nothing more, which for this descriptor means that the
        // queue is empty.
        for (ssize_t got; (got = ::read(descriptor_, events.data(), events.size())) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
                // An event without a name concerns the watched directory itself, as when the scan
                // opens it to list its entries, and is not a file's.
                if (event->len > 0)
                    ++opens_[watches_[event->wd] + "/" + event->name];
                // Records have different lengths: the fixed part is followed by len bytes of name,
                // padding included. Advancing by the fixed size alone would read the next event
                // out of the middle of a name.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens_;
    }

private:
    int descriptor_;
    std::map<int, std::string> watches_;
    std::map<std::string, int> opens_;
};

// The scan and the file's reader each open a DICOM file once and read it whole; nothing in
// between reads it again.
TEST_F(PlancalcRunTest, EachDicomFileIsOpenedOnceByTheScanAndOnceByItsReader) {
    requireIsolation();
    Tavri::StandInServer server(onProtocolPorts(runMachineFixture()));
    PatientCase patientCase;
    prepare(patientCase);
    // The counter is created after the files are written and before the program starts. Earlier,
    // it would count the fixture's own opens; later, it would miss some of the program's.
    OpenCounter counter({dir_.file("data"), dir_.file("data/ct")});
    const Outcome outcome = launch(dir_.file("data"));
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err << log();
    unsigned dicomFiles = 0;
    for (const auto& [name, opens] : counter.opens()) {
        // Names shorter than the ending are left out first, because size() - 4 would wrap around
        // for them. Files without the ending, such as the client log, are opened for other reasons
        // and not counted.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".dcm") != 0)
            continue;
        ++dicomFiles;
        EXPECT_EQ(opens, 2) << name;
    }
    // Ensures that the loop above has looked at something. Without this, a run in which no open
    // was seen at all would pass.
    EXPECT_GE(dicomFiles, 3u);
}

// The configuration dictionaries layer their scripts over the default, or say why not.
TEST_F(PlancalcRunTest, TheDictionariesChooseTheCaseScriptsOrSayWhyNot) {
    requireIsolation();
    // Builds a dictionary file with a single entry in the given section. The entry's attributes
    // are passed as text, so that each case can name the keys it wants to match.
    const auto dictionary = [](const std::string& section, const std::string& entry) {
        return "<?xml version=\"1.0\"?>\n<Config><" + section + "><Entry " + entry + "/></" +
               section + "></Config>\n";
    };
    const std::string instance =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Calibration>\n\t<DensityType>Mass"
        "</DensityType>\n\t<HUToDensityMap>\n\t\t<Mapping HU=\"-1000\" Density=\"0\"/>\n"
        "\t\t<Mapping HU=\"3000\" Density=\"2.5\"/>\n\t</HUToDensityMap>\n</Calibration>\n";
    // A case needs a dictionary, its content and the record it must cause. The two further fields
    // are for a case whose entry names a file that really exists; the others leave them empty.
    const struct {
        std::string file, content, record;
        std::string otherFile = "", otherContent = "";  // a file the entry names
    } cases[] = {
        {"CaseClassDictionary.xml",
         dictionary("CaseClassMatch", "RTPlanLabel=\"Lung\" CaseClass=\"lung.xml\""),
         "\t<Warning>No Case Class Specific Script found for: LINAC1_LABEL_PLAN</Warning>\n"},
        {"CaseClassDictionary.xml",
         dictionary("CaseClassMatch", "RTPlanLabel=\"label\" CaseClass=\"absent.xml\""),
         "\t<Warning>Case Class Specific Script: absent.xml not present</Warning>\n"},
        {"CaseClassDictionary.xml",
         dictionary("CaseClassMatch",
                    "TreatmentMachineName=\"Linac1\" CaseClass=\"DosvaraDefault.xml\""),
         "\t<Notification>Read configuration script file CONFIG/DosvaraDefault.xml"
         "</Notification>\n\t<State>ScriptImportComplete</State>\n"},
        {"CTCalibrationDictionary.xml",
         dictionary("CTCalibrationMatch",
                    "ManufacturerModelName=\"Other\" CTCalibrationInstance=\"c.xml\""),
         "\t<Warning>CT Calibration Dictionary did not contain a valid entry for "
         "ManufacturerModelName: FixtureScanner</Warning>\n"},
        // Keys compare upper-cased; the entry naming description and kernel wins over the
        // scanner's own.
        {"CTCalibrationDictionary.xml",
         "<?xml version=\"1.0\"?>\n<Config><CTCalibrationMatch>\n"
         "<Entry ManufacturerModelName=\"fixturescanner\" CTCalibrationInstance=\"any.xml\"/>\n"
         "<Entry ManufacturerModelName=\"FixtureScanner\" StudyDescription=\"FIXTURE STUDY\" "
         "ConvolutionKernel=\"b30f\" CTCalibrationInstance=\"scanner.xml\"/>\n"
         "</CTCalibrationMatch></Config>\n",
         "\t<Notification>Associating HU-to-density map scanner.xml from dictionary"
         "</Notification>\n",
         "scanner.xml", instance},
        {"CTCalibrationDictionary.xml",
         dictionary("CTCalibrationMatch",
                    "ManufacturerModelName=\"FixtureScanner\" CTCalibrationInstance=\"c.xml\""),
         "\t<Warning>CT Calibration Instance File CONFIG/c.xml not present.</Warning>\n"},
    };
    for (const auto& c : cases) {
        // Created in the loop, so that every run meets a fresh server and the fixed ports are free
        // again before the next one.
        Tavri::StandInServer server(onProtocolPorts(runMachineFixture()));
        boost::filesystem::remove_all(dir_.file("data"));
        // The whole configuration directory goes, since a dictionary left by the previous case
        // would take effect in this one. run() then writes the default script and the beam model
        // dictionary again.
        boost::filesystem::remove_all(config());
        dir_.write("config/" + c.file, c.content);
        if (!c.otherFile.empty())
            dir_.write("config/" + c.otherFile, c.otherContent);
        PatientCase patientCase;
        const Outcome outcome = run(patientCase);
        // The markers are replaced here because the table is filled with texts that do not know
        // the temporary directory.
        const std::string record = placed(c.record);
        const std::string text = log();
        EXPECT_NE(text.find(record), std::string::npos) << record << text;
        // A dictionary that does not match, or that names a missing script, costs a warning but
        // does not stop the calculation.
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    }
}

// A line break in an outside text stays inside its record, as a character reference.
TEST_F(PlancalcRunTest, AnOutsideLineBreakStaysInItsRecord) {
    requireIsolation();
    Tavri::StandInServer server(onProtocolPorts(runMachineFixture()));
    dir_.write("config/CTCalibrationDictionary.xml",
               "<?xml version=\"1.0\"?>\n<Config><CTCalibrationMatch><Entry "
               "ManufacturerModelName=\"Other\" CTCalibrationInstance=\"c.xml\"/>"
               "</CTCalibrationMatch></Config>\n");
    PatientCase patientCase;
    // Both kinds of line break are in the name, because each would end a line in the log if
    // written raw. They are expected as the references 10 and 13.
    patientCase.scannerModel = "Fixture\nScanner\r2";
    const Outcome outcome = run(patientCase);
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
    const std::string text = log();
    // The search text starts with the line break before the record and ends with the one after it,
    // so the warning has to fill exactly one line.
    EXPECT_NE(text.find("\n\t<Warning>CT Calibration Dictionary did not contain a valid entry for "
                        "ManufacturerModelName: Fixture&#10;Scanner&#13;2</Warning>\n"),
              std::string::npos)
        << text;
}

// The version map asks for a revision of a model, the last entry for it counting; without an
// entry the newest revision the server holds is calculated.
TEST_F(PlancalcRunTest, TheVersionMapChoosesTheRevisionOfEachModel) {
    requireIsolation();
    // The entries are a list of pairs and not a map, because one case needs two entries for the
    // same model and depends on their order.
    const auto versions = [](const std::vector<std::pair<std::string, int>>& entries) {
        std::string keys = "\t<BeamModelVersionMap>\n";
        for (const auto& [model, revision] : entries)
            keys += "\t\t<Entry ModelID=\"" + model + "\" Revision=\"" + std::to_string(revision) +
                    "\"/>\n";
        return keys + "\t</BeamModelVersionMap>\n";
    };
    // The server holds revisions 3 and 5. Without an entry, or with one for another model, the
    // newest is taken, which is 5. Of two entries for the same model the last counts, so 5
    // followed by 3 gives 3. An ID in lower case does not match, so it leaves 5.
    const struct {
        std::string settings;
        int revision;
    } cases[] = {
        {"", 5},
        {versions({{"OTHER_6X", 3}}), 5},
        {versions({{"LINAC1_6X", 5}, {"LINAC1_6X", 3}}), 3},
        {versions({{"linac1_6x", 3}}), 5},
    };
    for (const auto& c : cases) {
        Tavri::StandInServer server(onProtocolPorts(runMachineFixture({3, 5})));
        // This also removes the case script of the previous case, which would otherwise go on
        // choosing its revision.
        boost::filesystem::remove_all(dir_.file("data"));
        boost::filesystem::remove_all(dir_.file("out"));
        // Written before run(), which adds the patient's files to the same directory.
        if (!c.settings.empty())  // the map belongs to a case script, not the default one
            dir_.write("data/DosvaraScript.xml",
                       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>\n" + c.settings +
                           "</Settings>\n");
        PatientCase patientCase;
        const Outcome outcome = run(patientCase);
        const std::string text = log();
        EXPECT_EQ(outcome.exitStatus, 0) << c.settings << outcome.err;
        // The closing tag is part of the search, so that a revision with further digits, such as
        // 30 for 3, does not pass.
        EXPECT_NE(text.find("_0 with BeamModelID LINAC1_6X revision " + std::to_string(c.revision) +
                            "</Notification>"),
                  std::string::npos)
            << c.settings << text;
    }
}

// The case script of the data directory is the last layer: its Machine names the beam model
// of every beam, even one the dictionary does not know.
TEST_F(PlancalcRunTest, TheCaseScriptOfTheDataDirectoryIsTheLastLayer) {
    requireIsolation();
    Tavri::StandInServer server(onProtocolPorts(runMachineFixture()));
    PatientCase patientCase;
    // No entry of the dictionary matches this machine, and without the case script the import
    // would refuse the first beam. A successful run therefore shows that the script's Machine was
    // used.
    for (auto& beam : patientCase.plan.beams)
        beam.machine = "OTHER";
    dir_.write("data/DosvaraScript.xml",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>\n"
               "\t<Machine>LINAC1_6X</Machine>\n</Settings>\n");
    const Outcome outcome = run(patientCase);
    const std::string text = log();
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err << text;
    EXPECT_NE(text.find("with BeamModelID LINAC1_6X"), std::string::npos) << text;
    EXPECT_NE(text.find("\t<State>JobFinished=\""), std::string::npos) << text;
}

// Damage done to one file of the written data directory, as a user's copy may have it.
std::function<void(const std::string&)> damaged(const std::string& file,
                                                const dicomfixtures::TagMutation& mutation) {
    // The damage is applied later, once the case has written its files, so file and mutation are
    // captured by value: the arguments are gone by then.
    return [file, mutation](const std::string& data) {
        const std::string path = data + "/" + file;
        DcmFileFormat good;
        // The file is about to be overwritten under its own name. DCMTK may leave large values in
        // the file until they are needed, so everything has to be in memory before the writing
        // starts.
        if (good.loadFile(path.c_str()).bad() || good.loadAllDataIntoMemory().bad())
            throw std::runtime_error("cannot load " + path);
        dicomfixtures::writeMutated(good, mutation, path);
    };
}

// One file of the written data directory with its last `removed` bytes gone, as an interrupted
// copy leaves it.
std::function<void(const std::string&)> cutShort(const std::string& file, std::uintmax_t removed) {
    return [file, removed](const std::string& data) {
        const std::string path = data + "/" + file;
        // The count must not exceed the size of the file, since the subtraction is unsigned and
        // would wrap around to a huge size.
        boost::filesystem::resize_file(path, boost::filesystem::file_size(path) - removed);
    };
}

// Turns a fixed text into the function that a refusal case expects. Cases whose text depends on
// the patient could use the argument, which is ignored here.
std::function<std::string(const PatientCase&)> refusal(const std::string& text) {
    return [text](const PatientCase&) { return text; };
}

// The messages about a single slice carry this prefix twice: the reader's error is wrapped in
// another one that starts the same way.
const std::string CT_INPUT = "DICOM-RT-ImageSet input: : ";

// The stand-in server's CyberKnife machine on the virtual MLC, answering with the ramp dose.
std::string cyberKnifeMachineFixture() {
    std::string edges, retractions;
    for (double edge : CKPlanTranslator::VIRTUAL_MLC_LEAF_EDGES) {
        // As in the fixture for the linear accelerator, the retraction is added before the edge,
        // so that the first edge adds none and the list ends up one shorter than the edges. The
        // edges come from the translator's own table, so the machine matches whatever collimator
        // it uses.
        retractions += edges.empty() ? "" : (retractions.empty() ? "200.0" : ", 200.0");
        edges += (edges.empty() ? "" : ", ") + std::to_string(edge);
    }
    return "{\"sessionId\": 42, \"doseMode\": \"ramp\", \"machines\": [{\"beamModelID\": "
           "\"CK_6X\", \"name\": \"CK\", \"energy\": \"6FC\", \"commissioningDate\": "
           "\"2020-12-01\", \"owner\": \"physics\", \"receiptNmbr\": 1, \"collimatorLimits\": "
           "{\"mlcType\": \"MLC120\", \"leafEdges\": [" +
           edges + "], \"maxLeafRetractions\": [" + retractions +
           "], \"maxXJawRetraction\": 200.0, \"maxYJawRetraction\": 200.0}}]}";
}

// A CyberKnife export (plan file and report, no DICOM plan) on the phantom CT.
class CyberKnifeRunTest : public PlancalcRunTest {
protected:
    // By default the export is complete and stands alone. A test switches single parts off or adds
    // the DICOM plan.
    struct Files {
        bool planFile = true;
        bool reports = true;
        // A DICOM RT Plan of UID DICOM_PLAN_UID beside the export, on the export's room.
        bool dicomPlan = false;
    };
    static constexpr const char* DICOM_PLAN_UID = "1.2.826.0.1.3680043.9.7777.42";
    Outcome runExport(const std::function<void(ckfixtures::Export&)>& change, Files files,
                      const std::function<void(PatientCase&)>& changeCase = {}) {
        PatientCase patientCase;
        patientCase.withPlan = files.dicomPlan;
        patientCase.plan.sopInstanceUID = DICOM_PLAN_UID;
        // The DICOM plan's beams are moved to the export's treatment room, so the dictionary below
        // matches them as well.
        for (auto& beam : patientCase.plan.beams)
            beam.machine = "CKROOM1";
        patientCase.patient.patientName = "Fixture_Patient";  // the export's last_first form
        ckfixtures::Export e = ckfixtures::circularExport();
        // Name, ID and study are taken from the CT's patient, because the import compares them and
        // refuses an export of somebody else. Tests of those refusals change one of them
        // afterwards.
        e.lastName = "Fixture";
        e.firstName = "Patient";
        e.medicalID = patientCase.patient.patientID;
        e.studyUID = patientCase.patient.studyInstanceUID;
        // These numbers describe the phantom's image as the export sees it. 96 voxels of 2 mm
        // starting at -95 reach 95 in x and y, and 16 slices of 2.5 mm starting at 0 reach 37.5 in
        // z.
        e.origin = {-95, -95, 0};
        e.spacing = {2, 2, 2.5};
        e.size = {96, 96, 16};
        e.beams[0].node = {0, 0, -800};
        e.beams[0].target = {0, 0, 20};
        e.beams[2].node = {800, 0, 20};
        e.beams[2].target = {0, 0, 20};
        // The test's changes come after the defaults, so they can override any of them, and before
        // the files are made, since the name of the plan file is taken from the export too.
        change(e);
        if (changeCase)
            changeCase(patientCase);
        // A part that is switched off is not written. Nothing is deleted here, so a test with
        // several runs has to clear the data directory itself.
        if (files.planFile)
            dir_.write("data/ck/" + e.planFileName(), ckfixtures::planXml(e));
        if (files.reports)
            dir_.write("data/ck/reports.xml", ckfixtures::reportXml(e));
        // This fixture writes its own configuration and does not go through prepare(), because the
        // beam model dictionary has to know the CyberKnife room and its energy.
        dir_.write("config/DosvaraDefault.xml", runSettings());
        dir_.write("config/BeamModelDictionary.xml",
                   "<?xml version=\"1.0\"?>\n<BeamModelDictionary><BeamModelMatch>\n"
                   "<Entry TreatmentMachineName=\"CKROOM1\" NominalBeamEnergy=\"6\" "
                   "FluenceMode=\"FC\" BeamModelID=\"CK_6X\" DoseCalibrationCorrection=\"1\"/>\n"
                   "</BeamModelMatch></BeamModelDictionary>\n");
        patientCase.write(dir_.file("data"));
        boost::filesystem::create_directories(dir_.file("out"));
        return runPlancalc({dir_.file("data"), dir_.file("out")}, work(), config());
    }
};

// The export is translated in the CT's frame and calculated on the virtual MLC of its circular
// collimators; without a density threshold the outline is not detected, which is announced.
TEST_F(CyberKnifeRunTest, ACyberKnifeExportIsTranslatedAndCalculated) {
    requireIsolation();
    Tavri::StandInServer server(onProtocolPorts(cyberKnifeMachineFixture()));
    // The export is left unchanged, and the empty braces stand for the default files: plan and
    // report, no DICOM plan.
    const Outcome outcome = runExport([](ckfixtures::Export&) {}, {});
    const std::string text = log();
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err << text;
    EXPECT_NE(text.find("\t<Warning>CKCollimatorDictionary.xml not present. Will use nominal "
                        "diameter of circular collimators.</Warning>\n"),
              std::string::npos)
        << text;
    const std::size_t outline = text.find(
        "\t<Warning>Automatic outline detection was deactivated: make sure that a "
        "patient external contour exists</Warning>\n");
    ASSERT_NE(outline, std::string::npos) << text;
    // The outline warning belongs to the phase after the settings were read. If the state were
    // missing, find would return its largest value and this check would fail as well.
    EXPECT_GT(outline, text.find("\t<State>ScriptImportComplete</State>\n")) << text;
    EXPECT_NE(text.find("\t<State>JobFinished=\""), std::string::npos) << text;
}

// A DICOM RT Plan beside the export gives the plan its header, the plan's UID among it; the
// beams are the export's.
TEST_F(CyberKnifeRunTest, ADicomPlanBesideTheExportGivesTheHeader) {
    requireIsolation();
    Tavri::StandInServer server(onProtocolPorts(cyberKnifeMachineFixture()));
    Files files;
    files.dicomPlan = true;
    const Outcome outcome = runExport([](ckfixtures::Export&) {}, files);
    const std::string text = log();
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err << text;
    // The plan's UID can only come from the DICOM file and the beam model only from the export's
    // beams, so this one line shows both sources at work.
    EXPECT_NE(text.find("/" + std::string(DICOM_PLAN_UID) + "_0 with BeamModelID CK_6X"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\t<State>JobFinished=\""), std::string::npos) << text;
}

// No DICOM plan stands for a CyberKnife export: its RT Dose references no plan, also when the
// plan's name reads like a UID.
TEST_F(CyberKnifeRunTest, TheRtDoseOfAnExportReferencesNoPlanWhateverItsName) {
    requireIsolation();
    // The second name consists of digits alone, which is a valid form for a UID, and so might be
    // mistaken for one.
    for (const char* name : {"CK Plan 1", "12"}) {
        SCOPED_TRACE(name);
        Tavri::StandInServer server(onProtocolPorts(cyberKnifeMachineFixture()));
        boost::filesystem::remove_all(dir_.file("data"));
        boost::filesystem::remove_all(dir_.file("out"));
        const Outcome outcome = runExport([&](ckfixtures::Export& e) { e.planName = name; }, {});
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err << log();
        const std::vector<std::string> doses = doseFiles();
        ASSERT_EQ(doses.size(), 1u) << log();
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(doses[0].c_str()).good());
        DcmItem* plan = nullptr;
        // The sequence as a whole has to be absent, so the lookup must fail. An empty sequence or
        // one with an invented UID would be a reference too.
        EXPECT_TRUE(
            file.getDataset()->findAndGetSequenceItem(DCM_ReferencedRTPlanSequence, plan, 0).bad());
    }
}

// Feet first prone on an image whose rows and columns both run against x and y: the planning
// CT's origin is one image width below the first voxel in x, and the plan's points land on the
// image, here on the phantom's water at (0, 0, 20).
TEST_F(CyberKnifeRunTest, AFeetFirstProneExportOnAnImageFlippedInBothAxesIsCalculatedOnIt) {
    requireIsolation();
    Tavri::StandInServer server(onProtocolPorts(cyberKnifeMachineFixture()));
    const Outcome outcome = runExport(
        [](ckfixtures::Export& e) {
            // In z the plan's points are mirrored at this origin: 2 * 37.5 - 20 = 55 for the
            // target and 2 * 37.5 + 800 = 875 for the first node. In x they are shifted by -190,
            // so the node at 800 becomes 610.
            e.origin = {-95, 95, 37.5};
            // Planning-CT points of (0, 0, 20) and of the nodes 800 mm away along -z and +x.
            const ckfixtures::Point target{-190, 190, 55};
            e.referencePoint = target;
            e.beams[0].node = {-190, 190, 875};
            e.beams[0].target = target;
            e.beams[2].node = {610, 190, 55};
            e.beams[2].target = target;
        },
        {},
        [](PatientCase& c) {
            c.position = "HFP";  // rows and columns against x and y
            // The fixture first writes the image flipped in both axes, as for HFP. The label is
            // changed on disk afterwards, which gives an orientation and a position that do not
            // belong together in the fixture's own positions.
            c.afterWriting = [](const std::string& data) {
                // All slices are relabelled, so that the series agrees in its patient position.
                for (int n = 0; n < dicomfixtures::Phantom::SLICES; ++n)
                    damaged("ct/ct-" + std::to_string(n) + ".dcm",
                            dicomfixtures::setAttribute("PatientPosition", "FFP"))(data);
            };
        });
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err << log();
    const std::string summary = readWholeFile(dir_.file("out/PlanSummary.xml"));
    // Both beams are evaluated there, in water (0.625 by the run's map of CT numbers).
    for (const std::string& line :
         {std::string(
              "\t\t\t<DensityAtSpecificationPoint>0.625000</DensityAtSpecificationPoint>\n"),
          std::string("\t\t\t<BeamDoseSpecificationPoint>0.000000, 0.000000, "
                      "20.000000</BeamDoseSpecificationPoint>\n")}) {
        // Each line has to occur twice, once per beam. The second search starts one character
        // behind the first hit, so it cannot find the same place again.
        const std::size_t first = summary.find(line);
        ASSERT_NE(first, std::string::npos) << line << summary;
        EXPECT_NE(summary.find(line, first + 1), std::string::npos) << line << summary;
    }
}

// Exports the import refuses, each with its text, status 1 and no RT Dose.
TEST_F(CyberKnifeRunTest, AnIncompleteOrForeignExportIsRefused) {
    // The cases differ in which files are there or in one changed field. The empty braces stand
    // for a complete export without a DICOM plan.
    const struct {
        const char* name;
        std::function<void(ckfixtures::Export&)> change;
        Files files;
        std::string text;
    } cases[] = {
        {"ReportsOnly",
         [](ckfixtures::Export&) {},
         {false, true},
         "Neither Cyberknife plan.xml nor PlanDetails.xml file found"},
        {"PlanOnly",
         [](ckfixtures::Export&) {},
         {true, false},
         "Cyberknife reports.xml file not found"},
        {"PatientName",
         [](ckfixtures::Export& e) { e.lastName = "Other"; },
         {},
         "ImageSet PatientName does not match CyberKnife treatment plan"},
        {"PatientID",
         [](ckfixtures::Export& e) { e.medicalID = "OTHER-ID"; },
         {},
         "ImageSet PatientID does not match CyberKnife treatment plan"},
    };
    for (const auto& c : cases) {
        // The removal matters most for the first two cases: the plan file or report of the
        // previous case would complete the export and hide the missing part.
        boost::filesystem::remove_all(dir_.file("data"));
        boost::filesystem::remove_all(dir_.file("out"));
        SCOPED_TRACE(c.name);
        // No server is started, as these exports are refused during the import, before the program
        // tries to connect.
        expectRefused(runExport(c.change, c.files), c.text);
    }
}

// Regions the settings erase, with the automatic outline detection on or off.
std::string erasingSettings(const std::vector<std::string>& rois, bool outlineDetection) {
    // A threshold of 0 is enough to switch the detection on, and leaving the key out switches it
    // off.
    std::string keys =
        outlineDetection ? "\t<ExternalDensityThreshold>0</ExternalDensityThreshold>\n" : "";
    keys += "\t<ROIDensityMap>\n";
    // The names go into the XML as they are. A caller with markup characters in a name has to pass
    // it escaped, as the refusal case for "Rail&amp;&lt;Bar&gt;" does.
    for (const std::string& roi : rois)
        keys += "\t\t<Mapping ROI=\"" + roi + "\" Density=\"erase\" Priority=\"false\"/>\n";
    return keys + "\t</ROIDensityMap>\n";
}

const char* const ERASED_ROIS_TEXT =
    "Automatic detection of patient outline via ExternalDensityThreshold should not be used "
    "with erase option for ROIs. Use density overwrite with 0.0 instead for ROIs: Couch, Table.";

// Two UIDs that the structure set references and no slice has. Two are needed to see that the
// Warning level reports each of them, while the Error level stops at the first.
const std::vector<std::string> MISSING_IMAGES = {"1.2.826.0.1.3680043.2.1125.7.1",
                                                 "1.2.826.0.1.3680043.2.1125.7.2"};

std::string missingImageText(const std::string& uid) {
    return "ReferencedSOPinstanceUID in StructureSet '" + uid + "' is not present in image set";
}

// Checks a site relaxes: at the Warning level the run goes on after one record, at None
// without any; a check that finds nothing says nothing.
struct RelaxedCase {
    const char* name;
    // Applied to the fresh case before its files are written. It introduces the one deviation that
    // the check would normally stop at.
    std::function<void(PatientCase&)> change;
    std::string settings;
    std::vector<std::string> texts;  // Warning records in their order; else the first is absent
    bool recorded;
};

// The struct holds a function, so the name is printed in place of its raw bytes when a test fails.
void PrintTo(const RelaxedCase& c, std::ostream* out) {
    *out << c.name;
}

class RelaxedCheckTest : public PlancalcRunTest, public testing::WithParamInterface<RelaxedCase> {};

TEST_P(RelaxedCheckTest, TheRunGoesOnWithOneWarningOrNone) {
    requireIsolation();
    Tavri::StandInServer server(onProtocolPorts(runMachineFixture()));
    PatientCase patientCase;
    GetParam().change(patientCase);
    // The relaxed level comes in through the default script, the same way for every case, and
    // cases without a setting run with the defaults.
    const Outcome outcome = run(patientCase, true, GetParam().settings);
    const std::string text = log();
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err << text;
    if (GetParam().recorded) {
        std::size_t at = 0;
        for (const std::string& warning : GetParam().texts) {
            const std::string record = "\t<Warning>" + escapeXML(warning) + "</Warning>\n";
            // The search goes on from the previous record, so several warnings have to stand in
            // the order given. For the two missing images this is the order of their references.
            at = text.find(record, at);
            ASSERT_NE(at, std::string::npos) << record << text;
            // A second occurrence of the same record would mean that the check ran twice or
            // reported twice.
            EXPECT_EQ(text.find(record, at + 1), std::string::npos) << "twice: " << text;
            // The warning has to stand before the connection, since the import makes these checks
            // before anything is sent to the server.
            EXPECT_LT(at, text.find("\t<State>ConnectionEstablished</State>\n")) << text;
        }
    } else {
        // The text may be a mere fragment here. A shorter text is the stricter check when it has
        // to be absent, as it covers every variant of the message.
        EXPECT_EQ(text.find(GetParam().texts.front()), std::string::npos) << text;
    }
    ASSERT_NE(text.find("\t<State>JobFinished=\""), std::string::npos) << text;
    EXPECT_EQ(doseFiles().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Import, RelaxedCheckTest,
    testing::Values(
        RelaxedCase{"NoStructureSetWarned",
                    [](PatientCase& c) { c.withStructureSet = false; },
                    levelSetting("ValidateStructureSetPresent", "WARNING"),
                    {"StructureSet not present"},
                    true},
        RelaxedCase{"NoStructureSetUnchecked",
                    [](PatientCase& c) { c.withStructureSet = false; },
                    levelSetting("ValidateStructureSetPresent", "NONE"),
                    {"StructureSet not present"},
                    false},
        RelaxedCase{"ErasedRoisWarned",
                    [](PatientCase& c) {
                        // Both regions exist in the structure set and are erased by the settings
                        // while the outline detection is on. The three together make the conflict
                        // that the message describes, and it names both regions.
                        c.extraRois = {"Couch", "Table"};
                    },
                    erasingSettings({"Couch", "Table"}, true) +
                        levelSetting("ValidateStructureSetIntegrity", "WARNING"),
                    {ERASED_ROIS_TEXT},
                    true},
        RelaxedCase{"ErasedRoisUnchecked",
                    [](PatientCase& c) {
                        // The same conflict as in the case above, but at level None it has to pass
                        // without any record.
                        c.extraRois = {"Couch", "Table"};
                    },
                    erasingSettings({"Couch", "Table"}, true) +
                        levelSetting("ValidateStructureSetIntegrity", "NONE"),
                    {"Automatic detection of patient outline"},
                    false},
        RelaxedCase{"ErasedRoisWithoutOutlineDetection",
                    [](PatientCase& c) {
                        // The regions are erased here too, but without the density threshold there
                        // is no detection to conflict with, so nothing is reported even at the
                        // default level.
                        c.extraRois = {"Couch", "Table"};
                    },
                    erasingSettings({"Couch", "Table"}, false),
                    {"Automatic detection of patient outline"},
                    false},
        RelaxedCase{"ErasedNamesCompareExactly",
                    [](PatientCase& c) {
                        // The settings name the regions in another spelling, and one that does not
                        // exist. None of them matches a region exactly, so nothing is erased and
                        // there is no conflict.
                        c.extraRois = {"Couch", "Table"};
                    },
                    erasingSettings({"couch", "TABLE", "Absent"}, true),
                    {"Automatic detection of patient outline"},
                    false},
        RelaxedCase{"PatientNameWarned",
                    [](PatientCase& c) { c.planPatientName = "Other^Patient"; },
                    levelSetting("ValidatePatientName", "WARNING"),
                    {"ImageSet PatientName does not match DICOM treatment plan"},
                    true},
        RelaxedCase{"PatientNameUnchecked",
                    [](PatientCase& c) { c.planPatientName = "Other^Patient"; },
                    levelSetting("ValidatePatientName", "NONE"),
                    {"ImageSet PatientName does not match"},
                    false},
        RelaxedCase{"PatientIDWarned",
                    [](PatientCase& c) { c.planPatientID = "OTHER-ID"; },
                    levelSetting("ValidatePatientID", "WARNING"),
                    {"ImageSet PatientID does not match DICOM treatment plan"},
                    true},
        RelaxedCase{"PatientIDUnchecked",
                    [](PatientCase& c) { c.planPatientID = "OTHER-ID"; },
                    levelSetting("ValidatePatientID", "NONE"),
                    {"ImageSet PatientID does not match"},
                    false},
        RelaxedCase{"StructureSetStudyWarned",
                    [](PatientCase& c) { c.structureSetStudyUID = dicomfixtures::newUID(); },
                    levelSetting("ValidateStudyInstanceUID", "WARNING"),
                    {"StudyInstanceUID of image set and structure set do not match"},
                    true},
        RelaxedCase{"StructureSetStudyUnchecked",
                    [](PatientCase& c) { c.structureSetStudyUID = dicomfixtures::newUID(); },
                    levelSetting("ValidateStudyInstanceUID", "NONE"),
                    {"StudyInstanceUID of image set and structure set"},
                    false},
        RelaxedCase{"PlanStudyWarned",
                    [](PatientCase& c) { c.planStudyUID = dicomfixtures::newUID(); },
                    levelSetting("ValidatePlanStudyUID", "WARNING"),
                    {"ImageSet StudyUID does not match treatment plan StudyUID"},
                    true},
        RelaxedCase{"PlanStudyUnchecked",
                    [](PatientCase& c) { c.planStudyUID = dicomfixtures::newUID(); },
                    levelSetting("ValidatePlanStudyUID", "NONE"),
                    {"ImageSet StudyUID does not match"},
                    false},
        RelaxedCase{"ImagesMissingWarned",
                    [](PatientCase& c) { c.extraReferencedImages = MISSING_IMAGES; },
                    levelSetting("ValidateImagesInStructureSet", "WARNING"),
                    {missingImageText(MISSING_IMAGES[0]), missingImageText(MISSING_IMAGES[1])},
                    true},
        RelaxedCase{"ImagesMissingUnchecked",
                    [](PatientCase& c) { c.extraReferencedImages = MISSING_IMAGES; },
                    levelSetting("ValidateImagesInStructureSet", "NONE"),
                    {"ReferencedSOPinstanceUID in StructureSet"},
                    false},
        RelaxedCase{"PhantomPlan",
                    [](PatientCase& c) {
                        // Both changes are needed. Without a frame the plan cannot be linked
                        // through coordinates, and with a foreign structure set it cannot be
                        // linked through its reference either. The next case leaves the reference
                        // in place, and the plan is then not treated as a phantom plan.
                        c.planWithoutFrame = true;
                        c.planStructureSetUID = dicomfixtures::newUID();
                    },
                    "",
                    {"Treatment plan has no valid coordinate system association with image set, "
                     "is treated as a phantom plan."},
                    true},
        RelaxedCase{"PlanWithoutFrameOnThisStructureSet",
                    [](PatientCase& c) { c.planWithoutFrame = true; },
                    "",
                    {"is treated as a phantom plan"},
                    false},
        // The dose lies in the image set's frame: no frame of the plan to warn about.
        RelaxedCase{"PlanWithoutFrameInNoOtherFrame",
                    [](PatientCase& c) { c.planWithoutFrame = true; },
                    "",
                    {"Treatment plan references the structure set but lies in Frame of Reference"},
                    false}),
    [](const testing::TestParamInfo<RelaxedCase>& info) { return std::string(info.param.name); });

// The Siemens virtual wedge of the fixture on an MLC of `pairs` leaf pairs without a distance
// (Siemens geometry for 29 and for 160 pairs), and the server's machine for that MLC.
dosvara_test::RtPlanSpec siemensWedgePlan(std::size_t pairs, std::vector<double>& edges) {
    dosvara_test::RtPlanSpec plan = dosvara_test::RtPlanArrangements::siemensVirtualWedge();
    dosvara_test::RtPlanSpec::Beam& beam = plan.beams.at(0);
    // The edges are returned to the caller, who builds the server's machine from the same numbers,
    // so plan and machine agree exactly.
    edges.clear();
    const double width = pairs == 160 ? 2.5 : 10;
    // One more edge than leaf pairs, centred on 0. For 29 pairs of 10 mm they run from -145 to
    // 145, and for 160 pairs of 2.5 mm from -200 to 200.
    for (std::size_t k = 0; k <= pairs; ++k)
        edges.push_back(-width * static_cast<double>(pairs) / 2 + width * static_cast<double>(k));
    // The device and the control points have to change together: the number of leaf positions must
    // be twice the number of pairs that the device declares.
    for (dosvara_test::RtPlanSpec::Device& device : beam.devices)
        if (device.type == "MLCX")
            device.boundaries = edges;
    for (dosvara_test::RtPlanSpec::ControlPoint& point : beam.controlPoints)
        for (dosvara_test::RtPlanSpec::Position& position : point.positions)
            if (position.type == "MLCX") {
                // DICOM lists the leaves of one bank first and then those of the other. All are
                // set to 30, and the first half is then moved to -30, so every pair leaves an
                // opening of 60 mm.
                position.values.assign(2 * pairs, 30.0);
                std::fill(position.values.begin(), position.values.begin() + pairs, -30.0);
            }
    return plan;
}

// A Siemens virtual wedge is generated as a jaw sweep. One that cannot be generated (a
// SiemensVirtualWedgeCorrection beyond the attenuation the sweep allows) is calculated as an
// open field with a Warning at wedge validation levels None and Warning, and stops the run at
// level Error, as every other wedge rule does. A plan on 160 leaf pairs is read; the
// calculation protocol carries at most 120 pairs, so no machine of the server matches it.
TEST_F(PlancalcRunTest, ASiemensVirtualWedgeIsGeneratedOrStopsTheRunAtWedgeLevelError) {
    requireIsolation();
    const std::string generated =
        "\t<Notification>Handling Siemens wedge as standard Siemens Virtual "
        "Wedge</Notification>\n";
    const std::string warning = "\t<Warning>Siemens virtual wedge could not be generated (";
    const std::string ungenerable =
        "\t<SiemensVirtualWedgeCorrection>100</SiemensVirtualWedgeCorrection>\n";
    // The first case is the normal one. The next three have the same impossible correction and
    // differ in the wedge validation level alone. The last has more leaf pairs than the
    // calculation can carry.
    const struct {
        const char* name;
        std::size_t pairs;
        std::string settings;
        bool warned;
        std::string refusal;  // empty: calculated
    } cases[] = {
        {"generated", 29, "", false, ""},
        {"ungenerable at level Error", 29, ungenerable, false,
         ": Creation of virtual wedge sequence reported error :Invalid virtual wedge effective "
         "attenuation factor"},
        {"ungenerable at level Warning", 29,
         ungenerable + levelSetting("ValidateWedgeType", "WARNING"), true, ""},
        {"ungenerable at level None", 29, ungenerable + levelSetting("ValidateWedgeType", "NONE"),
         true, ""},
        {"160 leaf pairs", 160, "", false,
         ": MLC specification of DICOM file does not match BeamModel: different number of "
         "leaves"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> edges;
        PatientCase patientCase;
        patientCase.plan = siemensWedgePlan(c.pairs, edges);
        Tavri::StandInServer server(
            onProtocolPorts(c.pairs <= 60 ? runMachineFixture({3}, edges) : runMachineFixture()));
        boost::filesystem::remove_all(dir_.file("data"));
        boost::filesystem::remove_all(dir_.file("out"));
        const Outcome outcome = run(patientCase, true, c.settings);
        const std::string text = log();
        // The notification announces how the wedge will be handled and not that it succeeded. It
        // is therefore present in the cases that cannot be generated as well, and absent from the
        // plan that is refused for its leaves.
        EXPECT_EQ(text.find(generated) != std::string::npos, c.pairs <= 60) << text;
        EXPECT_EQ(text.find(warning) != std::string::npos, c.warned) << text;
        // The refusal is searched for as a part of the message, because the text in front of it is
        // not fixed here. In the log it has to stand at the end of an Error record.
        if (!c.refusal.empty()) {
            EXPECT_EQ(outcome.exitStatus, 1);
            EXPECT_NE(outcome.err.find(c.refusal), std::string::npos) << outcome.err;
            EXPECT_NE(text.find(escapeXML(c.refusal) + "</Error>\n"), std::string::npos) << text;
            EXPECT_EQ(doseFiles(), std::vector<std::string>());
        } else {
            EXPECT_EQ(outcome.exitStatus, 0) << outcome.err << text;
            EXPECT_NE(text.find("\t<State>TaskCompleted</State>\n"), std::string::npos) << text;
            EXPECT_EQ(doseFiles().size(), 1u);
        }
    }
}

// Data sets the import refuses: each ends with its text, status 1 and no RT Dose file.
struct RefusedCase {
    const char* name;
    // Changes the case before its files are written. Damage to the written files is set through
    // afterWriting inside this function.
    std::function<void(PatientCase&)> change;
    // A function and not a text, so that a case may build it from the patient. The markers CONFIG/
    // and ROOT/ in the result are replaced by the test.
    std::function<std::string(const PatientCase&)> text;
    // The defaults below describe an ordinary run, so a case lists further fields only up to the
    // last one it changes.
    bool withBeamModelDictionary = true;
    std::string settings = "";  // keys added to the default script
    bool withOutputArgument = true;
    bool beforeScriptImport = false;
    // A link where an output file goes, into a directory that does not exist: the file cannot be
    // created.
    std::string blockedOutput = "";
    std::string beamModelEntry = "";  // replaces the dictionary's entry
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedImportTest : public PlancalcRunTest,
                          public testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedImportTest, EndsWithItsTextStatusOneAndNoDose) {
    PatientCase patientCase;
    GetParam().change(patientCase);
    if (!GetParam().blockedOutput.empty()) {
        boost::filesystem::create_directories(dir_.file("out"));
        // The link points into a directory that is missing. Opening it for writing follows the
        // link and fails, also for root, whom file permissions would not stop.
        ASSERT_EQ(symlink(dir_.file("out/missing/" + GetParam().blockedOutput).c_str(),
                          dir_.file("out/" + GetParam().blockedOutput).c_str()),
                  0);
    }
    // With an entry of its own, the case writes the dictionary here and turns off the one of
    // prepare(), which would overwrite it.
    bool withBeamModelDictionary = GetParam().withBeamModelDictionary;
    if (!GetParam().beamModelEntry.empty()) {
        dir_.write("config/BeamModelDictionary.xml",
                   "<?xml version=\"1.0\"?>\n<BeamModelDictionary><BeamModelMatch>\n" +
                       GetParam().beamModelEntry + "\n</BeamModelMatch></BeamModelDictionary>\n");
        withBeamModelDictionary = false;
    }
    const Outcome outcome = run(patientCase, withBeamModelDictionary, placed(GetParam().settings),
                                GetParam().withOutputArgument);
    // No server is running and no isolation is needed, since these runs end before they connect.
    // The last check of this test confirms that.
    expectRefused(outcome, placed(GetParam().text(patientCase)));
    // For some cases it matters that the run stopped early: the settings themselves were at fault,
    // so their import must not have been reported as complete.
    if (GetParam().beforeScriptImport) {
        EXPECT_EQ(log().find("<State>ScriptImportComplete</State>"), std::string::npos) << log();
    }
    EXPECT_EQ(log().find("<State>ConnectionEstablished</State>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Import, RefusedImportTest,
    testing::Values(
        RefusedCase{"PlanPosition", [](PatientCase& c) { c.planPosition = "HFP"; },
                    [](const PatientCase&) {
                        return std::string(
                            "ImageSet PatientPosition (HFS) does not match "
                            "treatment plan PatientPosition (HFP)");
                    }},
        RefusedCase{
            "NoPlan", [](PatientCase& c) { c.withPlan = false; },
            [](const PatientCase&) { return std::string("No treatment plan data available."); }},
        RefusedCase{"NoRegistration",
                    [](PatientCase& c) {
                        // Both links are cut: the plan lies in a frame of its own and references a
                        // structure set that is not there. Changing the frame alone would lead to
                        // a warning and a calculation.
                        c.planFrame = dicomfixtures::newUID();
                        c.planStructureSetUID = dicomfixtures::newUID();
                    },
                    [](const PatientCase&) {
                        return std::string(
                            "Frames of Reference of Structure/Image Set and Plan "
                            "do not match, and no Registration given.");
                    }},
        RefusedCase{"PatientName", [](PatientCase& c) { c.planPatientName = "Other^Patient"; },
                    [](const PatientCase&) {
                        return std::string(
                            "ImageSet PatientName does not match DICOM treatment plan");
                    }},
        RefusedCase{"PlanStudy", [](PatientCase& c) { c.planStudyUID = dicomfixtures::newUID(); },
                    [](const PatientCase&) {
                        return std::string(
                            "ImageSet StudyUID does not match treatment plan StudyUID");
                    }},
        RefusedCase{"UnlinkedRegistration",
                    [](PatientCase& c) {
                        c.planFrame = dicomfixtures::newUID();
                        c.planStructureSetUID = dicomfixtures::newUID();
                        c.withRegistration = true;
                        // The registration leads into the plan's frame but starts from a third
                        // one, so it does not connect the plan with the image set.
                        c.registrationFrom = dicomfixtures::newUID();
                    },
                    [](const PatientCase&) {
                        return std::string(
                            "Frames of Reference of Structure/Image Set and Plan "
                            "do not match, none of the Registrations given "
                            "provided a link.");
                    }},
        RefusedCase{"RegistrationIntoAnotherFrame",
                    [](PatientCase& c) {
                        c.planFrame = dicomfixtures::newUID();
                        c.planStructureSetUID = dicomfixtures::newUID();
                        c.withRegistration = true;
                        // The mirror image of the case before: the registration starts from the
                        // right frame but leads into one that is not the plan's.
                        c.registrationTo = dicomfixtures::newUID();
                    },
                    [](const PatientCase&) {
                        return std::string(
                            "Frames of Reference of Structure/Image Set and Plan "
                            "do not match, none of the Registrations given "
                            "provided a link.");
                    }},
        RefusedCase{"NoBeamModelDictionary", [](PatientCase&) {},
                    [](const PatientCase&) {
                        return std::string(
                            "Mandatory Beam Model Dictionary File 'BeamModelDictionary.xml' "
                            "not present in 'CONFIG/'.");
                    },
                    false},
        RefusedCase{"UnknownMachine",
                    [](PatientCase& c) {
                        // All beams get the unknown machine, so the first one, with index 0, is
                        // already the one that is reported.
                        for (auto& beam : c.plan.beams)
                            beam.machine = "OTHER";
                    },
                    [](const PatientCase&) {
                        return std::string("Beam 0 could not be assigned to a BeamModelID");
                    }},
        // Three beams of the plan, only the third of an energy the dictionary lacks.
        RefusedCase{"UnknownEnergyOfTheThirdBeam",
                    [](PatientCase& c) {
                        // The copies need numbers of their own, as beam numbers identify the beams
                        // of a plan. The message counts from 0 in the order of the plan, so the
                        // third beam is reported as 2 and not by its number 6.
                        for (const std::int32_t number : {5, 6}) {
                            c.plan.beams.push_back(c.plan.beams.front());
                            c.plan.beams.back().number = number;
                        }
                        // The energy is optional at a control point, so it is replaced where it is
                        // given and not added elsewhere.
                        for (auto& point : c.plan.beams.back().controlPoints)
                            if (point.energy)
                                point.energy = 15;
                    },
                    [](const PatientCase&) {
                        return std::string("Beam 2 could not be assigned to a BeamModelID");
                    }},
        RefusedCase{"PatientID", [](PatientCase& c) { c.planPatientID = "OTHER-ID"; },
                    [](const PatientCase&) {
                        return std::string(
                            "ImageSet PatientID does not match DICOM treatment plan");
                    }},
        RefusedCase{"StructureSetStudy",
                    [](PatientCase& c) { c.structureSetStudyUID = dicomfixtures::newUID(); },
                    [](const PatientCase&) {
                        return std::string(
                            "StudyInstanceUID of image set and structure set do not match");
                    }},
        RefusedCase{"StructureSetFrame",
                    [](PatientCase& c) { c.structureSetFrame = dicomfixtures::newUID(); },
                    [](const PatientCase&) {
                        return std::string(
                            "Frames of Reference of Structure Set and Image Set do not match - "
                            "ROI contours must be defined in Frame of Reference of Image Set.");
                    }},
        RefusedCase{"NoStructureSet", [](PatientCase& c) { c.withStructureSet = false; },
                    [](const PatientCase&) { return std::string("StructureSet not present"); }},
        RefusedCase{"ErasedRoisWithOutlineDetection",
                    [](PatientCase& c) {
                        // The second name has markup characters to show that the message carries
                        // the raw name while the settings hold it escaped. "Absent" is erased as
                        // well but is no region of the structure set, so the message leaves it
                        // out.
                        c.extraRois = {"Couch", "Rail&<Bar>"};
                    },
                    [](const PatientCase&) {
                        // The text ends in "Table.", which is 6 characters long. Replacing 5
                        // characters from there puts the other name in its place and keeps the
                        // full stop.
                        return std::string(ERASED_ROIS_TEXT)
                            .replace(std::strlen(ERASED_ROIS_TEXT) - 6, 5, "Rail&<Bar>");
                    },
                    true, erasingSettings({"Couch", "Absent", "Rail&amp;&lt;Bar&gt;"}, true)},
        RefusedCase{"MissingOutputDirectorySetting", [](PatientCase&) {},
                    [](const PatientCase&) {
                        return std::string(
                            "Specified output directory ROOT/nowhere does not exist");
                    },
                    true, "\t<OutputDirectory>ROOT/nowhere</OutputDirectory>\n", false, true},
        RefusedCase{"ImagesMissing",
                    [](PatientCase& c) { c.extraReferencedImages = MISSING_IMAGES; },
                    [](const PatientCase&) { return missingImageText(MISSING_IMAGES[0]); }},
        RefusedCase{"IncompleteArguments", [](PatientCase&) {},
                    [](const PatientCase&) {
                        return std::string(
                            "<Error>Terminated due to incomplete arguments.</Error>");
                    },
                    true, "\t<MinROIOccupancy>1.5</MinROIOccupancy>\n", true, true},
        RefusedCase{"SessionRecoveryUnwritable", [](PatientCase&) {},
                    [](const PatientCase&) {
                        return std::string("Could not write session recovery script");
                    },
                    true, "", true, false, "SessionRecovery.xml"},
        // Numbers that would change the dose without a word.
        RefusedCase{"InfiniteFinalCumulativeMetersetWeight",
                    [](PatientCase& c) {
                        // An infinite weight would turn every share of the beam's meterset into 0,
                        // since each is divided by it. It has to be refused and not calculated as
                        // no dose.
                        c.plan.beams[0].finalWeight = std::numeric_limits<double>::infinity();
                    },
                    [](const PatientCase&) {
                        return std::string(
                            "DICOM-RT-Plan input: : Error when reading BeamSequence from file "
                            "'ROOT/data/rtplan.dcm': DICOM-RT-Plan input: : BeamSequence item "
                            "'0' (BeamNumber: '4'): "
                            "FinalCumulativeMetersetWeight is not a finite number (inf).");
                    }},
        // The final weight's own check ("> 0") catches NaN in its own words.
        RefusedCase{"NanFinalCumulativeMetersetWeight",
                    [](PatientCase& c) {
                        // A comparison with NaN is false, so a check for "greater than 0" fails
                        // for it too. The message therefore speaks of a weight equal to 0.
                        c.plan.beams[0].finalWeight = std::numeric_limits<double>::quiet_NaN();
                    },
                    [](const PatientCase&) {
                        return std::string(
                            "DICOM-RT-Plan input: : Error when reading BeamSequence from file "
                            "'ROOT/data/rtplan.dcm': DICOM-RT-Plan input: : BeamSequence item "
                            "'0' has FinalCumulativeMetersetWeight equal 0.");
                    }},
        RefusedCase{"NanGantryAngle",
                    [](PatientCase& c) {
                        // The message names the control point and the attribute, so the expected
                        // text also shows that the position of the fault is reported correctly.
                        c.plan.beams[0].controlPoints[0].gantryAngle =
                            std::numeric_limits<double>::quiet_NaN();
                    },
                    [](const PatientCase&) {
                        return std::string(
                            "DICOM-RT-Plan input: : Error when reading BeamSequence from file "
                            "'ROOT/data/rtplan.dcm': DICOM-RT-Plan input: : BeamSequence item "
                            "'0' (BeamNumber: '4'): "
                            "ControlPointSequence item '0' (ControlPointIndex: '0'): GantryAngle "
                            "is not a finite number (nan).");
                    }},
        RefusedCase{"LastCumulativeMetersetWeightShortOfFinal",
                    [](PatientCase& c) {
                        // The last control point has to reach the final weight, here 1. Stopping
                        // at 0.5 would leave open how the rest of the beam is delivered.
                        c.plan.beams[0].controlPoints.back().cumulativeMetersetWeight = 0.5;
                    },
                    [](const PatientCase&) {
                        return std::string(
                            "DICOM-RT-Plan input: : Error when reading BeamSequence from file "
                            "'ROOT/data/rtplan.dcm': DICOM-RT-Plan input: : BeamSequence item "
                            "'0' (BeamNumber: '4'): "
                            "CumulativeMetersetWeight of the last control point (0.5) differs "
                            "from FinalCumulativeMetersetWeight (1).");
                    }},
        RefusedCase{"NonFiniteRescaleSlope",
                    [](PatientCase& c) {
                        // The text "NaN" can be parsed as a floating point number, so a reader
                        // that only checks whether parsing worked would accept it and spoil every
                        // CT number of the slice.
                        c.afterWriting = damaged(
                            "ct/ct-1.dcm", dicomfixtures::setAttribute("RescaleSlope", "NaN"));
                    },
                    refusal(CT_INPUT +
                            "Error when reading image from 'ROOT/data/ct/ct-1.dcm': " + CT_INPUT +
                            "Invalid RescaleSlope 'NaN' in DicomCT-file 'ROOT/data/ct/ct-1.dcm'.")},
        RefusedCase{"NonFiniteRescaleIntercept",
                    [](PatientCase& c) {
                        // The same for the offset, with a negative infinity this time and on
                        // another slice, which the message has to name.
                        c.afterWriting = damaged(
                            "ct/ct-2.dcm", dicomfixtures::setAttribute("RescaleIntercept", "-inf"));
                    },
                    refusal(CT_INPUT +
                            "Error when reading image from 'ROOT/data/ct/ct-2.dcm': " + CT_INPUT +
                            "Invalid RescaleIntercept '-inf' in DicomCT-file "
                            "'ROOT/data/ct/ct-2.dcm'.")},
        RefusedCase{"CtSliceCutShort",
                    [](PatientCase& c) { c.afterWriting = cutShort("ct/ct-1.dcm", 100); },
                    refusal("DICOM file 'ROOT/data/ct/ct-1.dcm' cannot be read: I/O suspension or "
                            "premature end of stream.")},
        RefusedCase{"PlanCutShort",
                    [](PatientCase& c) { c.afterWriting = cutShort("rtplan.dcm", 10); },
                    refusal("DICOM file 'ROOT/data/rtplan.dcm' cannot be read: I/O suspension or "
                            "premature end of stream.")},
        RefusedCase{"StructureSetCutShort",
                    [](PatientCase& c) { c.afterWriting = cutShort("rtss.dcm", 10); },
                    refusal("DICOM file 'ROOT/data/rtss.dcm' cannot be read: I/O suspension or "
                            "premature end of stream.")},
        RefusedCase{"DanglingLinkToASlice",
                    [](PatientCase& c) {
                        // The link has the ending of a slice but leads nowhere. It has to stop the
                        // run, because a slice left out silently would leave a gap in the image.
                        c.afterWriting = [](const std::string& data) {
                            boost::filesystem::create_symlink(data + "/gone.dcm",
                                                              data + "/ct/linked.dcm");
                        };
                    },
                    refusal("File 'ROOT/data/ct/linked.dcm' in the data directory cannot be "
                            "opened: No such file or directory.")},
        RefusedCase{"NestedTooDeeply",
                    [](PatientCase& c) {
                        // The file has no meta header and no DICOM ending, and it is examined all
                        // the same. With 6000 levels it lies far beyond the limit of 64, so a
                        // reader that descends by calling itself could exhaust its stack.
                        c.afterWriting = [](const std::string& data) {
                            dicomfixtures::NestingForm bare;
                            bare.metaHeader = false;
                            std::ofstream(data + "/notes.bin", std::ios::binary)
                                << dicomfixtures::nestedSequences(6000, bare);
                        };
                    },
                    refusal("DICOM file 'ROOT/data/notes.bin' nests sequences more than 64 "
                            "levels deep and is not read.")},
        RefusedCase{"SliceOfAnotherPatient",
                    [](PatientCase& c) {
                        // One slice is changed and the others are not. The message names the
                        // changed file and the first slice, against which it was compared.
                        c.afterWriting =
                            damaged("ct/ct-1.dcm", dicomfixtures::setAttribute("PatientID", "X"));
                    },
                    refusal(CT_INPUT + "'ROOT/data/ct/ct-1.dcm' has a different PatientID than "
                                       "'ROOT/data/ct/ct-0.dcm'.")},
        RefusedCase{
            "SliceOfAnotherFrame",
            [](PatientCase& c) {
                // A slice in another frame has coordinates that cannot be related to the rest, so
                // it may not be joined to the series even if it would fit by position.
                c.afterWriting =
                    damaged("ct/ct-1.dcm",
                            dicomfixtures::setAttribute("FrameOfReferenceUID", "1.2.826.0.1.1"));
            },
            refusal(CT_INPUT + "'ROOT/data/ct/ct-1.dcm' has a different FrameOfReferenceUID than "
                               "'ROOT/data/ct/ct-0.dcm'.")},
        RefusedCase{"GridTooLarge",
                    [](PatientCase& c) {
                        // Pixels of 100 mm: the outline found by the density threshold spans
                        // metres, far too many voxels at the finest grid size.
                        c.afterWriting = [](const std::string& data) {
                            // All slices are changed alike, so the series stays consistent and the
                            // size of the grid is the only fault. 9456 * 9456 * 76 voxels are
                            // about 6.8 billion, more than three times the largest number a signed
                            // 32-bit integer holds.
                            for (int n = 0; n < dicomfixtures::Phantom::SLICES; ++n)
                                damaged(
                                    "ct/ct-" + std::to_string(n) + ".dcm",
                                    dicomfixtures::setAttribute("PixelSpacing", "100\\100"))(data);
                        };
                    },
                    refusal("Initialization of Density Model: The calculation grid of 9456 x 9456 "
                            "x 76 voxels of 0.5 x 0.5 x 0.5 mm (GridSize) exceeds the largest grid "
                            "of 2147483647 voxels"),
                    true, "\t<GridSize>0.5, 0.5, 0.5</GridSize>\n"},
        RefusedCase{"DoseCalibrationCorrection", [](PatientCase&) {},
                    [](const PatientCase&) {
                        return std::string(
                            "Assignment of beam model ID and beam model properties to treatment "
                            "plan failed: Invalid dose calibration correction value: '100.000000'");
                    },
                    true, "", true, false, "",
                    "<Entry TreatmentMachineName=\"LINAC1\" NominalBeamEnergy=\"6\" "
                    "BeamModelID=\"LINAC1_6X\" DoseCalibrationCorrection=\"100\"/>"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// A TomoTherapy plan on the phantom CT: its sectors are calibrated for machine HDA0042 and
// sent as plan data on the 64-leaf collimator.
std::string tomoBeamModelDictionary() {
    // The machine name and energy have to fit the beams of the helical and fixed-angle plans, and
    // TOMO_6X is the ID that tomoMachineFixture offers.
    return "<?xml version=\"1.0\"?>\n<BeamModelDictionary><BeamModelMatch>\n"
           "<Entry TreatmentMachineName=\"HDA0042\" NominalBeamEnergy=\"6\" FluenceMode=\"FFF\" "
           "BeamModelID=\"TOMO_6X\" DoseCalibrationCorrection=\"1\"/>\n"
           "</BeamModelMatch></BeamModelDictionary>\n";
}

std::string tomoDictionary(const std::string& machine, const std::string& doseRate = "850") {
    // Two field widths are listed for the same machine, so the right entry has to be chosen by
    // both. The dose rate can be changed for the first width alone, which one refusal case uses to
    // go out of bounds.
    return "<?xml version=\"1.0\"?>\n<TomoTherapyDictionary><TomoTherapyCalibration>\n"
           "<Entry TreatmentMachineName=\"" +
           machine + "\" NominalFieldWidth=\"25\" FieldEdgeCorrection=\"0.2\" DoseRate=\"" +
           doseRate +
           "\" OpeningTime=\"20\"/>\n"
           "<Entry TreatmentMachineName=\"" +
           machine +
           "\" NominalFieldWidth=\"50\" FieldEdgeCorrection=\"0.4\" DoseRate=\"900\" "
           "OpeningTime=\"25\"/>\n"
           "</TomoTherapyCalibration></TomoTherapyDictionary>\n";
}

std::string tomoMachineFixture() {
    std::string edges, retractions;
    // 65 edges of 6.25 mm spacing run from -200 to 200 and enclose 64 leaves. The list of
    // retractions ends up with 64 entries, because the first edge adds none.
    for (int n = 0; n <= 64; ++n) {
        retractions += edges.empty() ? "" : (retractions.empty() ? "200.0" : ", 200.0");
        edges += (edges.empty() ? "" : ", ") + std::to_string(-200 + 6.25 * n);
    }
    return "{\"sessionId\": 42, \"doseMode\": \"ramp\", \"machines\": [{\"beamModelID\": "
           "\"TOMO_6X\", \"name\": \"Tomo\", \"energy\": \"6FFF\", \"commissioningDate\": "
           "\"2020-12-01\", \"owner\": \"physics\", \"receiptNmbr\": 1, \"collimatorLimits\": "
           "{\"mlcType\": \"MLC64\", \"leafEdges\": [" +
           edges + "], \"maxLeafRetractions\": [" + retractions +
           "], \"maxXJawRetraction\": 200.0, \"maxYJawRetraction\": 200.0}}]}";
}

// The helical arrangement timed as delivered: its 7 projections of 0.3 s each are 7 of the
// 51 of a 15.3 s rotation.
dosvara_test::RtPlanSpec deliveredHelical() {
    dosvara_test::RtPlanSpec plan = dosvara_test::RtPlanArrangements::tomoHelical();
    // 0.035 minutes are 2.1 seconds, which is 7 times 0.3. Duration and period have to agree in
    // this way: the unchanged arrangement keeps its longer duration, and its plan is refused for
    // an implausible gantry period.
    plan.beams[0].meterset = 0.035;
    plan.beams[0].gantryPeriod = 15.3;
    return plan;
}

// A beam description from outside with an escape sequence, which the console must not get.
dosvara_test::RtPlanSpec escapingHelical() {
    dosvara_test::RtPlanSpec plan = deliveredHelical();
    // The sequence would clear a terminal. The console line is expected without the escape byte
    // but with the harmless "[2J" that followed it.
    plan.beams[0].description = "Tomo\x1b[2JHelical";
    return plan;
}

// Past the end of the first rotation: 60 control points, 59 projections of 0.3 s.
dosvara_test::RtPlanSpec helicalPastOneRotation() {
    dosvara_test::RtPlanSpec plan = deliveredHelical();
    // 0.295 minutes are 17.7 seconds, which is 59 times 0.3. At 15.3 seconds per rotation the
    // gantry passes its starting angle before the beam ends.
    plan.beams[0].meterset = 0.295;
    auto& points = plan.beams[0].controlPoints;
    // A copy and not a reference, because resizing and appending move the elements of the vector.
    const dosvara_test::RtPlanSpec::ControlPoint projection = points[3];
    // The first three points keep what the arrangement gave them, and the rest are made from the
    // copy.
    points.resize(3);
    const std::size_t count = 60;
    for (std::size_t i = 3; i < count; ++i) {
        points.push_back(projection);
        points.back().index = static_cast<std::int32_t>(i);
        // The plan holds angles below 360 degrees. Point 50 lies at 353 degrees, and point 51
        // would be at 360.06 and is stored as 0.06. This drop is what the run has to recognise as
        // the start of a second turn.
        points.back().gantryAngle = std::fmod(7.06 * static_cast<double>(i), 360.0);
        // The last point only closes the projection before it, so it has no leaf openings of its
        // own.
        if (i + 1 == count)
            points.back().sinogram.clear();
    }
    // The weights rise evenly from 0 at the first point to 59 / 59 = 1 at the last. The end has to
    // be reached exactly, since a last weight that differs from the final one is refused.
    for (std::size_t i = 0; i < count; ++i)
        points[i].cumulativeMetersetWeight = static_cast<double>(i) / (count - 1);
    return plan;
}

// As forwarded by a system without the private dictionary: the TomoTherapy attributes in VR UN.
dosvara_test::RtPlanSpec unknownVRHelical() {
    dosvara_test::RtPlanSpec plan = deliveredHelical();
    // The values stay the same and only their declared type is lost, so the expected console line
    // equals that of the ordinary helical plan.
    plan.privateAttributesAsUnknownVR = true;
    return plan;
}

dosvara_test::RtPlanSpec nanGantryHelical() {
    dosvara_test::RtPlanSpec plan = deliveredHelical();
    // Point 2 lies in the middle of the beam, so the value is found only if the later control
    // points are checked as well.
    plan.beams[0].controlPoints[2].gantryAngle = std::numeric_limits<double>::quiet_NaN();
    return plan;
}

dosvara_test::RtPlanSpec shortWeightHelical() {
    dosvara_test::RtPlanSpec plan = deliveredHelical();
    // Short of the final weight of 1 by a tenth, and otherwise a valid plan.
    plan.beams[0].controlPoints.back().cumulativeMetersetWeight = 0.9;
    return plan;
}

class TomoTherapyRunTest : public PlancalcRunTest {
protected:
    // The phantom case with a TomoTherapy plan; `tomoDictionary` empty: none in the
    // configuration directory.
    Outcome runTomo(PatientCase& patientCase, const std::string& settings,
                    const std::string& tomoDictionaryText) {
        // The configuration is written here and not by prepare(), since the beam model dictionary
        // has to know the TomoTherapy machine.
        dir_.write("config/DosvaraDefault.xml", settings);
        dir_.write("config/BeamModelDictionary.xml", tomoBeamModelDictionary());
        // An empty text writes nothing and also removes nothing, so it means "no dictionary" just
        // in a directory where none was written before.
        if (!tomoDictionaryText.empty())
            dir_.write("config/TomoTherapyDictionary.xml", tomoDictionaryText);
        patientCase.manufacturer = "TomoTherapy Incorporated";
        patientCase.write(dir_.file("data"));
        boost::filesystem::create_directories(dir_.file("out"));
        return runPlancalc({dir_.file("data"), dir_.file("out")}, work(), config());
    }
};

struct TomoRunCase {
    const char* name;
    // A function and not a finished plan, so each run builds its own plan and the table stays
    // cheap to set up.
    dosvara_test::RtPlanSpec (*plan)();
    const char* position;
    // The whole line for the beam without its line breaks. The test adds them, so that nothing may
    // stand before or behind it on the line.
    const char* consoleLine;
};

void PrintTo(const TomoRunCase& c, std::ostream* out) {
    *out << c.name;
}

class TomoTherapyPlanRunTest : public TomoTherapyRunTest,
                               public testing::WithParamInterface<TomoRunCase> {};

// The plan data of the one calculation request the server received, as its log has it.
boost::property_tree::ptree receivedPlanData(const Tavri::StandInServer& server) {
    // Lines of the server's log that contain this key belong to calculation requests, and the
    // others are passed over. The count is checked after the loop. Without a request the returned
    // tree is empty, and looking up a child in it throws in the caller.
    boost::property_tree::ptree found;
    int requests = 0;
    for (const std::string& line : server.received()) {
        if (line.find("\"controlPoints\": ") == std::string::npos)
            continue;
        ++requests;
        std::istringstream in(line);
        boost::property_tree::read_json(in, found);
    }
    EXPECT_EQ(requests, 1);
    return found;
}

// In a property tree the elements of a JSON array are children with empty names, so the numbers
// are found in the second part of each pair. An element that is not a number throws.
std::vector<double> numbers(const boost::property_tree::ptree& list) {
    std::vector<double> values;
    for (const auto& item : list)
        values.push_back(item.second.get_value<double>());
    return values;
}

// One sector per control point goes to the server on the 64-leaf collimator, the couch
// moving along the server's z axis the way the position turns it; the console line names
// the first beam; the outline warning comes exactly when the automatic outline detection is
// off, the latency warning exactly without a latency dictionary; the summary has the beam
// without specification-point results.
TEST_P(TomoTherapyPlanRunTest, IsCalibratedCalculatedAndStored) {
    requireIsolation();
    const std::string position = GetParam().position;
    // The second run detects the outline (from threshold 0 on) and corrects the latency.
    for (const bool outlineDetection : {false, true}) {
        Tavri::StandInServer server(onProtocolPorts(tomoMachineFixture()));
        boost::filesystem::remove_all(dir_.file("data"));
        boost::filesystem::remove_all(dir_.file("out"));
        PatientCase patientCase;
        patientCase.position = position;
        patientCase.plan = GetParam().plan();
        std::string settings = runSettings();
        // The key has to go inside the root element, so it is inserted in front of the closing
        // tag.
        if (outlineDetection)
            settings.insert(settings.find("</Settings>"),
                            "\t<ExternalDensityThreshold>0</ExternalDensityThreshold>\n");
        // The dictionary is removed first, so each pass starts from the same state, and is then
        // written for the second run. Removing a file that does not exist is no error.
        boost::filesystem::remove(config() + "/TomoTherapyLatencyDictionary.xml");
        if (outlineDetection)
            dir_.write("config/TomoTherapyLatencyDictionary.xml",
                       "<?xml version=\"1.0\"?>\n<TomoTherapyLatencyDictionary>"
                       "<TomoTherapyLatency>\n<Entry TreatmentMachineName=\"HDA0042\" "
                       "Period=\"300\" Slope=\"1.02\" Offset=\"-2\"/>\n"
                       "</TomoTherapyLatency></TomoTherapyLatencyDictionary>\n");
        const Outcome outcome = runTomo(patientCase, settings, tomoDictionary("HDA0042"));
        const std::string text = log();
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err << text;
        // Presence is compared with the setting, so the warning has to appear without the
        // dictionary and has to be missing with it.
        EXPECT_EQ(text.find("\t<Warning>TomoTherapyLatencyDictionary.xml not present. Will use "
                            "nominal exposure times without latency correction "
                            "reversal.</Warning>\n") != std::string::npos,
                  !outlineDetection)
            << text;
        EXPECT_NE(outcome.out.find(std::string("\n") + GetParam().consoleLine + "\n"),
                  std::string::npos)
            << outcome.out;
        // The order of the states is checked as for the other plans: each search begins where the
        // previous one ended.
        std::size_t at = 0;
        for (const char* state :
             {"DataImportComplete", "ScriptImportComplete", "ConnectionEstablished",
              "TaskInitiated", "CalculationResultReceived", "TaskCompleted", "JobFinished"}) {
            at = text.find("\t<State>" + std::string(state), at);
            ASSERT_NE(at, std::string::npos) << state << "\n" << outcome.err << text;
        }
        EXPECT_NE(text.find("Issued calculation request " + patientCase.patient.studyInstanceUID +
                            "/" + patientCase.plan.sopInstanceUID + "_0 with BeamModelID TOMO_6X"),
                  std::string::npos)
            << text;
        const std::string warning =
            "\t<Warning>Automatic outline detection was deactivated: make sure that a patient "
            "external contour exists</Warning>\n";
        EXPECT_EQ(text.find(warning) != std::string::npos, !outlineDetection) << text;

        const boost::property_tree::ptree planData = receivedPlanData(server);
        const auto& points = patientCase.plan.beams[0].controlPoints;
        // The list has one entry per field of the request. A single entry with the number of
        // points shows that the whole beam was sent as one field.
        EXPECT_EQ(numbers(planData.get_child("controlPoints")),
                  std::vector<double>{double(points.size())});
        EXPECT_EQ(planData.get<int>("leafEdges"), 65);
        // The server receives the dose of one fraction together with the number of fractions as a
        // factor, so the stored dose is that of the whole treatment.
        EXPECT_EQ(planData.get<double>("scaleFactor"), patientCase.plan.fractions);
        // Head first, the couch moves along the server's z axis as in the plan, and feet first the
        // other way round, because the patient lies turned by half a circle.
        const double couch = position == "HFS" || position == "HFP" ? 1 : -1;
        const std::vector<double> gantryAngles = numbers(planData.get_child("gantryAngles"));
        ASSERT_EQ(gantryAngles.size(), points.size());
        std::size_t n = 0;
        // Counts the degrees of completed rotations. A plan angle smaller than the one before it
        // starts a new turn: after 353 comes 0.06, and the angle sent has to be 360.06 and not
        // fall back.
        double turns = 0;
        for (const auto& offset : planData.get_child("isoCenterOffsets")) {
            // Stops before the index runs past the plan's points if the server received more
            // offsets than there are points.
            ASSERT_LT(n, points.size());
            // The gantry goes on turning past 360 degrees.
            if (n > 0 && *points[n].gantryAngle < *points[n - 1].gantryAngle)
                turns += 360;
            EXPECT_NEAR(gantryAngles[n], *points[n].gantryAngle + turns, 1e-9) << n;
            // The offsets are relative to the first control point, so the first one is 0 in all
            // axes and the later ones show the travel of the couch alone.
            const std::vector<double> expected = {
                0, 0, couch * (points[n].isocenter->at(2) - points[0].isocenter->at(2))};
            const std::vector<double> sent = numbers(offset.second);
            ASSERT_EQ(sent.size(), 3u);
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(sent[axis], expected[axis], 1e-9) << n << " " << axis;
            ++n;
        }
        // Catches the opposite case, a request with fewer offsets than points, which the loop
        // would have accepted.
        EXPECT_EQ(n, points.size());

        const std::vector<std::string> doses = doseFiles();
        ASSERT_EQ(doses.size(), 1u);
        checkRampDose(doses[0], position);
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(doses[0].c_str()).good());
        OFString frame, plan;
        EXPECT_TRUE(file.getDataset()->findAndGetOFString(DCM_FrameOfReferenceUID, frame).good());
        EXPECT_EQ(frame.c_str(), patientCase.patient.frameOfReferenceUID);
        // The plan's UID lies inside a sequence, so the search descends into nested items.
        EXPECT_TRUE(file.getDataset()
                        ->findAndGetOFString(DCM_ReferencedSOPInstanceUID, plan, 0, true)
                        .good());
        EXPECT_EQ(plan.c_str(), patientCase.plan.sopInstanceUID);

        const std::string summary = readWholeFile(dir_.file("out/PlanSummary.xml"));
        EXPECT_NE(summary.find("\t<SummaryType>Tomotherapy</SummaryType>\n"), std::string::npos)
            << summary;
        // The block is compared up to the end of the document, which proves that the beam has no
        // further elements. The meterset has six decimals, so 0.035 appears as 0.035000, and the
        // description is escaped as in the log.
        const std::string beamSet =
            "\t<NumberOfBeams>1</NumberOfBeams>\n\t<BeamSet>\n\t\t<Beam>\n"
            "\t\t\t<Index>1</Index>\n\t\t\t<MU>" +
            std::to_string(patientCase.plan.beams[0].meterset) + "</MU>\n\t\t\t<BeamName>" +
            escapeXML(patientCase.plan.beams[0].description) +
            "</BeamName>\n\t\t</Beam>\n\t</BeamSet>\n</DosvaraPlanSummary>\n";
        EXPECT_NE(summary.find(beamSet), std::string::npos) << summary;
        // The TomoTherapy summary has no results at specification points, so not even the name of
        // such an element may appear.
        EXPECT_EQ(summary.find("SpecificationPoint"), std::string::npos) << summary;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tomo, TomoTherapyPlanRunTest,
    testing::Values(TomoRunCase{"Helical", &deliveredHelical, "HFS",
                                "BeamDescription: TomoHelical, Duration: 0.035 minutes, Period: "
                                "15.3 seconds, ControlPoints 8"},
                    TomoRunCase{"HelicalPastOneRotation", &helicalPastOneRotation, "HFS",
                                "BeamDescription: TomoHelical, Duration: 0.295 minutes, Period: "
                                "15.3 seconds, ControlPoints 60"},
                    TomoRunCase{"ControlsInTheDescription", &escapingHelical, "HFS",
                                "BeamDescription: Tomo[2JHelical, Duration: 0.035 minutes, "
                                "Period: 15.3 seconds, ControlPoints 8"},
                    TomoRunCase{"PrivateAttributesOfUnknownVR", &unknownVRHelical, "HFS",
                                "BeamDescription: TomoHelical, Duration: 0.035 minutes, Period: "
                                "15.3 seconds, ControlPoints 8"},
                    TomoRunCase{"HelicalFFP", &deliveredHelical, "FFP",
                                "BeamDescription: TomoHelical, Duration: 0.035 minutes, Period: "
                                "15.3 seconds, ControlPoints 8"},
                    TomoRunCase{"FixedAngle", &dosvara_test::RtPlanArrangements::tomoFixedAngle,
                                "HFS",
                                "BeamDescription: TomoDirect, Duration: 4.25 minutes, Period: 0 "
                                "seconds, ControlPoints 5"}),
    [](const testing::TestParamInfo<TomoRunCase>& info) { return std::string(info.param.name); });

// TomoTherapy plans the import refuses: each ends with its text, status 1, no RT Dose file
// and no connection.
struct RefusedTomoCase {
    const char* name;
    std::string tomoDictionary;  // empty: none
    std::string patientName;     // empty: the patient's
    std::string text;
    // Most refusals come from the dictionary or the patient, so the plan defaults to the valid
    // helical one.
    dosvara_test::RtPlanSpec (*plan)() = &deliveredHelical;
};

void PrintTo(const RefusedTomoCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedTomoTherapyImportTest : public TomoTherapyRunTest,
                                     public testing::WithParamInterface<RefusedTomoCase> {};

TEST_P(RefusedTomoTherapyImportTest, EndsWithItsTextStatusOneAndNoDose) {
    PatientCase patientCase;
    patientCase.plan = GetParam().plan();
    // An empty name leaves the plan with the patient's own, so it passes the comparison with the
    // image set.
    patientCase.planPatientName = GetParam().patientName;
    const Outcome outcome = runTomo(patientCase, runSettings(), GetParam().tomoDictionary);
    const std::string refusal = placed(GetParam().text);
    expectRefused(outcome, refusal);
    // The line for the beam is printed once its sectors have been made. Its absence shows that
    // these refusals come earlier.
    EXPECT_EQ(outcome.out.find("BeamDescription: "), std::string::npos) << outcome.out;
    const std::string text = log();
    EXPECT_NE(text.find("\t<Error>Final Error: " + escapeXML(refusal) + "</Error>\n"),
              std::string::npos)
        << text;
    // The state is reported when the data has been read completely, which a plan refused at this
    // stage does not reach.
    EXPECT_EQ(text.find("<State>DataImportComplete</State>"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Import, RefusedTomoTherapyImportTest,
    testing::Values(
        RefusedTomoCase{"NoTomoTherapyDictionary", "", "",
                        "TomoTherapyDictionary.xml not present - is compulsory"},
        RefusedTomoCase{"NoEntryForTheMachine", tomoDictionary("HDA0043"), "",
                        "No valid parameters in TomoTherapy Dictionary for treatment machine "
                        "HDA0042"},
        RefusedTomoCase{"PatientName", tomoDictionary("HDA0042"), "Other^Patient",
                        "ImageSet PatientName does not match DICOM treatment plan"},
        RefusedTomoCase{"DoseRateOutOfBounds", tomoDictionary("HDA0042", "1500"), "",
                        "Dose rate in TomoTherapy dictionary was out of bounds"},
        // 4.25 minutes over 7 projections: a rotation would take 31 minutes.
        RefusedTomoCase{"ImplausibleGantryPeriod", tomoDictionary("HDA0042"), "",
                        "Specified gantry period was not valid.",
                        &dosvara_test::RtPlanArrangements::tomoHelical},
        RefusedTomoCase{"NanGantryAngle", tomoDictionary("HDA0042"), "",
                        "DICOM-RT-Plan input: : Error when reading BeamSequence from file "
                        "'ROOT/data/rtplan.dcm': DICOM-RT-Plan input: : BeamSequence item '0' "
                        "(BeamNumber: '1'): ControlPointSequence item '2' (ControlPointIndex: "
                        "'2'): GantryAngle is not a finite number (nan).",
                        &nanGantryHelical},
        RefusedTomoCase{"LastCumulativeMetersetWeightShortOfFinal", tomoDictionary("HDA0042"), "",
                        "DICOM-RT-Plan input: : Error when reading BeamSequence from file "
                        "'ROOT/data/rtplan.dcm': DICOM-RT-Plan input: : BeamSequence item '0' "
                        "(BeamNumber: '1'): CumulativeMetersetWeight of the last control point "
                        "(0.9) differs from FinalCumulativeMetersetWeight (1).",
                        &shortWeightHelical}),
    [](const testing::TestParamInfo<RefusedTomoCase>& info) {
        return std::string(info.param.name);
    });

// The line of a TomoTherapy plan is printed as soon as its sectors are made, during the
// import: a run refused later in the import has printed it, last on the standard output and
// without a connection.
const std::string TOMO_BEAM_LINE =
    "BeamDescription: TomoHelical, Duration: 0.035 minutes, Period: 15.3 seconds, "
    "ControlPoints 8\n";

TEST_F(TomoTherapyRunTest, ARunRefusedAfterTheSectorsHasPrintedTheBeamLine) {
    PatientCase patientCase;
    // The plan is valid and calibrated, so the import gets past the sectors before the faulty
    // setting stops it.
    patientCase.plan = deliveredHelical();
    // Refused at the settings check, after the sectors were made.
    const Outcome outcome =
        runTomo(patientCase, runSettings("\t<MinROIOccupancy>1.5</MinROIOccupancy>\n"),
                tomoDictionary("HDA0042"));
    expectRefused(outcome, "<Error>Terminated due to incomplete arguments.</Error>");
    // Asserted first, since the subtraction in the next line would wrap around for an output
    // shorter than the expected line.
    ASSERT_GE(outcome.out.size(), TOMO_BEAM_LINE.size()) << outcome.out;
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - TOMO_BEAM_LINE.size()), TOMO_BEAM_LINE)
        << outcome.out;
    // Together with the line's place at the very end, this shows that the run printed nothing more
    // and did not try to connect.
    EXPECT_EQ(outcome.out.find("Attempting to connect"), std::string::npos) << outcome.out;
    // The data was read successfully and the refusal belongs to the settings that follow. This
    // sets the case apart from the refusals in the table above.
    EXPECT_NE(log().find("<State>DataImportComplete</State>"), std::string::npos) << log();
}

// A run that connects has printed the line just before it connects.
TEST_F(TomoTherapyRunTest, TheBeamLineComesBeforeTheConnection) {
    requireIsolation();
    Tavri::StandInServer server(onProtocolPorts(tomoMachineFixture()));
    PatientCase patientCase;
    patientCase.plan = deliveredHelical();
    const Outcome outcome = runTomo(patientCase, runSettings(), tomoDictionary("HDA0042"));
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.err << log();
    // The beam's line and the message about the connection are searched for as one string, so
    // nothing may come between them.
    EXPECT_NE(outcome.out.find("\n" + TOMO_BEAM_LINE + "Attempting to connect to Dosvara-Server"),
              std::string::npos)
        << outcome.out;
}

// A failure on the session's notifier thread, once the calculation runs, shows on the console
// only through the exit status: no "Terminated after error: " line, the reason in the log.
TEST_F(PlancalcRunTest, AFailureDuringTheCalculationShowsOnlyInTheStatusAndTheLog) {
    requireIsolation();
    // The first fault is a refusal sent by the server, and the second a dose whose grid does not
    // fit the request. Both arise after the request was sent.
    const struct {
        const char* fault;
        const char* record;
    } cases[] = {{"error-reply", "\t<Error>Calculation refused</Error>\n"},
                 {"wrong-grid", "\t<Error>Received invalid DoseGrid</Error>\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Tavri::StandInServer server(onProtocolPorts(runMachineFixture(), c.fault));
        boost::filesystem::remove_all(dir_.file("data"));
        PatientCase patientCase;
        const Outcome outcome = run(patientCase);
        const std::string text = log();
        EXPECT_EQ(outcome.exitStatus, 1) << text;
        // The stream has to be empty. During the import the same kind of failure would print its
        // reason here, so this is where the two phases differ for a user.
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.out.find("Terminated after error"), std::string::npos) << outcome.out;
        EXPECT_NE(text.find(c.record), std::string::npos) << text;
        EXPECT_TRUE(doseFiles().empty());
    }
}

// Without an output directory the results go into the data directory: a FIFO under the ROI
// summary's name there is refused at once, the run fails and its log is closed.
TEST_F(PlancalcRunTest, AFifoAtTheRoiSummaryInTheDataDirectoryIsRefusedWithoutWaiting) {
    requireIsolation();
    Tavri::StandInServer server(onProtocolPorts(runMachineFixture()));
    PatientCase patientCase;
    // prepare() comes first, because it creates the data directory in which the FIFO is placed.
    prepare(patientCase);
    const std::string fifo = dir_.file("data/RoiSummary.xml");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The output argument is left out, which sends the results into the data directory. The
    // shorter time limit ends a run that blocks on the FIFO while the test can still report it.
    const Outcome outcome = launch(dir_.file("data"), false, 0, HANGING_RUN_SECONDS);
    const std::string text = log();
    ASSERT_FALSE(outcome.timedOut) << "the run waited for the FIFO's reader";
    EXPECT_EQ(outcome.exitStatus, 1) << text;
    EXPECT_NE(text.find("\t<Error>RoiSummary output file " + escapeXML("'" + fifo + "'") +
                        " is not a regular file</Error>\n"),
              std::string::npos)
        << text;
    // The FIFO must be left as it was, neither removed nor replaced by a regular file.
    EXPECT_EQ(boost::filesystem::status(fifo).type(), boost::filesystem::fifo_file);
    // The dose is stored before the ROI summary fails, so it is there although the run ends with
    // status 1.
    EXPECT_EQ(doseFiles().size(), 1u);
    // The distance from the last closing tag to the end equals the length of the tag, so the log
    // ends with it. If the tag were missing, rfind would return its largest value and the two
    // lengths would differ.
    EXPECT_EQ(text.size() - text.rfind("</ClientLog>\n"), std::string("</ClientLog>\n").size())
        << text;
}

// Storage faults at the end of a run: each result file cut short (a full disk behind a link, a
// file-size limit) or impossible to create, a result name that is not a regular file (a FIFO
// that would wait for a reader for ever, a directory), a read-only ROI summary already present,
// the session recovery script and the client log on a full disk. Each case shows the exit
// status, the console's error stream, the log's Error records and exactly the files that remain
// ("@" a link, "|" a FIFO); no part of a file cut short stays on the full disk.
class StorageFaultTest;

struct StorageFaultCase {
    const char* name;
    // Sets the fault up once the configuration, data and (empty) output directory exist.
    std::function<void(StorageFaultTest&)> fault;
    int status;
    // Compared exactly, so an empty text means that nothing may appear on the error stream, even
    // when the status is 1.
    std::string console;  // the error stream; LOG stands for the client log's path
    // Every Error record of the log, whole lines in their order; OUT stands for the output
    // directory, RD.dcm for the RT Dose file's name.
    std::vector<std::string> errors;
    // Separate from the status, because some runs store the dose, report the job as finished and
    // fail afterwards on the ROI summary.
    bool jobFinished;
    // The output directory afterwards, sorted, directories with a "/" and "RD" for the RT
    // Dose file; "filler" (what fills a full disk) is left out.
    std::vector<std::string> remaining;
    // Switched off where the histograms would get in the way, as under a file size limit that is
    // meant to hit the dose file alone.
    bool histograms = true;  // whether the run writes the histograms into "dvh"
};

void PrintTo(const StorageFaultCase& c, std::ostream* out) {
    *out << c.name;
}

// Larger than the client log and every result file but the RT Dose file, for a run without
// histograms.
const unsigned long ALL_BUT_THE_DOSE_BYTES = 48 * 1024;
// Smaller than the session recovery script, larger than the client log of a run it stops.
const unsigned long SESSION_RECOVERY_CUT_BYTES = 800;
// Smaller than the client log's first record.
const unsigned long CLIENT_LOG_CUT_BYTES = 128;

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // word does not lead to an endless loop.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

class StorageFaultTest : public PlancalcRunTest,
                         public testing::WithParamInterface<StorageFaultCase> {
public:
    static void SetUpTestSuite() {
        // This function hides the one of the base class, so the base has to be called for the
        // network isolation. Both answers are kept in static members for the tests of the suite.
        PlancalcRunTest::SetUpTestSuite();
        mountable_ = enterPrivateMounts();
    }

    std::string out(const std::string& name = "") const {
        // Without a name the directory itself is returned, without a slash at its end.
        return dir_.file("out") + (name.empty() ? "" : "/" + name);
    }
    // A link under the result's name to a file on a full disk: opened, then every write fails.
    void fullDiskAt(const std::string& name) {
        // The disk is created at the first use and shared by later links of the same test, so
        // tests that do not need one set up no mount for it.
        if (!fullDisk_)
            fullDisk_ = std::make_unique<FullDisk>(dir_.file("fulldisk"));
        fullDisk_->linkAt(out(name));
    }
    // A directory under the result's name: not a regular file.
    void directoryAt(const std::string& name) { boost::filesystem::create_directories(out(name)); }
    // A FIFO under the result's name, without a reader: opening it for writing would wait.
    void fifoAt(const std::string& name) {
        // The name may contain a subdirectory such as "dvh", which the run has not created yet at
        // this point.
        boost::filesystem::create_directories(boost::filesystem::path(out(name)).parent_path());
        // A failed assertion leaves this helper but not the test that called it. The test
        // therefore asks for fatal failures after setting the fault up.
        ASSERT_EQ(mkfifo(out(name).c_str(), 0600), 0);
    }
    // The output directory on a tmpfs of its own.
    const ScopedMount& outputOnTmpfs(const std::string& options) {
        // The mount is kept in the vector, so it lasts as long as the test. The reference returned
        // stays valid until another mount is added, since the vector may then move its elements.
        mounts_.push_back(ScopedMount::tmpfs(out(), options));
        return mounts_.back();
    }
    // An earlier file under the result's name that even root cannot replace.
    void readOnlyAt(const std::string& name, const std::string& content) {
        // The file has to be written before it is mounted read-only. Its content is also
        // remembered, so the test can check at the end that the run left it unchanged.
        dir_.write("out/" + name, content);
        mounts_.push_back(ScopedMount::readOnly(out(name)));
        kept_.emplace_back(out(name), content);
    }
    void writeOutput(const std::string& name) { dir_.write("out/" + name, ""); }
    unsigned long usedInodes() const {
        struct statvfs status;
        if (statvfs(out().c_str(), &status) != 0)
            throw std::runtime_error("statvfs " + out());
        // The inodes in use are the total less the free ones. Setting the limit to exactly this
        // number leaves none for a new file, while existing files can still be written.
        return static_cast<unsigned long>(status.f_files - status.f_ffree);
    }
    // The data directory copied onto a full tmpfs: the client log is created there, and no
    // record reaches it.
    void dataOnFullDisk() {
        const std::string full = dir_.file("full");
        // The mount is large enough for the copy of the data. It is filled afterwards, so what
        // runs out is the space for the log and not that for the input.
        mounts_.push_back(ScopedMount::tmpfs(full, "size=16m"));
        const boost::filesystem::path from(dir_.file("data"));
        const std::string data = full + "/data";
        boost::filesystem::create_directories(data);
        // The iterator visits a directory before its contents, so the target directory exists when
        // its files are copied.
        for (boost::filesystem::recursive_directory_iterator it(from), end; it != end; ++it) {
            const std::string to = data + "/" + it->path().lexically_relative(from).string();
            if (boost::filesystem::is_directory(it->path()))
                boost::filesystem::create_directories(to);
            else
                std::ofstream(to, std::ios::binary) << readWholeFile(it->path().string());
        }
        // The copy has to be complete before the disk is filled, or files of the patient would be
        // cut short and the run would be refused for another reason.
        fillFileSystem(full, "filler");
        // The run is pointed at the copy, and so is the search for the client log. The check of
        // the log as an XML document is switched off, because nothing reaches it.
        data_ = data;
        logMayBeIncomplete_ = true;
    }
    void limitFileSize(unsigned long bytes) { fileSizeLimit_ = bytes; }
    void mayCutTheLog() { logMayBeIncomplete_ = true; }

    // Passes on whatever the fault has set: the data directory, the size limit, or neither. The
    // short time limit turns a run that waits on a FIFO into a failure of this test.
    Outcome runWithFault() { return launch(data_, true, fileSizeLimit_, HANGING_RUN_SECONDS); }
    // What the full disk holds besides its filler: no part of a file cut short.
    std::vector<std::string> onTheFullDisk() const {
        // Without a full disk the list is empty, so the check in the test holds for every case
        // without a condition.
        return fullDisk_ ? fullDisk_->files() : std::vector<std::string>();
    }
    std::string data() const { return data_; }
    std::vector<std::string> remaining() const {
        std::vector<std::string> names;
        const boost::filesystem::path root(out());
        for (boost::filesystem::recursive_directory_iterator it(root), end; it != end; ++it) {
            std::string name = it->path().lexically_relative(root).string();
            // The filler was put there by the test and says nothing about the run.
            if (name == "filler")
                continue;
            // The name of a dose file changes from run to run, so it is reduced to a fixed one.
            // The ending is checked too, so a leftover under another ending keeps its own name and
            // fails the comparison.
            if (name.rfind("RD.", 0) == 0 && it->path().extension() == ".dcm")
                name = "RD";
            // The link itself is examined and not its target. Otherwise a link to a file on the
            // full disk would look like an ordinary file, and the table could not tell that it was
            // left in place.
            const auto status = boost::filesystem::symlink_status(it->path());
            if (boost::filesystem::is_directory(status))
                name += "/";
            else if (boost::filesystem::is_symlink(status))
                name += "@";
            else if (status.type() == boost::filesystem::fifo_file)
                name += "|";
            names.push_back(name);
        }
        // The file system gives no fixed order. Sorting compares bytes, which puts upper case
        // before lower case, so "dvh/" stands behind the summaries in the expected lists.
        std::sort(names.begin(), names.end());
        return names;
    }

protected:
    static bool mountable_;
    // The base class and its temporary directory are constructed first, so its path can be used
    // here. dataOnFullDisk() replaces the value.
    std::string data_ = dir_.file("data");
    unsigned long fileSizeLimit_ = 0;
    std::vector<std::pair<std::string, std::string>> kept_;  // files that must stay as they were
    // Members are destroyed before those of the base class, so the mounts are released while the
    // temporary directory still exists. Otherwise its removal would run into read-only or busy
    // mount points.
    std::vector<ScopedMount> mounts_;                        // detached before the directories go
    std::unique_ptr<FullDisk> fullDisk_;                     // likewise
};

bool StorageFaultTest::mountable_ = false;

TEST_P(StorageFaultTest, ClaimsNoMoreThanWasWritten) {
    requireIsolation();
    if (!mountable_)
        GTEST_SKIP() << "needs a mount namespace of its own (run as root)";
    const StorageFaultCase& c = GetParam();
    Tavri::StandInServer server(onProtocolPorts(runMachineFixture()));
    PatientCase patientCase;
    // The histogram directory is given relative to the output directory, which is why the results
    // appear there as "dvh/". Without the key no histograms are written.
    prepare(patientCase, true, c.histograms ? "\t<DvhDirectory>dvh</DvhDirectory>\n" : "");
    // The fault comes after prepare(), since it needs the directories, and before the run.
    c.fault(*this);
    // A helper that failed has left the fault incomplete, and a run without it would give
    // misleading results.
    if (HasFatalFailure())
        return;
    const Outcome outcome = runWithFault();
    ASSERT_FALSE(outcome.timedOut) << "the run hung";

    // data() is asked for the directory, as the run may have worked on the copy on the full disk.
    // There must be one log even when nothing could be written into it.
    const std::vector<std::string> logs = clientLogs(data());
    ASSERT_EQ(logs.size(), 1u);
    const std::string text = readWholeFile(logs[0]);
    EXPECT_EQ(outcome.exitStatus, c.status) << outcome.err << text;
    std::string console = c.console;
    // The markers are replaced once the log's name is known, since it contains the time of the
    // run.
    replaceAll(console, "LOG", logs[0]);
    replaceAll(console, "OUT", out());
    EXPECT_EQ(outcome.err, console);
    std::vector<std::string> expected;
    // Taken by value, because the marker is replaced in it and the table of cases is constant.
    for (std::string record : c.errors) {
        replaceAll(record, "OUT", out());
        expected.push_back(record);
    }
    std::vector<std::string> errors;
    std::istringstream lines(text);
    // The lines are taken in their order and filtered by their beginning, so a missing, an
    // additional or an exchanged Error record each fails the comparison. Other records are left
    // out.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("\t<Error>", 0) == 0)
            errors.push_back(
                std::regex_replace(line, std::regex("/RD\\.[0-9.]+\\.dcm"), "/RD.dcm"));
    EXPECT_EQ(errors, expected) << text;
    EXPECT_EQ(text.find("\t<State>JobFinished=\"") != std::string::npos, c.jobFinished) << text;
    // The comparison covers the whole directory, so it finds missing results as well as leftovers
    // of a file that was given up.
    EXPECT_EQ(remaining(), c.remaining);
    // A link hides what lies behind it, so the full disk is examined on its own. A file cut short
    // there has to be removed through the link, while the link stays.
    EXPECT_EQ(onTheFullDisk(), std::vector<std::string>());
    for (const auto& [path, content] : kept_)
        EXPECT_EQ(readWholeFile(path), content) << path;
}

// The records of a histogram's and of the ROI summary's name that is not a regular file.
const std::vector<std::string> HISTOGRAM_NOT_A_FILE = {
    "\t<Error>DVH output file 'OUT/dvh/BODY.dvh' is not a regular file; nothing was written to "
    "it</Error>",
    "\t<Error>DVH output file &#39;OUT/dvh/BODY.dvh&#39; is not a regular file; nothing was "
    "written to it</Error>"};
const std::vector<std::string> ROI_SUMMARY_NOT_A_FILE = {
    "\t<Error>RoiSummaryWriter: RoiSummary output file &#39;OUT/RoiSummary.xml&#39; is not a "
    "regular file; nothing was written to it</Error>",
    "\t<Error>RoiSummary output file &#39;OUT/RoiSummary.xml&#39; is not a regular "
    "file</Error>"};

const std::vector<std::string> ALL_RESULTS = {"PlanSummary.xml",     "RD",   "RoiSummary.xml",
                                              "SessionRecovery.xml", "dvh/", "dvh/BODY.dvh",
                                              "dvh/BODY.txt"};

INSTANTIATE_TEST_SUITE_P(
    Results, StorageFaultTest,
    testing::Values(
        // Cut short: the file goes, and the run fails before the next result.
        StorageFaultCase{"HistogramCutShort",
                         [](StorageFaultTest& t) { t.fullDiskAt("dvh/BODY.dvh"); },
                         1,
                         "",
                         {"\t<Error>Could not write DVH output file 'OUT/dvh/BODY.dvh'</Error>",
                          "\t<Error>Could not write DVH output file &#39;OUT/dvh/BODY.dvh&#39;"
                          "</Error>"},
                         false,
                         {"RoiSummary.xml", "SessionRecovery.xml", "dvh/", "dvh/BODY.dvh@"}},
        StorageFaultCase{
            "StatisticsCutShort",
            [](StorageFaultTest& t) { t.fullDiskAt("dvh/BODY.txt"); },
            1,
            "",
            {"\t<Error>Could not write DVH output file 'OUT/dvh/BODY.txt'</Error>",
             "\t<Error>Could not write DVH output file &#39;OUT/dvh/BODY.txt&#39;"
             "</Error>"},
            false,
            {"RoiSummary.xml", "SessionRecovery.xml", "dvh/", "dvh/BODY.dvh", "dvh/BODY.txt@"}},
        StorageFaultCase{
            "PlanSummaryCutShort",
            [](StorageFaultTest& t) { t.fullDiskAt("PlanSummary.xml"); },
            1,
            "",
            std::vector<std::string>(3,
                                     "\t<Error>PlanSummaryWriter: could not write PlanSummary "
                                     "output file &#39;OUT/PlanSummary.xml&#39;</Error>"),
            false,
            {"PlanSummary.xml@", "RoiSummary.xml", "SessionRecovery.xml", "dvh/", "dvh/BODY.dvh",
             "dvh/BODY.txt"}},
        StorageFaultCase{"RtDoseCutShort",
                         [](StorageFaultTest& t) { t.limitFileSize(ALL_BUT_THE_DOSE_BYTES); },
                         1,
                         "",
                         {"\t<Error>Error writing dose file OUT/RD.dcm: I/O suspension or "
                          "premature end of stream</Error>"},
                         false,
                         {"PlanSummary.xml", "RoiSummary.xml", "SessionRecovery.xml"},
                         false},
        // The summary job's file cut short fails the run after the RT Dose file was stored.
        StorageFaultCase{"RoiSummaryCutShort",
                         [](StorageFaultTest& t) { t.fullDiskAt("RoiSummary.xml"); },
                         1,
                         "",
                         {"\t<Error>RoiSummaryWriter: could not write RoiSummary output file "
                          "&#39;OUT/RoiSummary.xml&#39;</Error>",
                          "\t<Error>RoiSummary output file &#39;OUT/RoiSummary.xml&#39; could not "
                          "be written completely and was removed</Error>"},
                         true,
                         {"PlanSummary.xml", "RD", "RoiSummary.xml@", "SessionRecovery.xml", "dvh/",
                          "dvh/BODY.dvh", "dvh/BODY.txt"}},
        // A file-size limit as `ulimit -f` sets it: the write fails, the process goes on.
        StorageFaultCase{"SessionRecoveryCutShort",
                         [](StorageFaultTest& t) { t.limitFileSize(SESSION_RECOVERY_CUT_BYTES); },
                         1,
                         "Terminated after error: Could not write session recovery script\n",
                         {"\t<Error>Could not write session recovery script</Error>",
                          "\t<Error>Final Error: Could not write session recovery script</Error>"},
                         false,
                         {}},
        // Not a regular file: refused at once and left as it was; the run fails.
        StorageFaultCase{"PlanSummaryIsAFifo",
                         [](StorageFaultTest& t) { t.fifoAt("PlanSummary.xml"); },
                         1,
                         "",
                         std::vector<std::string>(
                             3,
                             "\t<Error>PlanSummaryWriter: PlanSummary output file "
                             "&#39;OUT/PlanSummary.xml&#39; is not a regular file; nothing was "
                             "written to it</Error>"),
                         false,
                         {"PlanSummary.xml|", "RoiSummary.xml", "SessionRecovery.xml", "dvh/",
                          "dvh/BODY.dvh", "dvh/BODY.txt"}},
        StorageFaultCase{"HistogramIsAFifo",
                         [](StorageFaultTest& t) { t.fifoAt("dvh/BODY.dvh"); },
                         1,
                         "",
                         HISTOGRAM_NOT_A_FILE,
                         false,
                         {"RoiSummary.xml", "SessionRecovery.xml", "dvh/", "dvh/BODY.dvh|"}},
        StorageFaultCase{"HistogramIsADirectory",
                         [](StorageFaultTest& t) { t.directoryAt("dvh/BODY.dvh"); },
                         1,
                         "",
                         HISTOGRAM_NOT_A_FILE,
                         false,
                         {"RoiSummary.xml", "SessionRecovery.xml", "dvh/", "dvh/BODY.dvh/"}},
        StorageFaultCase{"RoiSummaryIsAFifo",
                         [](StorageFaultTest& t) { t.fifoAt("RoiSummary.xml"); },
                         1,
                         "",
                         ROI_SUMMARY_NOT_A_FILE,
                         true,
                         {"PlanSummary.xml", "RD", "RoiSummary.xml|", "SessionRecovery.xml", "dvh/",
                          "dvh/BODY.dvh", "dvh/BODY.txt"}},
        StorageFaultCase{"SessionRecoveryIsAFifo",
                         [](StorageFaultTest& t) { t.fifoAt("SessionRecovery.xml"); },
                         1,
                         "Terminated after error: Could not write session recovery script: "
                         "'OUT/SessionRecovery.xml' is not a regular file; nothing was written to "
                         "it\n",
                         {"\t<Error>Could not write session recovery script: "
                          "&#39;OUT/SessionRecovery.xml&#39; is not a regular file; nothing was "
                          "written to it</Error>",
                          "\t<Error>Final Error: Could not write session recovery script: "
                          "&#39;OUT/SessionRecovery.xml&#39; is not a regular file; nothing was "
                          "written to it</Error>"},
                         false,
                         {"SessionRecovery.xml|"}},
        // Cannot be created (an earlier file that even root cannot replace): a histogram or the
        // ROI summary costs only its file and record.
        StorageFaultCase{
            "HistogramUncreatable",
            [](StorageFaultTest& t) { t.readOnlyAt("dvh/BODY.dvh", "an earlier run's histogram"); },
            0,
            "",
            {"\t<Error>Could not create DVH output file 'OUT/dvh/BODY.dvh'</Error>"},
            true,
            {"PlanSummary.xml", "RD", "RoiSummary.xml", "SessionRecovery.xml", "dvh/",
             "dvh/BODY.dvh"}},
        StorageFaultCase{
            "StatisticsUncreatable",
            [](StorageFaultTest& t) {
                // The histogram of the same region is written normally. The statistics file alone
                // is blocked, which costs a record but neither the dose nor the exit status.
                t.readOnlyAt("dvh/BODY.txt", "an earlier run's statistics");
            },
            0,
            "",
            {"\t<Error>Could not create ROI statistics file 'OUT/dvh/BODY.txt'</Error>"},
            true,
            ALL_RESULTS},
        StorageFaultCase{"PlanSummaryUncreatable",
                         [](StorageFaultTest& t) {
                             // In contrast to a histogram, a plan summary that cannot be created
                             // fails the run, and no dose is stored. The earlier summary remains,
                             // which the list of remaining files and the check of its content both
                             // confirm.
                             t.readOnlyAt("PlanSummary.xml", "an earlier run's summary");
                         },
                         1,
                         "",
                         std::vector<std::string>(
                             3,
                             "\t<Error>\t&#60;Error&#62;Could not create PlanSummary output "
                             "file &#39;OUT/PlanSummary.xml&#60;/Error&#62;</Error>"),
                         false,
                         {"PlanSummary.xml", "RoiSummary.xml", "SessionRecovery.xml", "dvh/",
                          "dvh/BODY.dvh", "dvh/BODY.txt"}},
        StorageFaultCase{"RtDoseUncreatable",
                         [](StorageFaultTest& t) {
                             // Every other result exists already; no inode is left for a new
                             // file.
                             const ScopedMount& mount = t.outputOnTmpfs("size=64m");
                             // The files are created empty in advance, so the run can write into
                             // them without needing a new inode. The dose file has a new name each
                             // time and cannot be prepared like this.
                             for (const char* name :
                                  {"PlanSummary.xml", "RoiSummary.xml", "SessionRecovery.xml",
                                   "dvh/BODY.dvh", "dvh/BODY.txt"})
                                 t.writeOutput(name);
                             // The limit is set last, when the files and the directory that the
                             // run needs have their inodes. Set earlier, it would block these
                             // files too, and the run would fail before it reached the dose.
                             mount.remount("nr_inodes=" + std::to_string(t.usedInodes()));
                         },
                         1,
                         "",
                         {"\t<Error>Error writing dose file OUT/RD.dcm: No space left on "
                          "device</Error>"},
                         false,
                         {"PlanSummary.xml", "RoiSummary.xml", "SessionRecovery.xml", "dvh/",
                          "dvh/BODY.dvh", "dvh/BODY.txt"}},
        StorageFaultCase{"RoiSummaryIsADirectory",
                         [](StorageFaultTest& t) { t.directoryAt("RoiSummary.xml"); },
                         1,
                         "",
                         ROI_SUMMARY_NOT_A_FILE,
                         true,
                         {"PlanSummary.xml", "RD", "RoiSummary.xml/", "SessionRecovery.xml", "dvh/",
                          "dvh/BODY.dvh", "dvh/BODY.txt"}},
        // Not this run's file: it stays as it was, and the run ends normally.
        StorageFaultCase{
            "ReadOnlyRoiSummaryPresent",
            [](StorageFaultTest& t) { t.readOnlyAt("RoiSummary.xml", "an earlier run's summary"); },
            0,
            "",
            {"\t<Error>\t&#60;Error&#62;Could not create RoiSummary output file "
             "&#39;OUT/RoiSummary.xml&#60;/Error&#62;</Error>"},
            true,
            ALL_RESULTS},
        StorageFaultCase{"SessionRecoveryOnAFullDisk",
                         [](StorageFaultTest& t) {
                             // The output directory was empty before, so the mount hides nothing.
                             // Its small size keeps the filling short.
                             t.outputOnTmpfs("size=1m");
                             // The whole directory is full, so the first file the run writes
                             // there, the session recovery script, already fails. The run stops
                             // before it connects, and the part that was written has to be gone.
                             fillFileSystem(t.out(), "filler");
                         },
                         1,
                         "Terminated after error: Could not write session recovery script\n",
                         {"\t<Error>Could not write session recovery script</Error>",
                          "\t<Error>Final Error: Could not write session recovery script</Error>"},
                         false,
                         {}},
        // The client log itself beyond the limit: it keeps what fit, the run fails and says so.
        StorageFaultCase{"ClientLogCutShort",
                         [](StorageFaultTest& t) {
                             // The limit applies to every file the run writes, so the session
                             // recovery script fails as well as the log. This explains the two
                             // lines on the console, while the log has no room for a single Error
                             // record.
                             t.limitFileSize(CLIENT_LOG_CUT_BYTES);
                             // Tells TearDown not to check this log as an XML document, since it
                             // breaks off in the middle of its first record.
                             t.mayCutTheLog();
                         },
                         1,
                         "Terminated after error: Could not write session recovery script\n"
                         "Terminated after error: the client log LOG could not be written "
                         "completely\n",
                         {},
                         false,
                         {}},
        StorageFaultCase{"ClientLogOnAFullDisk",
                         [](StorageFaultTest& t) { t.dataOnFullDisk(); },
                         1,
                         "Terminated after error: the client log LOG could not be written "
                         "completely\n",
                         {},
                         false,
                         ALL_RESULTS}),
    [](const testing::TestParamInfo<StorageFaultCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
