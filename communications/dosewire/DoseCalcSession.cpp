/*
 * Runs a client's session with a dose calculation server. Requests become messages in the outbound
 * queue; a sender thread, started on the first connection, has their bodies encoded on helper
 * threads and hands them to the client in queue order. The network thread runs the io_context and
 * turns to a second port if no endpoint can be reached. What the client reports passes through the
 * notifier to the connected slots. One mutex guards the queue, the client pointer, the clearing
 * counter and the closing flag. close() ends the sender first, then the client and the network
 * thread.
 */
#include "dosewire/DoseCalcSession.h"

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <exception>
#include <future>
#include <utility>

#include "dosewire/BeamInfo.h"
#include "dosewire/CalcQueueContainer.h"
#include "dosewire/CalcRequest.h"
#include "dosewire/CalcStatusData.h"
#include "dosewire/DoseMessageZipper.h"
#include "dosewire/DoseResult.h"
#include "dosewire/MachineSpecificationContainer.h"
#include "dosewire/RequestID.h"
#include "dosewire/SessionTuning.h"
#include "dosewire/private/DoseCalcClient.h"
#include "dosewire/private/EventNotifier.h"

namespace Tavri {

DoseCalcSession::DoseCalcSession(const std::string& clientName, const std::string& host,
                                 const UserCredentials& credentials, bool compression)
    : clientName(clientName),
      host(host),
      port(sessionTuning().port),
      fallbackPort(sessionTuning().fallbackPort),
      credentials(credentials),
      compression(compression),
      ioService(new boost::asio::io_context()),
      outboundClearings(0),
      closing(false),
      senderStarted(false) {
    // A constructor that throws does not get its destructor run, so the arguments are checked
    // before the notifier is started and would need stopping.
    checkInvariant();
    factory.reset(new DoseMessageFactory());
    notifier = std::make_shared<EventNotifier>();
    notifier->start();
}

// The network and sender threads post to the notifier until close() has joined them, so it is
// released only afterwards. The client goes last but still within the body, while the io_context
// it refers to exists.
DoseCalcSession::~DoseCalcSession() {
    notifier->stop();
    close();
    notifier.reset();
    client.reset();
}

void DoseCalcSession::checkInvariant() const {
    if (clientName.empty())
        throw DoseCalcSessionError(DoseCalcSessionError::EMPTY_CLIENT_NAME);
    if (host.empty())
        throw DoseCalcSessionError(DoseCalcSessionError::EMPTY_HOST);
    if (port.empty())
        throw DoseCalcSessionError(DoseCalcSessionError::EMPTY_PORT);
    if (!credentials.isValid())
        throw DoseCalcSessionError(DoseCalcSessionError::INVALID_CREDENTIALS);
}

void DoseCalcSession::start() {
    // A thread stays joinable after its function has returned, until it is joined. A session whose
    // connection attempt has ended is therefore refused a second start too, whereas one whose
    // start() threw before the thread was launched may try again.
    if (networkThread.joinable()) {
        // a session has one network thread
        throw DoseCalcSessionError(DoseCalcSessionError::INITIALIZATION_FAILED);
    }
    try {
        initializeClient();
    } catch (...) {
        // Declared outside the locked block so that the client is destroyed after the mutex has
        // been released.
        std::unique_ptr<DoseCalcClient> discarded;
        {
            std::lock_guard<std::mutex> lock(mutex);
            discarded = std::move(client);
        }
        // Keeps the original exception nested inside, where std::rethrow_if_nested can reach it.
        std::throw_with_nested(DoseCalcSessionError(DoseCalcSessionError::INITIALIZATION_FAILED));
    }
}

std::unique_ptr<DoseCalcClient> DoseCalcSession::buildClient() {
    boost::asio::ip::tcp::resolver resolver(*ioService);
    // Resolves to IPv4 addresses only and blocks until the answer is there. A failed lookup
    // throws: start() wraps it for its caller, while runIOservice() turns it into an event.
    const auto endpoints = resolver.resolve(boost::asio::ip::tcp::v4(), host, port);
    std::unique_ptr<DoseCalcClient> built(new DoseCalcClient(*ioService, endpoints, compression));
    // The handlers hold a plain pointer to the session, so the client must not call them after the
    // session is gone; the destructor ensures this by joining the threads and releasing the client
    // itself.
    built->connectToCalcStartedSignal([this]() { onCalcStartedSignal(); });
    built->connectToCalcStatusSignal([this](const CalcStatusData& s) { onCalcStatusSignal(s); });
    built->connectToCommunicationErrorSignal(
        [this](const std::string& t) { onCommunicationErrorSignal(t); });
    built->connectToCompletionSignal([this](const DoseResult& r) { onCompletionSignal(r); });
    built->connectToConnectedSignal([this](const std::string& t) { onConnectedSignal(t); });
    built->connectToErrorSignal([this](const std::string& t) { onErrorSignal(t); });
    built->connectToBeamModelReceivedSignal(
        [this](const BeamInfo& b) { onBeamModelReceivedSignal(b); });
    built->connectToMachineInfoSignal(
        [this](const MachineSpecificationContainer& m) { onMachineInfoSignal(m); });
    built->connectToMessageSignal([this](const std::string& t) { onMessageSignal(t); });
    built->connectToQueueInfoSignal([this](const CalcQueueContainer& q) { onQueueInfoSignal(q); });
    built->connectToRequestCancelledSignal(
        [this](const RequestID& r) { onRequestCancelledSignal(r); });
    built->connectToRequestReceivedSignal(
        [this](const RequestID& r) { onRequestReceivedSignal(r); });
    built->connectToTimeoutSignal([this]() { onTimeoutSignal(); });
    return built;
}

void DoseCalcSession::queueOpeningMessages() {
    sendUserCredentials();
    setClientName(clientName);
}

void DoseCalcSession::initializeClient() {
    std::unique_ptr<DoseCalcClient> built = buildClient();
    std::unique_ptr<DoseCalcClient> previous;
    {
        std::lock_guard<std::mutex> lock(mutex);
        previous = std::move(client);
        client = std::move(built);
    }
    // The messages only enter the queue here and wait there until a connection starts the sender.
    // The thread is launched last, so that an exception in any earlier step leaves no thread
    // behind.
    queueOpeningMessages();
    networkThread = std::thread(&DoseCalcSession::runIOservice, this);
}

void DoseCalcSession::runIOservice() {
    for (;;) {
        try {
            // A context whose run() has returned stays stopped, and a further run() would return
            // at once without this call.
            ioService->restart();
            ioService->run();
            notifier->postDisconnected();
            return;
        } catch (const DoseCalcClient::Error& e) {
            if (e.type() == DoseCalcClient::Error::SEND_FAILED) {
                notifier->postCommunicationError("An error occurred during message sending");
                notifier->postDisconnected();
                return;
            }
            if (e.type() == DoseCalcClient::Error::SERIALIZATION_FAILED) {
                notifier->postCommunicationError("A serialization error occurred");
                notifier->postDisconnected();
                return;
            }
            // A failed connection is the one error that leaves this handler without returning; it
            // carries on below the try block with the fallback port.
            if (e.type() != DoseCalcClient::Error::CONNECT_FAILED) {
                notifier->postCommunicationError(
                    "An error occurred that caused the network client to abort");
                notifier->postDisconnected();
                return;
            }
        } catch (...) {
            notifier->postError("An error occurred that caused the network client to abort");
            notifier->postDisconnected();
            return;
        }

        // No endpoint could be reached. Let the closed client's cancelled handlers finish
        // while it still exists, then try the fallback port once, on this thread.
        try {
            ioService->restart();
            ioService->run();
        } catch (...) {
        }
        bool retry = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // During a close the failed connection is expected, so the thread ends without
            // reporting anything.
            if (closing) {
                return;
            }
            // Limits the fallback to one attempt: port is set to fallbackPort further down, so a
            // second failure finds the two equal and gives up. If both are equal from the start,
            // there is no second attempt.
            retry = port != fallbackPort;
        }
        if (!retry) {
            notifier->postCommunicationError("Unable to connect to server");
            return;
        }
        std::unique_ptr<DoseCalcClient> built;
        try {
            port = fallbackPort;
            built = buildClient();
        } catch (...) {
            // The fallback cannot even be set up; report it like an unreachable server and
            // leave the session closable.
            notifier->postCommunicationError("Unable to connect to server");
            return;
        }
        std::unique_ptr<DoseCalcClient> previous;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The swap and the test of closing share one lock. Either close() has already set the
            // flag and this thread ends, or it comes later and finds the new client to close. The
            // old client is destroyed at the end of the pass, with the mutex released.
            previous = std::move(client);
            client = std::move(built);
            if (closing) {
                return;
            }
        }
        try {
            queueOpeningMessages();
        } catch (...) {
            notifier->postError("An error occurred while scheduling a message for sending");
        }
    }
}

