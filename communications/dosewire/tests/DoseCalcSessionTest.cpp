// End to end over loopback against the stand-in calculation server: one table of
// scenarios, each a server set-up, the caller's steps and the events it must see.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "dosewire/BeamModelData.h"
#include "dosewire/CalcQueueContainer.h"
#include "dosewire/CalcStatusData.h"
#include "dosewire/DoseCalcSession.h"
#include "dosewire/DoseCalcSessionHandle.h"
#include "dosewire/DoseResult.h"
#include "dosewire/MachineSpecificationContainer.h"
#include "dosewire/RequestID.h"
#include "dosewire/SessionTuning.h"
#include "dosewire/tests/support/SessionTestValues.h"
#include "tests/support/StandInServer.h"

namespace {

using Tavri::Array;
using Tavri::DoseCalcSession;
using F = Tavri::TestValueFactory;

// Upper bound on a single wait, spent in full only when the event never comes. It is far above the
// 1500 ms deadline of the timer scenarios, so those end by the session's own timer first.
const auto EVENT_TIMEOUT = std::chrono::seconds(60);

std::string text(const Array<char>& a) {
    return std::string(a.begin(), a.end());
}

// A session that uploads beam models as the beam-model submitter does: its own factory
// numbers the message, the protected queue takes it.
class UploadSession : public DoseCalcSession {
public:
    using DoseCalcSession::DoseCalcSession;

    // The model is copied into a shared object, so the caller's may go away while the message is
    // still queued.
    void upload(const Tavri::BeamModelData& model) {
        sendDoseMessage(boost::make_shared<const Tavri::DoseMessage>(
            Tavri::DoseMessage::BeamModelMsg, numbers.next(),
            boost::make_shared<Tavri::BeamModelData>(model)));
    }

private:
    struct Numbers : Tavri::DoseMessageFactory {
        unsigned next() { return makeNextSerial(); }
    } numbers;
};

// Collects the session's events as "Kind" or "Kind:detail", in delivery order.
class Recorder {
public:
    // Called from the session's callbacks while the test thread may be waiting. Notifying with the
    // lock still held means a waiter cannot return, and the recorder on its stack cannot be
    // destroyed, until notify_all is done with the condition variable.
    void add(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
        changed.notify_all();
    }

    // A pattern ending in a star matches by prefix, so "CommunicationError:Error Code *" covers
    // any code. Otherwise the event must equal the pattern or continue it with a colon:
    // "Completion:R3" matches "Completion:R3:300x300x10:2:3.48" but would not match an event for
    // R30. The test for an empty pattern keeps back() from being called on an empty string.
    static bool matches(const std::string& event, const std::string& pattern) {
        if (!pattern.empty() && pattern.back() == '*') {
            return event.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
        }
        return event == pattern || event.rfind(pattern + ":", 0) == 0;
    }

    // The predicate looks at the whole list, so an event that came before the wait counts too. For
    // the same reason a second wait for the same pattern returns at once.
    bool waitFor(const std::string& pattern) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, EVENT_TIMEOUT, [&]() {
            for (const std::string& e : events) {
                if (matches(e, pattern))
                    return true;
            }
            return false;
        });
    }

    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
};

