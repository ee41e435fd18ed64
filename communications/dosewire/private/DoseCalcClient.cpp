/*
 * Runs one client session over a Boost.Asio socket: it connects to the first endpoint that
 * answers, then reads header-and-body frames and turns decoded messages into signals. Reading
 * loops from startRead() through handleReadHeader(), readBodyPart() and handleReadBody() to
 * dispatch() and back. Sending encodes on the calling thread and posts the body to the io_context,
 * where writeQueue lets one write run at a time. The handlers share `running`, the timers and the
 * queue without a lock, so they need an io_context that runs one handler at a time. They capture
 * `this`, so the client must outlive them.
 */
#include "dosewire/private/DoseCalcClient.h"

#include <algorithm>
#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <stdexcept>

#include "dosewire/BeamInfo.h"
#include "dosewire/CalcQueueContainer.h"
#include "dosewire/CalcRequest.h"
#include "dosewire/CalcStatusData.h"
#include "dosewire/CommCalcRequest.h"
#include "dosewire/DoseMessageZipper.h"
#include "dosewire/DoseResult.h"
#include "dosewire/DosvaraVersion.h"
#include "dosewire/ErrorContainer.h"
#include "dosewire/MachineSpecificationContainer.h"
#include "dosewire/MessageContainer.h"
#include "dosewire/RequestID.h"
#include "dosewire/SessionTuning.h"
#include "dosewire/StreamBZip2.h"

namespace Tavri {

namespace {

namespace error = boost::asio::error;

// First allocation for a body; later steps double with what has arrived.
const std::size_t FIRST_BODY_CHUNK = 1u << 16;

std::string errorCodeText(const boost::system::error_code& e) {
    return "Error Code " + std::to_string(e.value()) + ": " + e.message();
}

// The protocol's fixed texts carry the numbers of the server's platform; here they are
// chosen by the meaning of the local error, not by its number.
std::string headerReadErrorText(const boost::system::error_code& e) {
    if (e == error::host_unreachable || e == error::network_unreachable) {
        return "Error Code 53: The network path was not found";
    }
    if (e == error::timed_out) {
        return "Error Code 121: The semaphore timeout period has expired";
    }
    if (e == error::connection_reset) {
        return "Error Code 10054: An existing connection was forcibly closed by the remote host";
    }
    return errorCodeText(e);
}

}  // namespace

DoseCalcClient::Error::Error(int type) : errorType(type) {}

int DoseCalcClient::Error::type() const {
    return errorType;
}

const char* DoseCalcClient::Error::what() const noexcept {
    switch (errorType) {
        case CONNECT_FAILED:
            return "Unable to connect to the server.";
        case SEND_FAILED:
            return "Error when sending message.";
        case SERIALIZATION_FAILED:
            return "Error when serialization message.";
        default:
            return "Unknown error in DoseCalcClient class";
    }
}

DoseCalcClient::DoseCalcClient(boost::asio::io_context& ioService, const Endpoints& endpoints,
                               bool compression)
    : ioService(ioService),
      socket(ioService),
      heartbeatTimer(ioService),
      deadlineTimer(ioService),
      compression(compression),
      running(true),
      bodyLength(0),
      endpoints(endpoints),
      deadlinePeriod(sessionTuning().deadline),
      heartbeatPeriod(sessionTuning().heartbeat),
      maxBodyLength(sessionTuning().maxBodyLength),
      inflatedResultMargin(sessionTuning().inflatedResultMargin),
      maxInflatedLength(sessionTuning().maxInflatedLength) {
    // The member, not the parameter of the same name: the connect handler keeps this iterator
    // after the constructor has returned. An empty list throws CONNECT_FAILED right here.
    connect(this->endpoints.begin());
    writeHeader.setVersion(protocolVersion());
}

DoseCalcClient::~DoseCalcClient() = default;

// NAME and MEMBER differ for the error signal alone, since `Error` already names the nested
// exception class.
#define DOSEWIRE_CLIENT_CONNECT(NAME, MEMBER, TYPE)                      \
    boost::signals2::connection DoseCalcClient::connectTo##NAME##Signal( \
        const TYPE::slot_type& s) {                                      \
        return MEMBER.connect(s);                                        \
    }