void DoseCalcSession::onConnectedSignal(const std::string& text) {
    notifier->postConnected(text);
    std::lock_guard<std::mutex> lock(mutex);
    // senderStarted keeps repeated connections from starting a second sender, which would assign
    // to a thread still joinable and terminate the program. Testing closing under the same lock
    // means close() cannot miss a sender that is just being started.
    if (!senderStarted && !closing) {
        senderStarted = true;
        senderThread = std::thread(&DoseCalcSession::sendQueuedMessages, this);
    }
}

namespace {

// Bodies encoded at once, the one to be sent next included: the next body is archived while
// the workers compress this one, and a session holds no more than two bodies ahead.
const std::size_t BODIES_AHEAD = 2;

}  // namespace

// A message taken from the outbound queue, its body being encoded on a thread of its own.
struct DoseCalcSession::PreparedMessage {
    boost::shared_ptr<const DoseMessage> message;
    // Separate from `encoding` because it becomes ready earlier: the body is set before the sender
    // is notified, whereas `encoding` is complete only after the function has returned. Waiting
    // for the latter could lose the wake-up.
    std::future<std::string> body;
    // The encoding thread, which takes the mutex to say the body is ready: a prepared message
    // goes only with the mutex released, since its going waits for that thread. Deferred when
    // no thread could be started; the sender then encodes the body itself.
    std::future<void> encoding;
    unsigned long clearings;  // outboundClearings when it was taken
};