// Every callback holds a reference to the recorder, so the recorder must outlive the session.
// These slots are connected ahead of the ones the steps add, so an event is recorded before an
// added slot closes, destroys or throws.
void connectAll(DoseCalcSession& s, Recorder& r) {
    s.connectToConnectedSignal([&r](const Array<char>& t) { r.add("Connected:" + text(t)); });
    // Reads machine 0 without looking at the count, so the server must list at least one; the
    // fixture used here has one.
    s.connectToMachineInfoSignal([&r](const Tavri::MachineSpecificationContainer& m) {
        r.add("MachineInfo:" + std::to_string(m.count()) + ":" +
              text(m.machine(0).beamInfo().beamModelID()));
    });
    s.connectToQueueInfoSignal([&r](const Tavri::CalcQueueContainer& q) {
        r.add("QueueInfo:" + std::to_string(q.count()));
    });
    s.connectToRequestReceivedSignal(
        [&r](const Tavri::RequestID& id) { r.add("RequestReceived:" + text(id.calcRequestID())); });
    s.connectToCalcStartedSignal([&r]() { r.add("CalcStarted"); });
    s.connectToCalcStatusSignal([&r](const Tavri::CalcStatusData& st) {
        std::ostringstream out;
        out << "CalcStatus:" << st.percentComplete();
        r.add(out.str());
    });
    s.connectToCompletionSignal([&r](const Tavri::DoseResult& d) {
        const auto& grid = d.dose().grid();
        std::ostringstream out;
        out << "Completion:" << text(d.requestID().calcRequestID()) << ":" << grid.width() << "x"
            << grid.height() << "x" << grid.depth() << ":" << grid[0] << ":" << grid[74];
        r.add(out.str());
    });
    s.connectToRequestCancelledSignal([&r](const Tavri::RequestID& id) {
        r.add("RequestCancelled:" + text(id.calcRequestID()));
    });
    s.connectToErrorSignal([&r](const Array<char>& t) { r.add("Error:" + text(t)); });
    s.connectToMessageSignal([&r](const Array<char>& t) { r.add("Message:" + text(t)); });
    s.connectToCommunicationErrorSignal(
        [&r](const Array<char>& t) { r.add("CommunicationError:" + text(t)); });
    s.connectToTimeoutSignal([&r]() { r.add("Timeout"); });
    s.connectToDisconnectedSignal([&r]() { r.add("Disconnected"); });
    s.connectToBeamModelReceivedSignal([&r](const Tavri::BeamInfo& b) {
        r.add("BeamModelReceived:" + text(b.beamModelID()) + ":" + std::to_string(b.receiptNmbr()));
    });
}

// Steps: start, machines, queue, calc:<id>, largeCalc:<id> (100 x 100 x 10), multiBlockCalc:<id>
// (300 x 300 x 10, a body of several bzip2 blocks), cancelAll, cancelCalc,
// delete, name:<n>, beamModel, throwOn:Connected (a further slot that throws), wait:<event>, close,
// closeOn:<event> (close inside that callback), destroyOn:<event> (destroy the session inside that
// callback; the caller no longer touches it).
struct Scenario {
    // A friend defined inside the class is found by argument-dependent lookup, so GoogleTest
    // prints a failing scenario by name.
    friend void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }
    std::string name;
    std::string fault;
    bool compression;
    std::vector<std::string> steps;
    std::vector<std::string> events;
    std::vector<int> serverReceived;  // message types, heartbeats left out; empty: not checked
    // The defaults equal those of an untuned session, five minutes and one minute, so a scenario
    // that sets no timers runs under a normal deadline.
    int deadlineMs = 300000;
    int heartbeatMs = 60000;
    // The largest 32-bit value, which puts the limit out of play: even the announced 4294967280
    // lies below 4294967295.
    std::size_t maxBodyLength = 0xFFFFFFFFu;
    std::size_t maxInflatedLength = 64u << 20;
    std::string fallbackService;  // replaces the server's fallback port when set
};

const std::string CONNECTED =
    "Connected:Session ID [42], Version: [1.5.2.3330, UDI:(01)00000000000000(10)1523330(11)201228,"
    " 2.0.0Srv v1_57 REL]";
// Status events carry no request id in the recorded form, so with several calculations their place
// in the list ties them to a request; the lists of progressOf() therefore stand whole, one after
// the other.
std::vector<std::string> progressOf(const std::string& id) {
    return {"RequestReceived:" + id, "CalcStarted", "CalcStatus:25", "CalcStatus:50",
            "CalcStatus:75"};
}
const std::vector<std::string> PROGRESS = progressOf("R1");
// Density 1 + 0.01 i doubled by the server: voxel 0 is 2, voxel 74 is 3.48.
const std::string COMPLETION = "Completion:R1:5x5x3:2:3.48";
// Voxels 0 and 74 follow the same density rule on the larger grid, so only the dimensions differ
// from COMPLETION: 1 + 0.01 * 74 = 1.74, doubled 3.48.
const std::string LARGE_COMPLETION = "Completion:R1:100x100x10:2:3.48";

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Sets the fields that each row states; timers, limits and fallback keep their defaults. The
// with...() functions below take a finished scenario by value and return it with those changed, so
// they can wrap a row or each other.
Scenario scenario(std::string name, std::string fault, bool compression,
                  std::vector<std::string> steps, std::vector<std::string> events,
                  std::vector<int> received) {
    Scenario s;
    s.name = std::move(name);
    s.fault = std::move(fault);
    s.compression = compression;
    s.steps = std::move(steps);
    s.events = std::move(events);
    s.serverReceived = std::move(received);
    return s;
}

