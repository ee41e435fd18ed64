// The session runner's own rules on the real import of the phantom, with handlers that record
// instead of ending a run.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "plancalc/session/SessionRunner.h"
#include "tests/support/PhantomImport.h"
#include "tests/support/SessionTestSupport.h"

namespace {

// Records the events in order and wakes the test on the end it waits for.
struct Recorder {
    // Guards events, because handlers can add from the session's own thread while the test thread
    // waits or takes its snapshot.
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<std::string> events;

    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        condition.notify_all();
    }
    bool waitFor(const std::string& event) {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is checked before the first wait, so an event recorded earlier is found at
        // once. If the event never comes, the wait gives up after 60 seconds and returns false,
        // which fails the test instead of hanging it.
        return condition.wait_for(lock, std::chrono::seconds(60), [&]() {
            return std::find(events.begin(), events.end(), event) != events.end();
        });
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
};

// Like the console session, the handlers close the session where a run ends, so that
// nothing follows the end.
void record(SessionRunner& runner, Recorder& r, AllDataManager* data) {
    auto end = [&runner]() {
        // Disconnecting without a connection is itself reported as an error, and the error handler
        // calls this function again. Without the check, an error on an unconnected runner would
        // call itself without end.
        if (runner.isConnected())
            runner.disconnect();
    };
    runner.addReceivedHandler([&r]() { r.add("received"); });
    runner.addCompletionHandler([&r, end]() {
        end();
        r.add("completion");
    });
    runner.addErrorHandler([&r, end](const std::string& text) {
        // The connection is closed before the event is added. A test woken by waitFor therefore
        // finds the disconnect already done.
        end();
        r.add("error: " + text);
    });
    runner.addCancelledHandler([&r]() { r.add("cancelled"); });
    runner.addMachineInfoHandler([&runner, &r, data]() {
        r.add("machines");
        // A null data pointer keeps the handler from submitting anything, which suits the tests
        // that never reach a server.
        if (data != nullptr)
            r.add(runner.calculate(*data) ? "submitted" : "not submitted");
    });
}

// With the last result refused, the summed dose is incomplete: completion must not run
// even when the error handlers return.
TEST(SessionRunnerTest, NeverCompletesOnAPartialSum) {
    TempDir dir;
    Tavri::StandInServer server(standInOptions(phantomMachineFixture(), "wrong-grid"));
    tuneSessionsFor(server);
    LogCapture log;
    auto data = PhantomImport::make(dir, {{"LINAC1_6X", -1}});
    Recorder r;
    SessionRunner runner;
    record(runner, r, data.get());

    runner.connect("127.0.0.1", "physics", true);
    ASSERT_TRUE(r.waitFor("error: Received invalid DoseGrid"));
    // The snapshot must wait until the runner has nothing left to do. Taken right after the error,
    // it could miss a completion that comes late, and the test would pass wrongly.
    runner.waitUntilIdle();
    const std::vector<std::string> expected = {"machines", "submitted",
                                               "error: Received invalid DoseGrid"};
    EXPECT_EQ(r.snapshot(), expected);
}

TEST(SessionRunnerTest, CallsWithoutConnectionReportErrors) {
    TempDir dir;
    LogCapture log;
    auto data = PhantomImport::make(dir, {{"LINAC1_6X", -1}});
    Recorder r;
    SessionRunner runner;
    record(runner, r, nullptr);

    EXPECT_FALSE(runner.calculate(*data));
    runner.disconnect();
    const std::vector<std::string> expected = {
        "error: Accessed method calculate() without connection.",
        "error: Accessed method disconnect() without connection."};
    // One record per call: the error handler's own end() sees no connection and adds no second
    // disconnect error.
    EXPECT_EQ(r.snapshot(), expected);
    EXPECT_FALSE(runner.isConnected());
}

TEST(SessionRunnerTest, AnEmptyHostIsReportedOnceWithTheServerSuffix) {
    Recorder r;
    SessionRunner runner;
    record(runner, r, nullptr);
    runner.connect("", "physics", true);
    // The text is the description of EMPTY_HOST followed by the server suffix, which ends in
    // nothing because the host is empty.
    const std::vector<std::string> expected = {
        "error: Unable to connect: no host address was provided. Server IP address: "};
    EXPECT_EQ(r.snapshot(), expected);
    EXPECT_FALSE(runner.isConnected());
}

TEST(SessionRunnerTest, DescribesEverySessionErrorType) {
    // The type is kept as an int so that 6, which is given no name here, can be cast to the error
    // type and reach the fallback text.
    const std::vector<std::pair<int, std::string>> cases = {
        {Tavri::DoseCalcSessionError::EMPTY_CLIENT_NAME,
         "Unable to connect: no client name was provided."},
        {Tavri::DoseCalcSessionError::EMPTY_HOST,
         "Unable to connect: no host address was provided."},
        {Tavri::DoseCalcSessionError::EMPTY_PORT,
         "Unable to connect: no port number was provided."},
        {Tavri::DoseCalcSessionError::INVALID_CREDENTIALS, "???"},
        {Tavri::DoseCalcSessionError::INITIALIZATION_FAILED,
         "Unable to connect: initialization failure."},
        {Tavri::DoseCalcSessionError::REQUEST_FAILED, "Error sending message to server."},
        {6, "Unable to connect: unknown error."}};
    for (const auto& c : cases)
        EXPECT_EQ(SessionRunner::describeSessionError(Tavri::DoseCalcSessionError(c.first)),
                  c.second)
            << c.first;
}

}  // namespace
