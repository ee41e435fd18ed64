// Runs the real linacpush program against the stand-in calculation server.

#include "tests/support/BbmTestFiles.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/StandInServer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace {

namespace fs = boost::filesystem;
using dosvara_test::ProcessResult;
using dosvara_test::runProcess;

// Looked for in each parameterised run, including those refused for their arguments. It holds for
// a build with 8-byte pointers.
const std::string kBanner = "linacpush Client Program (64-bit)";

// Position 1 lies just behind the opening brace of the JSON text, so the version becomes the first
// field: {"serverVersion": "2.0.0 Calc v1", and then the rest. The trailing comma relies on
// another field following.
std::string fixtureWithServerVersion(const std::string& version) {
    std::string fixture = Tavri::StandInServer::fixtureWithOneMachine();
    fixture.insert(1, "\"serverVersion\": \"" + version + "\", ");
    return fixture;
}

// A server whose texts hold terminal control sequences (JSON escapes).
std::string fixtureWithControlCharacters() {
    // The doubled backslashes leave the escapes as plain JSON text in the fixture; the control
    // characters come into being only when the JSON is decoded.
    std::string fixture = fixtureWithServerVersion("1.5 Srv\\u001b]0;owned\\u0007 REL");
    const std::string name = "\"Linac 1\"";
    // The name must occur in the fixture, quotes included: std::string::replace throws when find
    // returns npos.
    fixture.replace(fixture.find(name), name.size(), "\"Linac\\u001b[31m 1\\u007f\"");
    return fixture;
}

// linacpush connects on the protocol's fixed ports: each test process takes a network
// namespace of its own where the system allows it, otherwise the runs take turns on the
// host's ports (the tests' RESOURCE_LOCK).
struct RunCase {
    // Also becomes the last part of the GoogleTest name, so it must be unique among the cases and
    // hold only letters and digits.
    const char* name = "";
    // After the program; "<bbm>" is the fixture file, "<fifo>" a FIFO named like one.
    std::vector<std::string> args = {};
    std::string input = {};  // standard input; "<code>" is the file's code
    // Without a value no server is started, for runs that end before they connect and for the one
    // that is to find nobody listening.
    std::optional<Tavri::StandInServer::Options> server = {};
    int status = 0;
    // These texts and the two lists of the same kind below may hold the placeholders too; the test
    // substitutes them before searching.
    std::vector<std::string> outContains = {};
    std::vector<std::string> errContains = {};
    std::vector<std::string> outLacks = {};
    // Message types the server received, heartbeats left out; given only where the run
    // waited for the last answer, so that nothing queued is still in flight.
    std::vector<int> serverReceives = {};
    // True demands exactly one upload message; false demands none whenever a server runs.
    bool uploadExpected = false;
    // Entries here take precedence over the client identifier that the test adds by default.
    std::map<std::string, std::string> environment = {};
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RunCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) {
    *os << c.name;
}

// Gives each run a directory of its own with a submittable beam-model file, the code that confirms
// it and a FIFO, and removes the directory afterwards.
class LinacpushRun : public ::testing::TestWithParam<RunCase> {
protected:
    // Runs once before the first test of the suite, and so before a server or the program uses the
    // ports.
    static void SetUpTestSuite() { enterPrivateNetwork(); }

    void SetUp() override {
        dir_ = fs::temp_directory_path() / fs::unique_path("linacpush-%%%%-%%%%");
        fs::create_directories(dir_);
        // The document comes first because both the file's text and the code are derived from it.
        xml_ = bbmtest::documentOf(bbmtest::submittableFields());
        bbm_ = (dir_ / "Linac1_6X.bbm").string();
        bbmtest::writeFile(bbm_, bbmtest::bbmText(xml_));
        // The code is the first four hex digits of the SHA-1 of the document, not of the .bbm text
        // written to disk. A digest starting 3fa9c1 would give 3fa9.
        code_ = bbmtest::sha1Hex(xml_).substr(0, 4);
        fifo_ = (dir_ / "Pipe.bbm").string();
        // A fatal failure here skips the test body, but GoogleTest still calls TearDown, so the
        // directory is removed.
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Replaces each placeholder wherever it occurs. With the code 3fa9, the input "<code>0\n"
    // becomes "3fa90\n", which is one character too long to be accepted.
    std::string substitute(std::string text) const {
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"<bbm>", bbm_},
                                         std::pair<std::string, std::string>{"<fifo>", fifo_},
                                         std::pair<std::string, std::string>{"<code>", code_}}) {
            // The search starts from the beginning again after each replacement, so it ends only
            // because no value contains its own placeholder.
            for (std::size_t at; (at = text.find(key)) != std::string::npos;) {
                text.replace(at, key.size(), value);
            }
        }
        return text;
    }

    fs::path dir_;
    std::string xml_, bbm_, fifo_, code_;
};