// The stall row pairs a deadline of 1500 ms with a heartbeat interval of 600000 ms, so no repeated
// heartbeat is due before the deadline runs out.
Scenario withTimers(Scenario s, int deadlineMs, int heartbeatMs) {
    s.deadlineMs = deadlineMs;
    s.heartbeatMs = heartbeatMs;
    return s;
}

Scenario withFallbackService(Scenario s, std::string service) {
    s.fallbackService = std::move(service);
    return s;
}

// Applies to the length a message announces. With 1u << 20, 1048576 bytes, the announced
// 4294967280 is refused by the length itself; under the default limit the same fault ends in an
// error code from the connection instead.
Scenario withBodyLimit(Scenario s, std::size_t limit) {
    s.maxBodyLength = limit;
    return s;
}

// Applies to the size a body reaches when decompressed, so a small message can pass the body limit
// and still fail here. One row sets 64u << 10, 65536 bytes, while its result of 100000 voxels
// needs 400000 at four bytes each.
Scenario withInflationLimit(Scenario s, std::size_t limit) {
    s.maxInflatedLength = limit;
    return s;
}

// The type numbers can be read from the rows: 13 is the credentials, 11 the client name, 16 the
// machine list request, 5 the queue request, 7 a calculation, 9 cancelAll(), 10
// cancelCalculation(), 15 deleteCase() and 2 a beam model. start() adds 13 and 11, and a request
// made before it goes out ahead of them, as the 5 does in SendsRequestsInTheOrderMade.
std::vector<Scenario> scenarios() {
    // Waiting for Disconnected after close() makes the event list complete before the test takes
    // its snapshot.
    const std::vector<std::string> calcAndClose = {"start", "calc:R1", "wait:Completion", "close",
                                                   "wait:Disconnected"};
    // A fault in the stream itself, such as a wrong digest or a reset, ends the connection without
    // a close step: CommunicationError, then Disconnected. A missing payload is reported but
    // leaves the connection usable, and a server that was never reached gives the error with no
    // Disconnected after it.
    return {
        scenario("ListsMachinesAfterSendingCredentialsAndName", "", false,
                 {"start", "machines", "wait:MachineInfo", "close", "wait:Disconnected"},
                 {CONNECTED, "MachineInfo:1:LINAC1_6X", "Disconnected"}, {13, 11, 16}),
        scenario("DeliversAResult", "", false, calcAndClose,
                 join({{CONNECTED}, PROGRESS, {COMPLETION, "Disconnected"}}), {13, 11, 7}),
        scenario("DeliversAResultCompressed", "", true, calcAndClose,
                 join({{CONNECTED}, PROGRESS, {COMPLETION, "Disconnected"}}), {13, 11, 7}),
        // Bodies compressed on the workers, encoded ahead of their turn, leave in order and
        // the server's bzip2 reads them.
        scenario("SendsCompressedRequestsOfSeveralBlocksInTheOrderMade", "", true,
                 {"start", "multiBlockCalc:R1", "calc:R2", "multiBlockCalc:R3",
                  "wait:Completion:R3", "close", "wait:Disconnected"},
                 join({{CONNECTED},
                       progressOf("R1"),
                       {"Completion:R1:300x300x10:2:3.48"},
                       progressOf("R2"),
                       {"Completion:R2:5x5x3:2:3.48"},
                       progressOf("R3"),
                       {"Completion:R3:300x300x10:2:3.48", "Disconnected"}}),
                 {13, 11, 7, 7, 7}),
        scenario("SendsRequestsInTheOrderMade", "", false,
                 {"queue", "start", "delete", "name:Renamed", "cancelCalc", "machines",
                  "wait:MachineInfo", "close", "wait:Disconnected"},
                 {CONNECTED, "QueueInfo:1", "MachineInfo:1:LINAC1_6X", "Disconnected"},
                 {5, 13, 11, 15, 11, 10, 16}),
        scenario(
            "CancelAllCancelsAHeldCalculation", "hold", false,
            {"start", "calc:R1", "wait:CalcStarted", "cancelAll", "wait:RequestCancelled", "close",
             "wait:Disconnected"},
            {CONNECTED, "RequestReceived:R1", "CalcStarted", "RequestCancelled:R1", "Disconnected"},
            {13, 11, 7, 9}),
        // Made before the start, the held request and both large ones are queued at once:
        // the first large body is taken ahead before the held request leaves, the second once it
        // has left, and both are still being compressed when the server answers. Cancelling
        // then drops them, with the credentials and the name still queued behind them.
        scenario("CancelAllDropsTheBodiesTakenAhead", "hold", true,
                 {"calc:R0", "multiBlockCalc:R1", "multiBlockCalc:R2", "start", "wait:CalcStarted",
                  "cancelAll", "machines", "wait:MachineInfo", "close", "wait:Disconnected"},
                 {CONNECTED, "RequestReceived:R0", "CalcStarted", "RequestCancelled:R0",
                  "MachineInfo:1:LINAC1_6X", "Disconnected"},
                 {7, 9, 16}),
        scenario("ReportsTheServersErrorAndStaysConnected", "error-reply", false,
                 {"start", "calc:R1", "wait:Error", "machines", "wait:MachineInfo", "close",
                  "wait:Disconnected"},
                 {CONNECTED, "RequestReceived:R1", "Error:Calculation refused",
                  "MachineInfo:1:LINAC1_6X", "Disconnected"},
                 {13, 11, 7, 16}),
        scenario("RefusesABodyWithAWrongDigest", "bad-digest", false,
                 {"start", "machines", "wait:Disconnected"},
                 {CONNECTED,
                  "CommunicationError:Data transfer error on receiving: data checksum "
                  "failure",
                  "Disconnected"},
                 {13, 11, 16}),
        scenario("RefusesAHeaderWithABadChecksum", "bad-header-crc", false,
                 {"start", "machines", "wait:Disconnected"},
                 {CONNECTED, "CommunicationError:Cannot retrieve version from a corrupted header.",
                  "Disconnected"},
                 {}),
        scenario("RefusesAnotherProtocolVersion", "version-mismatch", true,
                 {"start", "machines", "wait:Disconnected"},
                 {CONNECTED, "CommunicationError:Detected version incompatibility", "Disconnected"},
                 {}),
        scenario("ReportsAResetConnectionWithItsFixedText", "reset", false,
                 {"start", "machines", "wait:Disconnected"},
                 {CONNECTED,
                  "CommunicationError:Error Code 10054: An existing connection was forcibly "
                  "closed by the remote host",
                  "Disconnected"},
                 {13, 11, 16}),
        scenario("ReportsAConnectionDroppedMidFrame", "drop-mid-frame", false,
                 {"start", "machines", "wait:Disconnected"},
                 {CONNECTED, "CommunicationError:Error Code *", "Disconnected"}, {}),
        scenario("SurvivesAnOversizeLengthWithoutAllocatingIt", "oversize-length", false,
                 {"start", "machines", "wait:Disconnected"},
                 {CONNECTED, "CommunicationError:Error Code *", "Disconnected"}, {}),
        withBodyLimit(
            scenario("RefusesALengthAboveTheLimit", "oversize-length", false,
                     {"start", "machines", "wait:Disconnected"},
                     {CONNECTED,
                      "CommunicationError:Announced message length 4294967280 exceeds the limit "
                      "of 1048576 bytes",
                      "Disconnected"},
                     {}),
            1u << 20),
        // 18 KiB that inflate to 3 GiB: inflation stops at the limit.
        withInflationLimit(
            scenario("StopsInflatingABodyAtTheLimit", "inflation-bomb", true,
                     {"start", "machines", "wait:Disconnected"},
                     {CONNECTED,
                      "CommunicationError:Data transfer error on receiving: compression failure "
                      "with specification: BZip library encountered an Output buffer error",
                      "Disconnected"},
                     {13, 11, 16}),
            1u << 20),
        // A 400 KB dose result inflates beyond the 64 KiB limit of lists: the request
        // raised the limit to its grid.
        withInflationLimit(
            scenario("RaisesTheInflationLimitToTheGridOfARequest", "", true,
                     {"start", "largeCalc:R1", "wait:Completion", "close", "wait:Disconnected"},
                     join({{CONNECTED}, PROGRESS, {LARGE_COMPLETION, "Disconnected"}}),
                     {13, 11, 7}),
            64u << 10),
        scenario("ReportsAMissingPayloadAsNullPointer", "empty-payload", false,
                 {"start", "calc:R1", "wait:CommunicationError", "machines", "wait:MachineInfo",
                  "close", "wait:Disconnected"},
                 join({{CONNECTED},
                       PROGRESS,
                       {"CommunicationError:Null pointer received", "MachineInfo:1:LINAC1_6X",
                        "Disconnected"}}),
                 {13, 11, 7, 16}),
        withTimers(scenario("TimesOutWhenTheServerStalls", "stall", false,
                            {"start", "wait:Disconnected"}, {"Timeout", "Disconnected"}, {}),
                   1500, 600000),
        // Eight heartbeats 300 ms apart outlast the 1.5 s deadline they keep moving.
        withTimers(scenario("HeartbeatsKeepAQuietConnectionOpen", "count-heartbeats", false,
                            {"start", "wait:Message", "close", "wait:Disconnected"},
                            {CONNECTED, "Message:8 heartbeats received", "Disconnected"}, {13, 11}),
                   1500, 300),
        // The retry queues credentials and name again; a request made once connected
        // follows both pairs.
        scenario("RetriesOnceOnTheFallbackPort", "refuse-primary", false,
                 {"start", "wait:Connected", "machines", "wait:MachineInfo", "close",
                  "wait:Disconnected"},
                 {CONNECTED, "MachineInfo:1:LINAC1_6X", "Disconnected"}, {13, 11, 13, 11, 16}),
        scenario("ReportsAnUnreachableServerOnce", "refuse-both", false,
                 {"start", "wait:CommunicationError", "close"},
                 {"CommunicationError:Unable to connect to server"}, {}),
        // The retry's client cannot even be set up: reported, and the session still closes.
        withFallbackService(scenario("ReportsAFailedRetrySetUpAndStaysClosable", "refuse-both",
                                     false, {"start", "wait:CommunicationError", "close"},
                                     {"CommunicationError:Unable to connect to server"}, {}),
                            "no-such-service-name"),
        scenario("StartsOneSenderForASecondConnectedMessage", "second-connected", false,
                 {"start", "machines", "wait:MachineInfo", "close", "wait:Disconnected"},
                 {CONNECTED, CONNECTED, "MachineInfo:1:LINAC1_6X", "Disconnected"}, {13, 11, 16}),
        scenario("UploadsABeamModelNumberedByItsOwnFactory", "", true,
                 {"start", "beamModel", "wait:BeamModelReceived", "close", "wait:Disconnected"},
                 {CONNECTED, "BeamModelReceived:LINAC1_6X:4", "Disconnected"}, {13, 11, 2}),
        scenario("IgnoresMessagesAClientDoesNotHandle", "unhandled-types", false,
                 {"start", "machines", "wait:MachineInfo", "close", "wait:Disconnected"},
                 {CONNECTED, "MachineInfo:1:LINAC1_6X", "Disconnected"}, {13, 11, 16}),
        scenario("KeepsDeliveringAfterACallbackThrows", "", false,
                 {"throwOn:Connected", "start", "machines", "wait:MachineInfo", "close",
                  "wait:Disconnected"},
                 {CONNECTED, "MachineInfo:1:LINAC1_6X", "Disconnected"}, {13, 11, 16}),
        scenario("ClosesFromInsideACallback", "", false,
                 {"closeOn:MachineInfo", "start", "machines", "wait:Disconnected"},
                 {CONNECTED, "MachineInfo:1:LINAC1_6X", "Closed", "Disconnected"}, {13, 11, 16}),
        scenario("IsDestroyedFromInsideItsCompletionCallback", "", true,
                 {"destroyOn:Completion", "start", "calc:R1", "wait:Destroyed"},
                 join({{CONNECTED}, PROGRESS, {COMPLETION, "Destroyed"}}), {13, 11, 7}),
    };
}

