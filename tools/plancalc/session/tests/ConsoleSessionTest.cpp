// A calculation run end to end against the stand-in server over loopback: the console
// session, the session runner and the request manager on the real import of the phantom.
#include <gtest/gtest.h>

#include <cmath>

#include <unistd.h>

#include "plancalc/frame/ClientLog.h"
#include "plancalc/import/AllDataManager.h"
#include "plancalc/session/ConsoleSession.h"
#include "tests/support/FullDisk.h"
#include "tests/support/PhantomImport.h"
#include "tests/support/SessionTestSupport.h"

namespace {

// Runs whole calculations from an imported plan to stored results and judges them by the
// completion flag, the files in the output directory and the log. A typical test starts a server,
// tunes the sessions for it and begins the log capture before it hands the import to the session
// and connects. The checks follow the connect call with no further wait, so they rely on it
// returning only when the run has ended. Besides the full run, the tests make the connection, the
// server's replies, the choice of machine and the writing of results fail in turn.
const std::vector<BeamModelVersionEntry> TWO_MODELS = {{"LINAC1_6X", -1}, {"LINAC1_10X", -1}};

TEST(ConsoleSessionTest, TwoBeamModelsRunToCompletionAndTheirDosesAreSummed) {
    TempDir dir;
    Tavri::StandInServer server(standInOptions(phantomMachineFixture()));
    tuneSessionsFor(server);
    LogCapture log;
    auto data = PhantomImport::make(dir, TWO_MODELS);
    // HFS: the server's axis order is the image's.
    const Tavri::CubicArray<float> densities = data->getPatientModel().densityGrid().grid();

    // The import is moved into the session here, so the densities have to be taken out beforehand.
    ConsoleSession session(std::move(data));
    session.connectToServer();

    EXPECT_TRUE(session.isCompleted());
    const std::vector<std::string> files = PhantomImport::doseFiles(dir);
    // Two beam models still give a single file, because their doses are summed before storing.
    ASSERT_EQ(files.size(), 1u);
    const StoredDose dose(files[0]);
    // The loop below indexes the densities by dose position, so a difference in size has to stop
    // the test.
    ASSERT_EQ(dose.values.size(), densities.size());
    EXPECT_EQ(dose.columns, densities.width());
    EXPECT_EQ(dose.rows, densities.height());
    // Counts every voxel outside the tolerance but prints only the first four, since ++wrong is
    // evaluated only after the tolerance test fails. With two models a density of 1.0 must give a
    // dose of 2 * 2.0 = 4.0.
    int wrong = 0;
    for (std::size_t n = 0; n < dose.values.size(); ++n)
        if (std::fabs(dose.values[n] - 2 * 2.0 * densities[n]) > dose.tolerance() && ++wrong < 5)
            ADD_FAILURE() << "voxel " << n << ": " << dose.values[n] << " instead of "
                          << 2 * 2.0 * densities[n];
    EXPECT_EQ(wrong, 0);
    const std::string description = " Model 1: LINAC1_6X_revision 7 Model 2: LINAC1_10X_revision 2";
    // Keeps the subtraction in the next check from wrapping below zero, which would make substr
    // throw.
    ASSERT_GE(dose.comment.size(), description.size());
    EXPECT_EQ(dose.comment.substr(dose.comment.size() - description.size()), description);
    EXPECT_TRUE(boost::filesystem::is_regular_file(dir.file("out/RoiSummary.xml")));

    // These records must appear in this order, but others may stand between them.
    const std::vector<std::string> expectedInOrder = {
        "\t<Notification>Issued calculation request 1.2.3/1.2.3.4_0 with BeamModelID "
        "LINAC1_6X revision 7</Notification>",
        "\t<Notification>Uncertainty setting FAST</Notification>",
        "\t<Notification>Dose calibration setting DOSE_TO_WATER</Notification>",
        "\t<Notification>Issued calculation request 1.2.3/1.2.3.4_1 with BeamModelID "
        "LINAC1_10X revision 2</Notification>",
        "\t<State>TaskInitiated</State>",
        "\t<State>TaskCompleted</State>",
        "\t<State>JobFinished=\"" + files[0] + "\"</State>",
    };
    const std::vector<std::string> lines = log.records();
    // Index of the next expected record; it advances only on a match. If all seven are found in
    // order it ends at 7, otherwise it stops at the first one missing, so the failure shows which.
    std::size_t at = 0;
    for (const auto& line : lines)
        if (at < expectedInOrder.size() && line == expectedInOrder[at])
            ++at;
    EXPECT_EQ(at, expectedInOrder.size()) << log.text();
    // Checked apart from the ordered list, so its position in the log is left open.
    EXPECT_TRUE(log.contains("\t<State>ConnectionEstablished</State>")) << log.text();
    // The next three states come once per request, hence two each, while TaskCompleted comes once
    // for the whole run.
    EXPECT_EQ(log.count("\t<State>CalculationRequestReceivedByServer</State>"), 2u);
    EXPECT_EQ(log.count("\t<State>CalculationStarted</State>"), 2u);
    EXPECT_EQ(log.count("\t<State>CalculationResultReceived</State>"), 2u);
    EXPECT_EQ(log.count("\t<State>TaskCompleted</State>"), 1u);

    // Both requests reached the server after the credentials and the client name.
    std::size_t requests = 0;
    // Matches the raw message text including its spacing and comma, so a type such as 70 would not
    // count.
    for (const auto& line : server.received())
        requests += line.find("\"type\": 7,") != std::string::npos ? 1 : 0;
    EXPECT_EQ(requests, 2u);
}

struct FailureCase {
    const char* name;
    const char* fault;
    // The limit given to the session tuning. The stalled server has to run into it, so that case
    // uses 1000 ms; the others use 60000 so that their own fault ends the run first.
    int deadlineMs;
    const char* expectedRecord;
    bool dosewireFixture;  // false: the fault is of the connection itself
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class ConsoleSessionFailureTest : public testing::TestWithParam<FailureCase> {};

// Every way a session can end without all results: no RT Dose is stored, the run is
// not completed, and the log holds the reason.
TEST_P(ConsoleSessionFailureTest, EndsWithoutCompletionAndLogsTheReason) {
    const FailureCase& c = GetParam();
    TempDir dir;
    Tavri::StandInServer server(standInOptions(phantomMachineFixture(), c.fault));
    tuneSessionsFor(server, std::chrono::milliseconds(c.deadlineMs));
    LogCapture log;

    ConsoleSession session(PhantomImport::make(dir, TWO_MODELS));
    session.connectToServer();

    EXPECT_FALSE(session.isCompleted());
    EXPECT_TRUE(PhantomImport::doseFiles(dir).empty());
    EXPECT_TRUE(log.contains(c.expectedRecord)) << log.text();
    // TaskCompleted must be missing because results are still outstanding; a failure while storing
    // results does log it, as a later test shows.
    EXPECT_FALSE(log.contains("\t<State>TaskCompleted</State>")) << log.text();
}

// Cancellation is the one case whose reason is a State record instead of an Error. Expected texts
// are in their escaped form, so the quotes round the duplicate's request ID appear as &#39;.
INSTANTIATE_TEST_SUITE_P(
    Faults, ConsoleSessionFailureTest,
    testing::Values(FailureCase{"ServerError", "error-reply", 60000,
                                "\t<Error>Calculation refused</Error>", true},
                    FailureCase{"Cancellation", "cancel-reply", 60000,
                                "\t<State>CalculationRequestCancelled</State>", true},
                    FailureCase{"InvalidReturnedGrid", "wrong-grid", 60000,
                                "\t<Error>Received invalid DoseGrid</Error>", true},
                    FailureCase{"DuplicateResult", "duplicate-result", 60000,
                                "\t<Error>CRM: Illegal request for storage of dose result: "
                                "&#39;1.2.3/1.2.3.4_0&#39;</Error>",
                                true},
                    FailureCase{"Timeout", "stall", 1000, "\t<Error>Connection timed out.</Error>",
                                false},
                    FailureCase{"Disconnection", "drop-mid-frame", 60000,
                                "\t<Error>Server Connection Interrupted</Error>", false},
                    FailureCase{"UnreachableServer", "refuse-both", 60000,
                                "\t<Error>Unable to connect to server</Error>", false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(ConsoleSessionTest, FailureOfTheResultWritersEndsWithoutCompletionAfterTaskCompleted) {
    TempDir dir;
    Tavri::StandInServer server(standInOptions(phantomMachineFixture()));
    tuneSessionsFor(server);
    LogCapture log;
    auto data = PhantomImport::make(dir, TWO_MODELS);
    // A link where the plan summary goes, into a directory that does not exist: the results
    // cannot be stored.
    ASSERT_EQ(symlink(dir.file("out/missing/PlanSummary.xml").c_str(),
                      dir.file("out/PlanSummary.xml").c_str()),
              0);

    ConsoleSession session(std::move(data));
    session.connectToServer();

    EXPECT_FALSE(session.isCompleted());
    EXPECT_TRUE(PhantomImport::doseFiles(dir).empty());
    // The writer's own record, the import's error that carries it on, then the session's.
    const std::string text =
        "\t<Error>" +
        clientlog::escapedText("\t<Error>Could not create PlanSummary output file '" +
                               dir.file("out") + "/PlanSummary.xml</Error>") +
        "</Error>";
    const std::vector<std::string> lines = log.records();
    // The checks below count back four records from the end, which needs at least four to be
    // there.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 4], "\t<State>TaskCompleted</State>") << log.text();
    // The writer's message already carries its own Error element, so inside the outer one its
    // markup appears escaped.
    EXPECT_EQ(lines[lines.size() - 3], text);
    EXPECT_EQ(lines[lines.size() - 2], text);
    EXPECT_EQ(lines.back(), text);
}

// A link under the summary's name to a file on a full disk: the summary is cut short, the
// file it was written into goes.
TEST(ConsoleSessionTest, ARoiSummaryThatLeavesItsJobFailsTheRunAfterTheDoseIsStored) {
    // Without the rights for a private mount namespace the test is skipped, not failed, so such a
    // run says nothing about this path.
    if (!enterPrivateMounts())
        GTEST_SKIP() << "needs a mount namespace of its own (run as root)";
    TempDir dir;
    FullDisk fullDisk(dir.file("full"));
    Tavri::StandInServer server(standInOptions(phantomMachineFixture()));
    tuneSessionsFor(server);
    LogCapture log;
    auto data = PhantomImport::make(dir, TWO_MODELS);
    const std::string summary = dir.file("out/RoiSummary.xml");
    // The link must be in place before the session starts, so that the summary is written through
    // it onto the full disk.
    fullDisk.linkAt(summary);

    ConsoleSession session(std::move(data));
    session.connectToServer();

    // The dose is stored and stays, yet the run does not count as completed because the summary
    // failed.
    EXPECT_EQ(PhantomImport::doseFiles(dir).size(), 1u) << log.text();
    EXPECT_FALSE(session.isCompleted());
    EXPECT_TRUE(log.contains("\t<Error>RoiSummary output file " +
                             clientlog::escapedText("'" + summary + "'") +
                             " could not be written completely and was removed</Error>"))
        << log.text();
    // Shows that the link's target is gone from the full disk, not merely the link.
    EXPECT_EQ(fullDisk.files(), std::vector<std::string>());
}

TEST(ConsoleSessionTest, UnknownBeamModelEndsTheRunBeforeAnyRequestIsSent) {
    TempDir dir;
    Tavri::StandInServer server(standInOptions(phantomMachineFixture()));
    tuneSessionsFor(server);
    LogCapture log;

    // The server is reachable but holds no revision 5, so the run fails only once the machine list
    // has arrived and the requests are formed.
    ConsoleSession session(PhantomImport::make(dir, {{"LINAC1_6X", 5}}));
    session.connectToServer();

    EXPECT_FALSE(session.isCompleted());
    const std::string text =
        "\t<Error>CRM: Requested machine specification not found on server: "
        "&#39;LINAC1_6X_revision 5&#39;</Error>";
    // Once from the error handler, once from the failed submission.
    EXPECT_EQ(log.count(text), 2u) << log.text();
    for (const auto& line : server.received())
        EXPECT_EQ(line.find("\"type\": 7,"), std::string::npos) << line;
}

TEST(ConsoleSessionTest, ServerTextsReachTheLogEscaped) {
    TempDir dir;
    // After the C++ and JSON escapes are resolved, the server sends 1.5.2.3330, <lib> & "x" as its
    // version.
    Tavri::StandInServer server(standInOptions(
        phantomMachineFixture("\"serverVersion\": \"1.5.2.3330, <lib> & \\\"x\\\"\", ")));
    tuneSessionsFor(server);
    LogCapture log;

    ConsoleSession session(PhantomImport::make(dir, TWO_MODELS));
    session.connectToServer();

    EXPECT_TRUE(session.isCompleted());
    // Without this flag the test would pass unnoticed if no connect message were logged at all.
    bool found = false;
    for (const auto& line : log.records()) {
        // rfind with position 0 can match only at the start of the record, so this is a prefix
        // test.
        if (line.rfind("\t<Notification>Server connect message: '", 0) == 0) {
            found = true;
            // Each special character becomes its decimal code: < is 60, > is 62, & is 38 and the
            // double quote is 34.
            EXPECT_NE(line.find("1.5.2.3330, &#60;lib&#62; &#38; &#34;x&#34;"), std::string::npos)
                << line;
        }
    }
    EXPECT_TRUE(found) << log.text();
}

TEST(ConsoleSessionTest, UnresolvableHostFailsTheConnectOnTheCallingThread) {
    TempDir dir;
    LogCapture log;
    std::string settings = PhantomImport::settingsScript();
    settings.replace(settings.find("127.0.0.1"), 9, "no-such-host.invalid");

    ConsoleSession session(PhantomImport::make(dir, PhantomImport::patientCase(2), settings,
                                               PhantomImport::beamModelDictionary(TWO_MODELS)));
    try {
        session.connectToServer();
        FAIL() << "connect did not fail";
    } catch (const ConsoleSession::Error& e) {
        // The error leaves connectToServer as an exception, whereas a host that resolves but
        // refuses the connection lets the call return and shows up only in the log.
        EXPECT_STREQ(e.what(),
                     "Unable to connect: initialization failure. Server IP address: "
                     "no-such-host.invalid");
    }
    EXPECT_FALSE(session.isCompleted());
    EXPECT_FALSE(boost::filesystem::exists(dir.file("out/RoiSummary.xml")));
}

}  // namespace