void DoseCalcSession::sendQueuedMessages() {
    // Only this thread touches `ahead`, oldest first. It is topped up whenever a message is
    // queued, also while the oldest body is still being encoded, so that the bodies of
    // requests made one after the other are compressed side by side.
    std::deque<PreparedMessage> ahead;
    for (;;) {
        // Declared before the lock, hence destroyed after it. This matters because destroying an
        // unfinished encoding waits for a thread that itself needs the mutex.
        PreparedMessage next;
        bool unprepared = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                if (closing) {
                    return;  // the lock goes before the messages do
                }
                while (ahead.size() < BODIES_AHEAD && !outbound.empty()) {
                    try {
                        ahead.push_back(prepare(outbound.front()));
                    } catch (...) {
                        unprepared = true;  // dropped, as a message that fails to send
                    }
                    outbound.pop_front();
                }
                if (unprepared) {
                    break;
                }
                // Only the oldest message is considered, which keeps the queue order: if the
                // second body is ready first, it waits for its predecessor. A deferred encoding
                // counts as ready, since nobody else will ever run it.
                if (!ahead.empty() && (ahead.front().body.wait_for(std::chrono::seconds(0)) ==
                                           std::future_status::ready ||
                                       ahead.front().encoding.wait_for(std::chrono::seconds(0)) ==
                                           std::future_status::deferred)) {
                    next = std::move(ahead.front());
                    ahead.pop_front();
                    break;
                }
                // Woken by a new message, a body that is ready, a clearing or the close.
                condition.wait(lock);
            }
        }
        if (unprepared) {
            notifier->postError("An error occurred while scheduling a message for sending");
            continue;
        }
        // In the deferred case nothing has been encoded yet, and get() does the work on this
        // thread. The mutex must be free at this point, because the encoding function locks it at
        // its end.
        if (next.encoding.wait_for(std::chrono::seconds(0)) == std::future_status::deferred) {
            next.encoding.get();
        }
        DoseCalcClient* current = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Asked again because the mutex was free in the meantime, for as long as a whole
            // encoding in the deferred case.
            if (closing) {
                return;
            }
            // Catches messages that had left the queue before it was cleared. One taken at count 0
            // is dropped if cancelAll() has since raised the count to 1; the cancel message itself
            // is taken at 1 and passes.
            if (next.clearings != outboundClearings) {
                continue;  // queued before the queue was cleared
            }
            // Used below without the lock, which lets other threads queue messages during a send.
            // close() joins this thread before it closes the client.
            current = client.get();
        }
        if (current == nullptr) {
            continue;
        }
        try {
            current->send(*next.message, next.body);
        } catch (...) {
            notifier->postError("An error occurred while scheduling a message for sending");
        }
    }
}