class SessionScenario : public ::testing::TestWithParam<Scenario> {};

// Starts the server, tunes and builds a session against it, records its events, runs the steps,
// then compares what the caller saw and what the server received. The steps run on this thread
// while callbacks may arrive on others, so the wait steps are what puts the two in a fixed order.
TEST_P(SessionScenario, DeliversTheExpectedEvents) {
    const Scenario& sc = GetParam();
    Tavri::StandInServer::Options options;
    options.fault = sc.fault;
    options.compression = sc.compression;
    options.fixtureJson = Tavri::StandInServer::fixtureWithOneMachine();
    Tavri::StandInServer server(options);

    Tavri::SessionTuning tuning;
    tuning.port = std::to_string(server.port());
    tuning.fallbackPort =
        sc.fallbackService.empty() ? std::to_string(server.fallbackPort()) : sc.fallbackService;
    tuning.deadline = std::chrono::milliseconds(sc.deadlineMs);
    tuning.heartbeat = std::chrono::milliseconds(sc.heartbeatMs);
    tuning.maxBodyLength = sc.maxBodyLength;
    tuning.maxInflatedLength = sc.maxInflatedLength;
    // The call names no session, so the tuning is in place before one is constructed or started.
    Tavri::setSessionTuning(tuning);

    // Declared before the session and so destroyed after it, which keeps the callbacks' reference
    // valid during the session's destruction.
    Recorder recorder;
    std::unique_ptr<UploadSession> session(
        new UploadSession("Dosvara Desktop Client", "127.0.0.1",
                          Tavri::UserCredentials(F::text("user-1")), sc.compression));
    connectAll(*session, recorder);
    // Stays valid for the steps even after a callback has taken over the session.
    UploadSession* const live = session.get();
    // Turns false once a destroyOn step has handed the session to its callback, which then does
    // the deleting.
    bool owned = true;

    for (const std::string& step : sc.steps) {
        SCOPED_TRACE(step);
        // Only the first colon splits, so "wait:Completion:R3" gives "Completion:R3". Without a
        // colon find() returns npos, npos + 1 wraps to 0 and arg is the whole step, which the
        // plain steps do not use.
        const std::string arg = step.substr(step.find(':') + 1);
        if (step == "start") {
            live->start();
        } else if (step == "machines") {
            live->getMachineDescriptions();
        } else if (step == "queue") {
            live->getCalculationQueue();
        } else if (step.rfind("calc:", 0) == 0) {
            live->submitCalcRequest(Tavri::smallCalcRequest(arg));
        } else if (step.rfind("largeCalc:", 0) == 0) {
            live->submitCalcRequest(Tavri::calcRequest(arg, 100, 100, 10));
        } else if (step.rfind("multiBlockCalc:", 0) == 0) {
            // 900000 voxels at four bytes each are about 3.6 MB, while a bzip2 block takes at most
            // 900 kB, which is why the body spans several.
            live->submitCalcRequest(Tavri::calcRequest(arg, 300, 300, 10));
        } else if (step == "cancelAll") {
            live->cancelAll();
        } else if (step == "cancelCalc") {
            live->cancelCalculation();
        } else if (step == "delete") {
            // The row that uses this expects no event for it, only message type 15 at the server.
            live->deleteCase(F::requestID("R0", "P", "PL", "B", "D", 1));
        } else if (step.rfind("name:", 0) == 0) {
            live->setClientName(arg);
        } else if (step == "beamModel") {
            live->upload(F::beamModel("LINAC1_6X"));
        } else if (step == "throwOn:Connected") {
            // Comes after the recorder's slot, so the event is in the list before the exception
            // leaves the callback; later events must still arrive.
            live->connectToConnectedSignal(
                [](const Array<char>&) { throw std::runtime_error("callback failure"); });
        } else if (step == "close") {
            live->close();
        } else if (step.rfind("wait:", 0) == 0) {
            ASSERT_TRUE(recorder.waitFor(arg)) << "no " << arg;
        } else if (step.rfind("closeOn:", 0) == 0) {
            DoseCalcSession* raw = live;
            // The recorder's slot runs first and "Closed" is added once close() has returned, so
            // the expected order MachineInfo, Closed, Disconnected shows that close() inside a
            // callback does not wait for the disconnect to be delivered.
            live->connectToMachineInfoSignal(
                [raw, &recorder](const Tavri::MachineSpecificationContainer&) {
                    raw->close();
                    recorder.add("Closed");
                });
        } else if (step.rfind("destroyOn:", 0) == 0) {
            UploadSession* raw = session.release();
            owned = false;
            // The line after the delete still reads a captured reference, so the running slot has
            // to outlive the session it was connected to. Only the recorder is used by then, not
            // raw.
            raw->connectToCompletionSignal([raw, &recorder](const Tavri::DoseResult&) {
                delete raw;
                recorder.add("Destroyed");
            });
        } else {
            FAIL() << "unknown step";
        }
    }

    std::vector<std::string> events = recorder.snapshot();
    ASSERT_EQ(events.size(), sc.events.size()) << ::testing::PrintToString(events);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_TRUE(Recorder::matches(events[i], sc.events[i]))
            << events[i] << " vs " << sc.events[i];
    }
    if (!sc.serverReceived.empty()) {
        // receivedTypes() leaves heartbeats out while received() keeps them, which is why the
        // first raw line can be checked for type 19.
        EXPECT_EQ(server.receivedTypes(), sc.serverReceived);
        const std::vector<std::string> lines = server.received();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(Tavri::jsonField(lines.front(), "type"), "19") << "heartbeat comes first";
    }
    if (owned) {
        session.reset();
    }
    // Destroying the session must not deliver anything more, so the count has to be the same as
    // before.
    EXPECT_EQ(recorder.snapshot().size(), events.size()) << "no callback after the end";
}