// Starts the server if the case has one, runs the program to its end, then compares exit status,
// both outputs and the messages the server received. The checks are EXPECTs, so one failure does
// not hide the others.
TEST_P(LinacpushRun, PrintsAndExitsAsExpected) {
    const RunCase& run = GetParam();
    std::unique_ptr<Tavri::StandInServer> server;
    if (run.server) {
        // The parameter is const and shared, so the ports are set on a copy. The server has to
        // exist before the program starts, or the connection would find nobody listening.
        Tavri::StandInServer::Options options = *run.server;
        options.port = "11111";
        options.fallbackPort = "11112";
        server = std::make_unique<Tavri::StandInServer>(options);
    }
    std::vector<std::string> argv = {LINACPUSH_BINARY};
    for (const std::string& arg : run.args) {
        argv.push_back(substitute(arg));
    }
    std::map<std::string, std::string> environment = run.environment;
    // emplace leaves an existing key alone, so a case that sets its own identifier keeps it.
    environment.emplace("LINACPUSH_CLIENT_ID", "physics-ws-1");
    const ProcessResult result = runProcess(argv, substitute(run.input), environment);
    // Added to the checks below so that a failure shows everything the program printed.
    const std::string context = "stdout:\n" + result.out + "\nstderr:\n" + result.err;
    EXPECT_EQ(result.exitStatus, run.status) << context;
    EXPECT_NE(result.out.find(kBanner), std::string::npos) << context;
    for (const std::string& text : run.outContains) {
        EXPECT_NE(result.out.find(substitute(text)), std::string::npos) << text << "\n" << context;
    }
    for (const std::string& text : run.errContains) {
        EXPECT_NE(result.err.find(substitute(text)), std::string::npos) << text << "\n" << context;
    }
    for (const std::string& text : run.outLacks) {
        EXPECT_EQ(result.out.find(substitute(text)), std::string::npos) << text << "\n" << context;
    }
    if (server) {
        // An empty list means that the case makes no claim about the order of messages, not that
        // none may arrive.
        if (!run.serverReceives.empty()) {
            EXPECT_EQ(server->receivedTypes(), run.serverReceives) << context;
        }
        const std::vector<int> types = server->receivedTypes();
        // Type 2 is the upload. Counting it for every case with a server shows that a refused file
        // or a wrong code sent no beam model.
        EXPECT_EQ(std::count(types.begin(), types.end(), 2), run.uploadExpected ? 1 : 0) << context;
        if (run.uploadExpected) {
            std::string upload;
            for (const std::string& line : server->received()) {
                // The lines are JSON text and the type is compared as text; the count above
                // already demands that there is just one such line.
                if (Tavri::jsonField(line, "type") == "2")
                    upload = line;
            }
            // The server decodes the upload itself; a few fields from every part of it.
            EXPECT_EQ(Tavri::jsonField(upload, "serial"), "1");
            EXPECT_EQ(Tavri::jsonField(upload, "beamModelID"), "Linac1_6X");
            // The recorded name is the full path as given on the command line, a blank and the
            // four-character code, for example a path ending in Linac1_6X.bbm followed by 3fa9.
            EXPECT_EQ(Tavri::jsonField(upload, "name"), bbm_ + " " + code_);
            EXPECT_EQ(Tavri::jsonField(upload, "energy"), "6X");
            // The identifier set in the environment above has to arrive with the upload.
            EXPECT_EQ(Tavri::jsonField(upload, "id"), "physics-ws-1");
            EXPECT_EQ(Tavri::jsonField(upload, "mlcType"), "MLCX");
            EXPECT_EQ(Tavri::jsonField(upload, "leafShift"), "0.3");
            EXPECT_EQ(Tavri::jsonField(upload, "scatterMlc"), "0.03");
            EXPECT_EQ(Tavri::jsonField(upload, "vendorID"), "elekta");
            // The fields are compared as text, so the way numbers are written counts too: "2"
            // would not match "2.0".
            EXPECT_EQ(Tavri::jsonField(upload, "contaminationMeanEnergy"), "2.0");
            EXPECT_EQ(Tavri::jsonField(upload, "energyFluenceProfileUnit"), "0.005");
        }
    }
}

// The document itself ends with one line break; the second one here comes from printing it to the
// console, so the text is matched together with the blank line after it.
const std::string kListDocument =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<DosvaraBeamModelList>\n"
    "\t<BeamModelNumber>1</BeamModelNumber>\n"
    "\t<BeamModel>\n"
    "\t\t<ID>LINAC1_6X</ID>\n"
    "\t\t<ReceiptNumber>3</ReceiptNumber>\n"
    "\t\t<Energy>6MV</Energy>\n"
    "\t\t<SourceFileName>Linac 1</SourceFileName>\n"
    "\t\t<CommissioningDate>2020-12-01</CommissioningDate>\n"
    "\t</BeamModel>\n"
    "</DosvaraBeamModelList>\n\n";