// Called with the mutex held.
DoseCalcSession::PreparedMessage DoseCalcSession::prepare(
    boost::shared_ptr<const DoseMessage> message) {
    PreparedMessage prepared;
    // Read under the caller's lock together with taking the message from the queue, so no clearing
    // can slip in between.
    prepared.clearings = outboundClearings;
    const bool compress = compression;
    auto body = std::make_shared<std::promise<std::string>>();
    prepared.body = body->get_future();
    prepared.encoding =
        std::async(std::launch::async | std::launch::deferred, [this, message, compress, body]() {
            try {
                body->set_value(DoseMessageZipper(compress).encode(*message));
            } catch (...) {
                // Stored in the future and rethrown by its get(), so a failed encoding still makes
                // the body ready and does not leave the sender waiting.
                body->set_exception(std::current_exception());
            }
            // The sender tests the body under this mutex and releases it only by waiting. Taking
            // it here means the notification falls either before that test, which then sees the
            // body, or after the wait has begun.
            std::lock_guard<std::mutex> lock(mutex);
            condition.notify_all();
        });
    // Moved only now, because the encoding function above needed its own copy of the pointer
    // first.
    prepared.message = std::move(message);
    return prepared;
}

// Returns once the message is queued; encoding and sending errors arrive later as error events,
// not as exceptions here. Before the first connection, messages simply collect. One notification
// suffices, as the sender is the only thread that waits.
void DoseCalcSession::sendDoseMessage(boost::shared_ptr<const DoseMessage> message) {
    std::lock_guard<std::mutex> lock(mutex);
    outbound.push_back(std::move(message));
    condition.notify_one();
}

void DoseCalcSession::clearOutboundQueue() {
    // Takes over the old messages so that they are released after the mutex.
    std::deque<boost::shared_ptr<const DoseMessage>> removed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        outbound.swap(removed);
        // Also invalidates the messages the sender has already taken for encoding, which the swap
        // cannot reach. A message already handed to the client is not recalled.
        ++outboundClearings;
    }
}

void DoseCalcSession::sendUserCredentials() {
    try {
        sendDoseMessage(factory->makeUserCredentialMsg(credentials));
    } catch (...) {
        std::throw_with_nested(DoseCalcSessionError(DoseCalcSessionError::REQUEST_FAILED));
    }
}

// Later calls return at once, even if the first is still joining. It must not be called from the
// sender or network thread, since it waits for both to end.
void DoseCalcSession::close() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (closing) {
            return;
        }
        closing = true;
        condition.notify_all();
    }
    // Once closing is set no sender starts any more, so the thread read here is final.
    if (senderThread.joinable()) {
        senderThread.join();
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Closing the client comes after the sender has been joined, so no send is under way, and
        // before the network thread is joined, which could otherwise go on running the connection.
        if (client) {
            client->close();
        }
    }
    if (networkThread.joinable()) {
        networkThread.join();
    }
}

// CALL is evaluated inside the try, so failures in building the message are wrapped just like
// failures in queueing it. The macro expands to a complete statement, which is why its uses carry
// no semicolon.
#define DOSEWIRE_REQUEST(CALL)                                                              \
    try {                                                                                   \
        sendDoseMessage(CALL);                                                              \
    } catch (...) {                                                                         \
        std::throw_with_nested(DoseCalcSessionError(DoseCalcSessionError::REQUEST_FAILED)); \
    }

void DoseCalcSession::submitCalcRequest(const CalcRequest& request) {
    DOSEWIRE_REQUEST(factory->makeCalcRequestMsg(request))
}

void DoseCalcSession::getMachineDescriptions() {
    DOSEWIRE_REQUEST(factory->makeMachineRequestMsg())
}

void DoseCalcSession::getCalculationQueue() {
    DOSEWIRE_REQUEST(factory->makeCalcQueueInfoRequestMsg())
}

void DoseCalcSession::cancelAll() {
    try {
        // Built before the queue is cleared, so that a failure here leaves the waiting requests
        // intact. Clearing must in turn precede queueing, or the cancel message would be thrown
        // away with the rest.
        boost::shared_ptr<const DoseMessage> message = factory->makeCancelAllMsg();
        clearOutboundQueue();
        sendDoseMessage(message);
    } catch (...) {
        std::throw_with_nested(DoseCalcSessionError(DoseCalcSessionError::REQUEST_FAILED));
    }
}