INSTANTIATE_TEST_SUITE_P(OverLoopback, SessionScenario, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             // Scenario names become part of the test name, so they must be unique
                             // and free of spaces and punctuation.
                             return info.param.name;
                         });

// The first row lacks both name and host and must report the name, which fixes that part of the
// order. Credentials built without a text count as invalid.
TEST(DoseCalcSession, RefusesMissingNameHostOrCredentialsInThatOrder) {
    const Tavri::UserCredentials valid(F::text("user-1"));
    const Tavri::UserCredentials invalid;
    struct Case {
        std::string name, host;
        const Tavri::UserCredentials* credentials;
        int type;
    } cases[] = {{"", "", &valid, Tavri::DoseCalcSessionError::EMPTY_CLIENT_NAME},
                 {"n", "", &valid, Tavri::DoseCalcSessionError::EMPTY_HOST},
                 {"n", "h", &invalid, Tavri::DoseCalcSessionError::INVALID_CREDENTIALS}};
    for (const Case& c : cases) {
        try {
            DoseCalcSession s(c.name, c.host, *c.credentials, false);
            ADD_FAILURE() << "constructed";
        } catch (const Tavri::DoseCalcSessionError& e) {
            EXPECT_EQ(e.type(), c.type);
        }
    }
    EXPECT_STREQ(Tavri::DoseCalcSessionError(Tavri::DoseCalcSessionError::EMPTY_PORT).what(),
                 "Port number was empty in DoseCalcSession constructor");
    // A number with no text of its own falls back to the general message.
    EXPECT_STREQ(Tavri::DoseCalcSessionError(9).what(), "Unknown error in DoseCalcSession");
}