DOSEWIRE_CLIENT_CONNECT(BeamModelReceived, BeamModelReceived, BeamInfoSignal)
DOSEWIRE_CLIENT_CONNECT(CalcStarted, CalcStarted, VoidSignal)
DOSEWIRE_CLIENT_CONNECT(CalcStatus, CalcStatus, CalcStatusSignal)
DOSEWIRE_CLIENT_CONNECT(CommunicationError, CommunicationError, TextSignal)
DOSEWIRE_CLIENT_CONNECT(Completion, Completion, CompletionSignal)
DOSEWIRE_CLIENT_CONNECT(Connected, Connected, TextSignal)
DOSEWIRE_CLIENT_CONNECT(Error, ErrorSignal, TextSignal)
DOSEWIRE_CLIENT_CONNECT(MachineInfo, MachineInfo, MachineInfoSignal)
DOSEWIRE_CLIENT_CONNECT(Message, Message, TextSignal)
DOSEWIRE_CLIENT_CONNECT(QueueInfo, QueueInfo, QueueInfoSignal)
DOSEWIRE_CLIENT_CONNECT(RequestCancelled, RequestCancelled, RequestIDSignal)
DOSEWIRE_CLIENT_CONNECT(RequestReceived, RequestReceived, RequestIDSignal)
DOSEWIRE_CLIENT_CONNECT(Timeout, Timeout, VoidSignal)

#undef DOSEWIRE_CLIENT_CONNECT

void DoseCalcClient::connect(Endpoints::const_iterator position) {
    // Out of endpoints. On the first call the exception leaves the constructor; later it comes out
    // of the call that runs the io_context.
    if (position == endpoints.end()) {
        doClose();
        throw Error(Error::CONNECT_FAILED);
    }
    moveDeadline();
    socket.async_connect(position->endpoint(),
                         [this, position](const ErrorCode& e) { handleConnect(e, position); });
}

void DoseCalcClient::handleConnect(const ErrorCode& e, Endpoints::const_iterator position) {
    if (!running) {
        return;
    }
    if (!socket.is_open()) {
        connect(++position);
    } else if (e) {
        ErrorCode ignored;
        // Closed so that the next async_connect() opens the socket afresh for its endpoint's
        // protocol.
        socket.close(ignored);
        connect(++position);
    } else {
        deadlineTimer.async_wait([this](const ErrorCode&) { checkDeadline(); });
        startRead();
        sendHeartbeat();
    }
}

void DoseCalcClient::moveDeadline() {
    // Moving the expiry cancels a pending wait, so checkDeadline() runs early, finds the new
    // expiry ahead and waits again. With a 30 s period, a move at 20 s wakes it then, and it waits
    // on until 50 s.
    deadlineTimer.expires_after(deadlinePeriod);
}

void DoseCalcClient::checkDeadline() {
    const auto expiry = deadlineTimer.expiry();
    // doClose() sets this expiry to mark the end; without the check the timer would be armed again
    // on a closed session.
    if (expiry == boost::asio::steady_timer::time_point::max()) {
        return;
    }
    if (boost::asio::steady_timer::clock_type::now() < expiry) {
        deadlineTimer.async_wait([this](const ErrorCode&) { checkDeadline(); });
        return;
    }
    Timeout();
    doClose();
}

void DoseCalcClient::startRead() {
    moveDeadline();
    boost::asio::async_read(socket, boost::asio::buffer(readHeader.getVoidPointer(), Header::SIZE),
                            [this](const ErrorCode& e, std::size_t) { handleReadHeader(e); });
}

void DoseCalcClient::handleReadHeader(const ErrorCode& e) {
    // doClose() cancelled this read, so the session's end is already under way and there is
    // nothing to report.
    if (e == error::operation_aborted) {
        return;
    }
    if (e) {
        CommunicationError(headerReadErrorText(e));
        doClose();
        return;
    }
    try {
        if (readHeader.getVersion() != protocolVersion()) {
            CommunicationError("Detected version incompatibility");
            doClose();
            return;
        }
        bodyLength = readHeader.getLength();
        if (bodyLength > maxBodyLength) {
            throw std::length_error("Announced message length " + std::to_string(bodyLength) +
                                    " exceeds the limit of " + std::to_string(maxBodyLength) +
                                    " bytes");
        }
        // Nothing is allocated for the announced length: the buffer grows as bytes arrive.
        readBody.clear();
        readBody.shrink_to_fit();
    } catch (const std::exception& ex) {
        CommunicationError(ex.what());
        doClose();
        return;
    }
    // Restarts the period for the body; readBodyPart() leaves the deadline alone, so arriving
    // parts do not extend it.
    moveDeadline();
    readBodyPart();
}

void DoseCalcClient::readBodyPart() {
    const std::size_t have = readBody.size();
    // Ends the chain of parts; a zero-length body comes here at once, without a read.
    if (have == bodyLength) {
        handleReadBody(ErrorCode());
        return;
    }
    // Doubles what has arrived, within the announced length: 200,000 bytes are read as 65,536,
    // 65,536 and 68,928.
    std::size_t chunk = std::max(FIRST_BODY_CHUNK, have);
    chunk = std::min(chunk, bodyLength - have);
    try {
        readBody.resize(have + chunk);
    } catch (const std::exception& ex) {
        CommunicationError(ex.what());
        doClose();
        return;
    }
    boost::asio::async_read(socket, boost::asio::buffer(readBody.data() + have, chunk),
                            [this](const ErrorCode& e, std::size_t) {
                                if (e) {
                                    handleReadBody(e);
                                } else {
                                    readBodyPart();
                                }
                            });
}