// Unlike cancelAll(), this leaves the queue alone: requests queued earlier are still sent ahead of
// the cancel message.
void DoseCalcSession::cancelCalculation() {
    DOSEWIRE_REQUEST(factory->makeCancelCalcMsg())
}

void DoseCalcSession::deleteCase(const RequestID& id) {
    DOSEWIRE_REQUEST(factory->makeDeleteCaseMsg(id))
}

void DoseCalcSession::setClientName(const std::string& name) {
    DOSEWIRE_REQUEST(factory->makeClientNameMsg(name))
}

#undef DOSEWIRE_REQUEST

// The handlers from here on only pass their argument to the notifier and touch no other session
// state, so they need no lock.
void DoseCalcSession::onBeamModelReceivedSignal(const BeamInfo& info) {
    notifier->postBeamModelReceived(info);
}
void DoseCalcSession::onCalcStartedSignal() {
    notifier->postCalcStarted();
}
void DoseCalcSession::onCalcStatusSignal(const CalcStatusData& status) {
    notifier->postCalcStatus(status);
}
void DoseCalcSession::onCommunicationErrorSignal(const std::string& text) {
    notifier->postCommunicationError(text);
}
void DoseCalcSession::onCompletionSignal(const DoseResult& result) {
    notifier->postCompletion(result);
}
void DoseCalcSession::onDisconnectedSignal() {
    notifier->postDisconnected();
}
void DoseCalcSession::onErrorSignal(const std::string& text) {
    notifier->postError(text);
}
void DoseCalcSession::onMachineInfoSignal(const MachineSpecificationContainer& machines) {
    notifier->postMachineInfo(machines);
}
void DoseCalcSession::onMessageSignal(const std::string& text) {
    notifier->postMessage(text);
}
void DoseCalcSession::onQueueInfoSignal(const CalcQueueContainer& queue) {
    notifier->postQueueInfo(queue);
}
void DoseCalcSession::onRequestCancelledSignal(const RequestID& id) {
    notifier->postRequestCancelled(id);
}
void DoseCalcSession::onRequestReceivedSignal(const RequestID& id) {
    notifier->postRequestReceived(id);
}
void DoseCalcSession::onTimeoutSignal() {
    notifier->postTimeout();
}

// NAME is pasted into the method name: Timeout with VoidSlot yields connectToTimeoutSignal(const
// VoidSlot& slot). Slots are attached to the notifier, not to the client, so they can be connected
// before start() and remain in place when the fallback port brings a new client.
#define DOSEWIRE_SESSION_CONNECT(NAME, SLOT)                                                 \
    boost::signals2::connection DoseCalcSession::connectTo##NAME##Signal(const SLOT& slot) { \
        return notifier->connectTo##NAME##Signal(slot);                                      \
    }

DOSEWIRE_SESSION_CONNECT(BeamModelReceived, BeamInfoSlot)
DOSEWIRE_SESSION_CONNECT(CalcStarted, VoidSlot)
DOSEWIRE_SESSION_CONNECT(CalcStatus, CalcStatusSlot)
DOSEWIRE_SESSION_CONNECT(CommunicationError, TextSlot)
DOSEWIRE_SESSION_CONNECT(Completion, CompletionSlot)
DOSEWIRE_SESSION_CONNECT(Connected, TextSlot)
DOSEWIRE_SESSION_CONNECT(Disconnected, VoidSlot)
DOSEWIRE_SESSION_CONNECT(Error, TextSlot)
DOSEWIRE_SESSION_CONNECT(MachineInfo, MachineInfoSlot)
DOSEWIRE_SESSION_CONNECT(Message, TextSlot)
DOSEWIRE_SESSION_CONNECT(QueueInfo, QueueInfoSlot)
DOSEWIRE_SESSION_CONNECT(RequestCancelled, RequestIDSlot)
DOSEWIRE_SESSION_CONNECT(RequestReceived, RequestIDSlot)
DOSEWIRE_SESSION_CONNECT(Timeout, VoidSlot)

#undef DOSEWIRE_SESSION_CONNECT

}  // namespace Tavri