// Every other test shortens the timers; a real run keeps the defaults.
TEST(DoseCalcSession, UntunedSessionsBeatEveryMinuteAndWaitFiveMinutes) {
    // A fresh object is examined, so values set by other tests through setSessionTuning() play no
    // part.
    const Tavri::SessionTuning defaults;
    EXPECT_EQ(defaults.heartbeat, std::chrono::seconds(60));
    EXPECT_EQ(defaults.deadline, std::chrono::seconds(300));
}

TEST(DoseCalcSession, StartWithAnUnresolvableHostThrowsAndStaysClosable) {
    // The .invalid top-level domain is reserved for names that do not exist, so the lookup fails
    // on any network.
    DoseCalcSession s("client", "no-such-host.invalid", Tavri::UserCredentials(F::text("u")),
                      false);
    try {
        s.start();
        ADD_FAILURE() << "started";
    } catch (const Tavri::DoseCalcSessionError& e) {
        EXPECT_EQ(e.type(), Tavri::DoseCalcSessionError::INITIALIZATION_FAILED);
        EXPECT_STREQ(e.what(), "Error occurred during initialization of DoseCalcSession");
        // The resolver's failure is kept as the cause.
        const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
        // The cast succeeds only if the thrown object also has std::nested_exception as a base;
        // the reference in the catch clause preserves that dynamic type.
        ASSERT_NE(nested, nullptr);
        EXPECT_NE(nested->nested_ptr(), nullptr);
    }
    // Neither call may throw: the first follows a failed start, the second an earlier close().
    s.close();
    s.close();
}