void DoseCalcClient::handleReadBody(const ErrorCode& e) {
    if (e) {
        CommunicationError(errorCodeText(e));
        doClose();
        return;
    }
    try {
        const DoseMessageZipper zipper(compression);
        const boost::shared_ptr<DoseMessage> message =
            zipper.decode(readBody.data(), readBody.size(), maxInflatedLength.load());
        readBody.clear();
        readBody.shrink_to_fit();
        dispatch(message);
    } catch (const std::exception& ex) {
        // Catches slot exceptions too: a std::exception thrown from a connected slot ends the
        // session.
        CommunicationError(ex.what());
        doClose();
        return;
    }
    // Reached only after the slots have returned, so messages are dispatched one by one in order
    // of arrival.
    startRead();
}

void DoseCalcClient::dispatch(const boost::shared_ptr<DoseMessage>& message) {
    // Reported without closing: handleReadBody() goes on to the next frame, as it does after an
    // empty payload.
    if (!message) {
        CommunicationError("Null pointer received");
        return;
    }
    // A dispatched type whose payload slot is empty is reported as a null payload.
    const auto nullPayload = [this]() { CommunicationError("Null pointer received"); };
    switch (message->id()) {
        case DoseMessage::ErrorMsg: {
            const auto errors = message->errorContainer();
            // Only the first text is passed on, and an empty list counts as a null payload.
            if (!errors || errors->messages().empty()) {
                nullPayload();
            } else {
                ErrorSignal(errors->messages().front());
            }
            break;
        }
        case DoseMessage::CalcStartedMsg:
            CalcStarted();
            break;
        case DoseMessage::CalcFinishedMsg:
            if (const auto p = message->doseResult()) {
                Completion(*p);
            } else {
                nullPayload();
            }
            break;
        case DoseMessage::CalcQueueInfoMsg:
            if (const auto p = message->calcQueueContainer()) {
                QueueInfo(*p);
            } else {
                nullPayload();
            }
            break;
        case DoseMessage::CalcStatusMsg:
            if (const auto p = message->calcStatusData()) {
                CalcStatus(*p);
            } else {
                nullPayload();
            }
            break;
        case DoseMessage::ConnectedMsg:
            Connected("Session ID [" + message->text() + "], Version: [" +
                      message->composingLibVersion() + "]");
            break;
        case DoseMessage::MachineSpecificationMsg:
            if (const auto p = message->machineSpecificationContainer()) {
                MachineInfo(*p);
            } else {
                nullPayload();
            }
            break;
        case DoseMessage::MessageMsg:
            if (const auto p = message->messageContainer()) {
                Message(p->message());
            } else {
                nullPayload();
            }
            break;
        case DoseMessage::RequestCancelledMsg:
            if (const auto p = message->requestID()) {
                RequestCancelled(*p);
            } else {
                nullPayload();
            }
            break;
        case DoseMessage::RequestReceivedMsg:
            if (const auto p = message->requestID()) {
                RequestReceived(*p);
            } else {
                nullPayload();
            }
            break;
        case DoseMessage::BeamModelReceivedMsg:
            if (const auto p = message->beamInfo()) {
                BeamModelReceived(*p);
            } else {
                nullPayload();
            }
            break;
        // Other types are dropped silently and the session goes on.
        default:
            break;
    }
}

void DoseCalcClient::send(const DoseMessage& message) {
    // sendBody() calls the lambda before it returns, so the reference to `message` does not
    // outlive the caller's object.
    sendBody(message,
             [this, &message]() { return DoseMessageZipper(compression).encode(message); });
}

void DoseCalcClient::send(const DoseMessage& message, std::future<std::string>& body) {
    // get() blocks until the body is ready, rethrows the producer's exception and leaves the
    // future without a value. `message` then serves only to raise the inflation limit.
    sendBody(message, [&body]() { return body.get(); });
}

void DoseCalcClient::sendBody(const DoseMessage& message,
                              const std::function<std::string()>& encode) {
    std::shared_ptr<std::string> body;
    try {
        body = std::make_shared<std::string>(encode());
    } catch (const DoseMessageZipper::Error& e) {
        // Only the zipper's errors are wrapped and close the session; other exceptions reach the
        // caller as they are.
        CommunicationError(e.what());
        close();
        std::throw_with_nested(Error(Error::SERIALIZATION_FAILED));
    }
    // Before the bytes leave: the answer cannot arrive before its limit is in place.
    expectResultOf(message);
    // The shared pointer keeps the bytes alive until queueWrite() runs on the io_context, the only
    // place where writeQueue is touched.
    boost::asio::post(ioService, [this, body]() { queueWrite(body); });
}