// The second value goes with compression: true for runs without --localInterface, false in
// kPlainServer for the run that passes it. Program and server have to agree on this.
const Tavri::StandInServer::Options kServer{"", true,
                                            Tavri::StandInServer::fixtureWithOneMachine()};
const Tavri::StandInServer::Options kPlainServer{"", false,
                                                 Tavri::StandInServer::fixtureWithOneMachine()};

const std::string kUsage = "Usage: ";
// Printed by run() just before it closes the session. Its absence in the UnreachableServer case
// shows that the process ended inside the communication-error handler instead of returning from
// the client.
const std::string kFinished = "linacpush-session finished, closing connection";

// The values follow the field order of RunCase, so a skipped field needs its empty value when a
// later one is given. The length cases sit on the limits: 250 characters with a host of 16 gives
// status 2, because the first argument is checked first, while 249 with the same host length gives
// 3. In the cases that list message types, a list or an unconfirmed submission gives 13, 11, 16,
// and a confirmed one adds 2.
INSTANTIATE_TEST_SUITE_P(
    Runs, LinacpushRun,
    ::testing::Values(
        RunCase{"TooFewArguments", {"--ListModels"}, "", std::nullopt, 1, {}, {kUsage}},
        RunCase{"TooManyArguments", {"a", "b", "c", "d"}, "", std::nullopt, 1, {}, {kUsage}},
        RunCase{"FirstArgumentTooLong",
                {std::string(250, 'f'), std::string(16, '1')},
                "",
                std::nullopt,
                2,
                {},
                {"Error -- first argument '" + std::string(250, 'f') + "' is too long."}},
        RunCase{"SecondArgumentTooLong",
                {std::string(249, 'f'), "127.000.000.0001"},
                "",
                std::nullopt,
                3,
                {},
                {"Error -- second argument '127.000.000.0001' is too long"}},
        RunCase{"ListModels",
                {"--ListModels", "127.0.0.1"},
                "",
                kServer,
                0,
                {"Connection established with server!", "Connect message: Session ID [42]",
                 kListDocument, kFinished},
                {},
                {},
                {13, 11, 16}},
        RunCase{"ListModelsUncompressed",
                {"--ListModels", "127.0.0.1", "--localInterface"},
                "",
                kPlainServer,
                0,
                {kListDocument},
                {},
                {},
                {13, 11, 16}},
        RunCase{"SubmitConfirmed",
                {"<bbm>", "127.0.0.1"},
                "<code>\n",
                kServer,
                0,
                {"Initialized beam model from the following file: <bbm>",
                 "Looking for availability of machine-/beam-model data with machineID 'Linac1_6X' "
                 "in Server database.",
                 "\nConfirm by typing 4-character beam model code: \n",
                 "Ready to submit beam model with nominalEnergyID: '6X'\nto server 127.0.0.1 \n",
                 "Submitting beam model to server database.\n Done!\n", "Beam model Linac1_6X, ",
                 ", R1 was added to the server database.", kFinished},
                {},
                {"NOTE: "},
                {13, 11, 16, 2},
                true},
        RunCase{"SubmitWrongCode",
                {"<bbm>", "127.0.0.1"},
                "zzzz\n",
                kServer,
                1,
                {"Code mismatch. Aborting beam model submission.", kFinished},
                {},
                {"Submitting"},
                {13, 11, 16}},
        RunCase{"SubmitCodeWithMoreCharacters",
                {"<bbm>", "127.0.0.1"},
                "<code>0\n",
                kServer,
                1,
                {"Code mismatch. Aborting beam model submission.", kFinished},
                {},
                {"Submitting"},
                {13, 11, 16}},
        // The answer is one word: the blank after it ends the word.
        RunCase{"SubmitCodeWithTrailingBlank",
                {"<bbm>", "127.0.0.1"},
                "<code> \n",
                kServer,
                0,
                {"Submitting beam model to server database.\n Done!\n",
                 ", R1 was added to the server database.", kFinished},
                {},
                {"Code mismatch"},
                {13, 11, 16, 2},
                true},
        RunCase{"SubmitWithoutAnswer",
                {"<bbm>", "127.0.0.1"},
                "",
                kServer,
                1,
                {"Code mismatch. Aborting beam model submission."},
                {},
                {},
                {13, 11, 16}},
        RunCase{"WrongServerType",
                {"<bbm>", "127.0.0.1"},
                "<code>\n",
                Tavri::StandInServer::Options{"", true, fixtureWithServerVersion("2.0.0 Calc v1")},
                1,
                {kFinished},
                {"Error -- connection attempt to the wrong type of Dosvara-server. This version of "
                 "linacpush only connects to version 'Srv'. Exiting."},
                {"Initialized beam model"}},
        RunCase{
            "ListModelsCaseIsAFileName",
            {"--listmodels", "127.0.0.1"},
            "",
            kServer,
            1,
            {},
            {"Exception: Error parsing the beam-model file '--listmodels'. Error message: 'File "
             "name did not contain the valid extension .bbm"}},
        RunCase{"ScrambleKeyFromSetting",
                {"<bbm>", "127.0.0.1"},
                "<code>\n",
                kServer,
                1,
                {},
                {"Exception: Error parsing the beam-model file '<bbm>'. Error message: 'IOHelper "
                 "failed with checksum comparison for file \"<bbm>\"."},
                {"Initialized beam model"},
                {},
                false,
                {{"LINACPUSH_SCRAMBLE_KEY", "Zq8Wm3Nv6Lr1Tx4Kp7Hc"}}},
        // A FIFO would block the reader until a writer comes: it is refused at once.
        RunCase{"BeamModelFileIsAFifo",
                {"<fifo>", "127.0.0.1"},
                "",
                kServer,
                1,
                {},
                {"Exception: Error parsing the beam-model file '<fifo>'. Error message: 'IOHelper: "
                 "file \"<fifo>\" is not a regular file."},
                {"Initialized beam model"}},
        RunCase{"ServerTextsReachTheConsoleWithoutControlCharacters",
                {"--ListModels", "127.0.0.1"},
                "",
                Tavri::StandInServer::Options{"", true, fixtureWithControlCharacters()},
                0,
                {"Version: [1.5 Srv]0;owned REL]", "<SourceFileName>Linac[31m 1</SourceFileName>"},
                {},
                {"\x1b", "\x07", "\x7f"},
                {13, 11, 16}},
        RunCase{"EmptyHost",
                {"<bbm>", ""},
                "",
                std::nullopt,
                1,
                {},
                {"ERROR:  Unable to start the session, no host address was provided."}},
        RunCase{"UnreachableServer",
                {"--ListModels", "127.0.0.1"},
                "",
                std::nullopt,
                1,
                {"ERROR: Unable to connect to server"},
                {},
                {kFinished}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

// Standard output into a file beyond a file-size limit, as `ulimit -f` sets it: the list is cut,
// and the run fails instead of being killed.
TEST(LinacpushOutput, AListCutShortByAFileSizeLimitFailsTheRun) {
    // This test does not use the LinacpushRun fixture, so it asks for the private network itself
    // before its server takes the ports.
    enterPrivateNetwork();
    Tavri::StandInServer::Options options = kServer;
    options.port = "11111";
    options.fallbackPort = "11112";
    Tavri::StandInServer server(options);
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("linacpush-%%%%-%%%%");
    fs::create_directories(dir);
    const std::string out = (dir / "list.txt").string();
    // The shell gets the program as $0 and the output file as $1, so blanks in either path do no
    // harm. exec replaces the shell with the program, whose exit status is then the one seen here.
    // The last argument, 256, is the file-size limit in bytes.
    const ProcessResult result = runProcess(
        {"/bin/sh", "-c", "exec \"$0\" --ListModels 127.0.0.1 > \"$1\"", LINACPUSH_BINARY, out}, "",
        {{"LINACPUSH_CLIENT_ID", "physics-ws-1"}}, 60, "", 256);
    EXPECT_FALSE(result.timedOut);
    // The list itself arrived, so run() succeeded; it is checkedOutput that turns the 0 into 1.
    // With SIGXFSZ not ignored, the signal would end the process before it could report anything.
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find("Error -- the output could not be written completely."),
              std::string::npos)
        << result.err;
    // The write that crosses the limit is cut at it, and what follows fails. Banner and list
    // together are longer than 256 bytes, so the file is filled exactly to the limit.
    EXPECT_EQ(fs::file_size(out), 256u);
    fs::remove_all(dir);
}

// The program treats an unset variable and an empty one alike, so the empty value stands for both.
// No server is needed, because the credentials are refused while the session's arguments are being
// built.
TEST(LinacpushCredentials, MissingClientIdentifierIsALogicError) {
    const ProcessResult result = runProcess({LINACPUSH_BINARY, "--ListModels", "127.0.0.1"}, "",
                                            {{"LINACPUSH_CLIENT_ID", ""}});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("Exception (logic_error): The given identifier was empty."),
              std::string::npos)
        << result.err;
}

}  // namespace