TEST(DoseCalcSessionHandle, ForwardsTextsAndIsDestroyedInsideItsCallback) {
    Tavri::StandInServer::Options options;
    options.fixtureJson = Tavri::StandInServer::fixtureWithOneMachine();
    Tavri::StandInServer server(options);
    Tavri::SessionTuning tuning;
    tuning.port = std::to_string(server.port());
    tuning.fallbackPort = std::to_string(server.fallbackPort());
    Tavri::setSessionTuning(tuning);

    // An empty client name passes through the handle to the session's own check and comes back as
    // the session's error type.
    EXPECT_THROW(Tavri::DoseCalcSessionHandle(F::text(""), F::text("127.0.0.1"),
                                              Tavri::UserCredentials(F::text("u")), false),
                 Tavri::DoseCalcSessionError);

    Recorder recorder;
    // Held by a raw pointer because the machine-info callback deletes it; nothing here touches it
    // after the wait for "Destroyed".
    auto* handle =
        new Tavri::DoseCalcSessionHandle(F::text("Dosvara Desktop Client"), F::text("127.0.0.1"),
                                         Tavri::UserCredentials(F::text("u")), false);
    handle->connectToConnectedSignal([&](const Array<char>& t) { recorder.add(text(t)); });
    // A second slot is added to the signal rather than replacing the first, and runs after it, as
    // events 0 and 1 confirm.
    handle->connectToConnectedSignal([&](const Array<char>&) { recorder.add("again"); });
    handle->connectToMachineInfoSignal([&, handle](const Tavri::MachineSpecificationContainer& m) {
        recorder.add("machines:" + std::to_string(m.count()));
        delete handle;
        recorder.add("Destroyed");
    });
    handle->connectToDisconnectedSignal([&]() { recorder.add("Disconnected"); });
    handle->start();
    // The length argument keeps all three bytes; without it the string would end at the zero byte.
    handle->setClientName(F::text(std::string("a\0b", 3)));
    handle->getMachineDescriptions();
    ASSERT_TRUE(recorder.waitFor("Destroyed"));
    const std::vector<std::string> events = recorder.snapshot();
    // Exactly four: a Disconnected from the handle's destructor would come before "Destroyed" and
    // make five.
    ASSERT_EQ(events.size(), 4u);
    // This recorder stores the bare text, so the "Connected:" prefix is cut off for the
    // comparison.
    EXPECT_EQ(events[0], CONNECTED.substr(std::string("Connected:").size()));
    EXPECT_EQ(events[1], "again");
    EXPECT_EQ(events[2], "machines:1");
    const std::vector<std::string> lines = server.received();
    bool sawName = false;
    for (const std::string& l : lines) {
        // The field is compared in its escaped JSON form, a backslash followed by u0000. The name
        // from the constructor is sent as well, so one matching line among them is enough.
        sawName = sawName || Tavri::jsonField(l, "text") == "a\\u0000b";
    }
    EXPECT_TRUE(sawName) << "the zero byte travels inside the name";
}

TEST(DoseCalcSessionHandle, NeverStartedHandleEndsWithoutCallbacks) {
    Recorder recorder;
    {
        Tavri::DoseCalcSessionHandle handle(F::text("c"), F::text("127.0.0.1"),
                                            Tavri::UserCredentials(F::text("u")), true);
        // start() is never called and the handle leaves scope at the end of the block, so the
        // check below covers its destructor too.
        handle.connectToDisconnectedSignal([&]() { recorder.add("Disconnected"); });
    }
    EXPECT_TRUE(recorder.snapshot().empty());
}

}  // namespace