// A calculation request's dose result comes back on its patient model's grid: from now
// on a body may inflate to that grid's bytes and the margin, never beyond what a frame
// body could ever be.
void DoseCalcClient::expectResultOf(const DoseMessage& message) {
    const boost::shared_ptr<const CalcRequest> calc = message.calcRequest();
    const boost::shared_ptr<const CommCalcRequest> comm = message.commCalcRequest();
    // comm.get() is null as well when the message carries neither kind of request, and the limit
    // then stays as it is.
    const CalcRequestBase* request =
        calc ? static_cast<const CalcRequestBase*>(calc.get()) : comm.get();
    if (request == nullptr) {
        return;
    }
    const std::size_t voxels = request->patientModel().densityGrid().grid().size();
    const std::size_t ceiling = StreamBZip2::MAX_DECOMPRESSED_SIZE;
    // Clamping before each step keeps the arithmetic from wrapping: dividing the ceiling by
    // sizeof(float) bounds the product, and a margin no larger than the ceiling keeps the
    // subtraction from going below zero. Below the ceiling, 1,000,000 voxels of 4 bytes and a
    // margin of 500,000 give 4,500,000 bytes.
    const std::size_t margin = std::min(inflatedResultMargin, ceiling);
    const std::size_t gridBytes = std::min(voxels, ceiling / sizeof(float)) * sizeof(float);
    const std::size_t expected = gridBytes > ceiling - margin ? ceiling : gridBytes + margin;
    std::size_t current = maxInflatedLength.load();
    // Raises the limit and never lowers it. A failed exchange reloads `current`, so if another
    // thread has meanwhile set a larger value the loop ends and keeps it.
    while (expected > current && !maxInflatedLength.compare_exchange_weak(current, expected)) {
    }
}

void DoseCalcClient::close() {
    // Posted, so that the socket and timers are touched on the io_context whichever thread calls;
    // bodies still waiting in the queue when doClose() runs are not sent.
    boost::asio::post(ioService, [this]() { doClose(); });
}

void DoseCalcClient::queueWrite(const std::shared_ptr<std::string>& body) {
    if (!running) {
        return;  // after a close nothing more is written
    }
    // The body being written stays at the front until handleWrite(), so a non-empty queue means a
    // write is in flight. Asio forbids overlapping async_write() calls on one socket;
    // handleWrite() starts the next one instead.
    const bool idle = writeQueue.empty();
    writeQueue.push_back(body);
    if (!idle) {
        return;
    }
    moveDeadline();
    try {
        startWrite();
    } catch (const std::exception&) {
        CommunicationError("Error when starting to sending message");
        doClose();
        // Thrown inside a posted handler, so it surfaces from the call that runs the io_context,
        // not from send().
        std::throw_with_nested(Error(Error::SEND_FAILED));
    }
}

void DoseCalcClient::startWrite() {
    // Both the header object and the queued string must stay unchanged until handleWrite(),
    // because the buffers only point at them. One gathered write keeps header and body adjacent.
    const std::string& body = *writeQueue.front();
    writeHeader.setLength(static_cast<std::uint32_t>(body.size()));
    const std::array<boost::asio::const_buffer, 2> buffers = {
        boost::asio::buffer(writeHeader.getVoidPointer(), Header::SIZE),
        boost::asio::buffer(body.data(), body.size())};
    boost::asio::async_write(socket, buffers,
                             [this](const ErrorCode& e, std::size_t) { handleWrite(e); });
}

void DoseCalcClient::handleWrite(const ErrorCode& e) {
    if (e) {
        CommunicationError("An error has occurred during writing, closing...");
        doClose();
        return;
    }
    // Popped only now, since this frees the bytes the finished write was reading.
    writeQueue.pop_front();
    if (writeQueue.empty()) {
        return;
    }
    try {
        startWrite();
    } catch (const std::exception&) {
        CommunicationError("Error sending message");
        doClose();
    }
}

void DoseCalcClient::sendHeartbeat() {
    // Cancelling the timer also runs this handler, and the check stops the chain there.
    if (!running) {
        return;
    }
    send(DoseMessage(DoseMessage::HeartbeatMsg, 0));
    heartbeatTimer.expires_after(heartbeatPeriod);
    heartbeatTimer.async_wait([this](const ErrorCode&) { sendHeartbeat(); });
}

void DoseCalcClient::doClose() {
    // Cleared first, so that queueWrite(), sendHeartbeat() and handleConnect() see the closed
    // session when their handlers run later. A repeated call skips the socket once it is closed.
    running = false;
    deadlineTimer.expires_at(boost::asio::steady_timer::time_point::max());
    heartbeatTimer.cancel();
    deadlineTimer.cancel();
    if (socket.is_open()) {
        ErrorCode ignored;
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }
}

}  // namespace Tavri
