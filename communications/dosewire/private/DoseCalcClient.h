#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/signals2/signal.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "dosewire/DoseMessage.h"
#include "dosewire/private/Header.h"

namespace Tavri {

class BeamInfo;
class CalcQueueContainer;
class CalcStatusData;
class DoseResult;
class MachineSpecificationContainer;
class RequestID;

// Asynchronous TCP client of one session. Everything but send() and close() runs on
// the thread that runs the I/O context (the session's network thread).
class DoseCalcClient {
public:
    class Error : public std::exception {
    public:
        enum ErrorType { CONNECT_FAILED = 0, SEND_FAILED = 1, SERIALIZATION_FAILED = 2 };

        explicit Error(int type);
        int type() const;
        const char* what() const noexcept override;

    private:
        int errorType;
    };

    typedef boost::asio::ip::tcp::resolver::results_type Endpoints;
    typedef boost::signals2::signal<void()> VoidSignal;
    typedef boost::signals2::signal<void(const std::string&)> TextSignal;
    typedef boost::signals2::signal<void(const CalcStatusData&)> CalcStatusSignal;
    typedef boost::signals2::signal<void(const DoseResult&)> CompletionSignal;
    typedef boost::signals2::signal<void(const MachineSpecificationContainer&)> MachineInfoSignal;
    typedef boost::signals2::signal<void(const CalcQueueContainer&)> QueueInfoSignal;
    typedef boost::signals2::signal<void(const RequestID&)> RequestIDSignal;
    typedef boost::signals2::signal<void(const BeamInfo&)> BeamInfoSignal;

    DoseCalcClient(boost::asio::io_context& ioService, const Endpoints& endpoints,
                   bool compression);
    DoseCalcClient(const DoseCalcClient&) = delete;
    DoseCalcClient& operator=(const DoseCalcClient&) = delete;
    ~DoseCalcClient();

    boost::signals2::connection connectToBeamModelReceivedSignal(
        const BeamInfoSignal::slot_type& s);
    boost::signals2::connection connectToCalcStartedSignal(const VoidSignal::slot_type& s);
    boost::signals2::connection connectToCalcStatusSignal(const CalcStatusSignal::slot_type& s);
    boost::signals2::connection connectToCommunicationErrorSignal(const TextSignal::slot_type& s);
    boost::signals2::connection connectToCompletionSignal(const CompletionSignal::slot_type& s);
    boost::signals2::connection connectToConnectedSignal(const TextSignal::slot_type& s);
    boost::signals2::connection connectToErrorSignal(const TextSignal::slot_type& s);
    boost::signals2::connection connectToMachineInfoSignal(const MachineInfoSignal::slot_type& s);
    boost::signals2::connection connectToMessageSignal(const TextSignal::slot_type& s);
    boost::signals2::connection connectToQueueInfoSignal(const QueueInfoSignal::slot_type& s);
    boost::signals2::connection connectToRequestCancelledSignal(
        const RequestIDSignal::slot_type& s);
    boost::signals2::connection connectToRequestReceivedSignal(const RequestIDSignal::slot_type& s);
    boost::signals2::connection connectToTimeoutSignal(const VoidSignal::slot_type& s);

    // Any thread: encodes on the calling thread and hands the bytes to the network thread.
    void send(const DoseMessage& message);
    // Any thread: hands over the message's body made ahead by DoseMessageZipper::encode at
    // this client's compression setting, once it is ready; a failure to make it is reported
    // as send() reports its own.
    void send(const DoseMessage& message, std::future<std::string>& body);
    // Any thread: the close itself runs on the network thread.
    void close();

private:
    typedef boost::system::error_code ErrorCode;

    void connect(Endpoints::const_iterator position);
    void handleConnect(const ErrorCode& error, Endpoints::const_iterator position);
    void moveDeadline();
    void checkDeadline();
    void startRead();
    void handleReadHeader(const ErrorCode& error);
    void readBodyPart();
    void handleReadBody(const ErrorCode& error);
    void dispatch(const boost::shared_ptr<DoseMessage>& message);
    void sendBody(const DoseMessage& message, const std::function<std::string()>& encode);
    void expectResultOf(const DoseMessage& message);
    void queueWrite(const std::shared_ptr<std::string>& body);
    void startWrite();
    void handleWrite(const ErrorCode& error);
    void sendHeartbeat();
    void doClose();

    boost::asio::io_context& ioService;
    boost::asio::ip::tcp::socket socket;
    boost::asio::steady_timer heartbeatTimer;
    boost::asio::steady_timer deadlineTimer;
    const bool compression;
    bool running;
    Header readHeader;
    std::vector<char> readBody;
    std::size_t bodyLength;
    Header writeHeader;
    // Encoded bodies; the front is being written. Deque elements stay in place while others
    // are added, so the write reads straight from the front.
    std::deque<std::shared_ptr<std::string>> writeQueue;
    Endpoints endpoints;
    const std::chrono::milliseconds deadlinePeriod;
    const std::chrono::milliseconds heartbeatPeriod;
    const std::size_t maxBodyLength;
    const std::size_t inflatedResultMargin;
    // Largest body a compressed frame may inflate to; raised by send() (any thread) as
    // requests go out, read by the network thread.
    std::atomic<std::size_t> maxInflatedLength;

    VoidSignal CalcStarted;
    CalcStatusSignal CalcStatus;
    TextSignal CommunicationError;
    CompletionSignal Completion;
    TextSignal Connected;
    TextSignal ErrorSignal;
    MachineInfoSignal MachineInfo;
    TextSignal Message;
    QueueInfoSignal QueueInfo;
    RequestIDSignal RequestCancelled;
    RequestIDSignal RequestReceived;
    VoidSignal Timeout;
    BeamInfoSignal BeamModelReceived;
};

}  // namespace Tavri
