#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/signal.hpp>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dosewire/Array.h"
#include "dosewire/DoseCalcSessionError.h"
#include "dosewire/DoseMessage.h"
#include "dosewire/DoseMessageFactory.h"
#include "dosewire/DosewireExport.h"
#include "dosewire/UserCredentials.h"

namespace Tavri {

class BeamInfo;
class CalcQueueContainer;
class CalcRequest;
class CalcStatusData;
class DoseCalcClient;
class DoseResult;
class EventNotifier;
class MachineSpecificationContainer;
class RequestID;

// Client session to one calculation server. Messages leave in the order they were
// queued once the server has confirmed the connection; up to two bodies are encoded (and
// compressed) at once, ahead of their turn, the oldest sent first, their blocks sharing the
// compression workers; every event arrives as a
// signal on the session's notifier thread. close() joins the network and sender
// threads and may be called from a callback; the session may be destroyed there too.
class DOSEWIRE_API DoseCalcSession {
public:
    typedef boost::signals2::signal<void()>::slot_type VoidSlot;
    typedef boost::signals2::signal<void(const Array<char>&)>::slot_type TextSlot;
    typedef boost::signals2::signal<void(const CalcStatusData&)>::slot_type CalcStatusSlot;
    typedef boost::signals2::signal<void(const DoseResult&)>::slot_type CompletionSlot;
    typedef boost::signals2::signal<void(const MachineSpecificationContainer&)>::slot_type
        MachineInfoSlot;
    typedef boost::signals2::signal<void(const CalcQueueContainer&)>::slot_type QueueInfoSlot;
    typedef boost::signals2::signal<void(const RequestID&)>::slot_type RequestIDSlot;
    typedef boost::signals2::signal<void(const BeamInfo&)>::slot_type BeamInfoSlot;

    DoseCalcSession(const std::string& clientName, const std::string& host,
                    const UserCredentials& credentials, bool compression);
    DoseCalcSession(const DoseCalcSession&) = delete;
    DoseCalcSession& operator=(const DoseCalcSession&) = delete;
    virtual ~DoseCalcSession();

    void start();
    void close();

    void submitCalcRequest(const CalcRequest& request);
    void getMachineDescriptions();
    void getCalculationQueue();
    void cancelAll();
    void cancelCalculation();
    void deleteCase(const RequestID& id);
    void setClientName(const std::string& name);

    boost::signals2::connection connectToBeamModelReceivedSignal(const BeamInfoSlot& slot);
    boost::signals2::connection connectToCalcStartedSignal(const VoidSlot& slot);
    boost::signals2::connection connectToCalcStatusSignal(const CalcStatusSlot& slot);
    boost::signals2::connection connectToCommunicationErrorSignal(const TextSlot& slot);
    boost::signals2::connection connectToCompletionSignal(const CompletionSlot& slot);
    boost::signals2::connection connectToConnectedSignal(const TextSlot& slot);
    boost::signals2::connection connectToDisconnectedSignal(const VoidSlot& slot);
    boost::signals2::connection connectToErrorSignal(const TextSlot& slot);
    boost::signals2::connection connectToMachineInfoSignal(const MachineInfoSlot& slot);
    boost::signals2::connection connectToMessageSignal(const TextSlot& slot);
    boost::signals2::connection connectToQueueInfoSignal(const QueueInfoSlot& slot);
    boost::signals2::connection connectToRequestCancelledSignal(const RequestIDSlot& slot);
    boost::signals2::connection connectToRequestReceivedSignal(const RequestIDSlot& slot);
    boost::signals2::connection connectToTimeoutSignal(const VoidSlot& slot);

protected:
    // Queues a message built by a derived session with its own factory.
    void sendDoseMessage(boost::shared_ptr<const DoseMessage> message);

private:
    void checkInvariant() const;
    void initializeClient();
    std::unique_ptr<DoseCalcClient> buildClient();
    void runIOservice();
    struct PreparedMessage;
    void sendQueuedMessages();
    PreparedMessage prepare(boost::shared_ptr<const DoseMessage> message);
    void sendUserCredentials();
    void clearOutboundQueue();
    void queueOpeningMessages();

    void onBeamModelReceivedSignal(const BeamInfo& info);
    void onCalcStartedSignal();
    void onCalcStatusSignal(const CalcStatusData& status);
    void onCommunicationErrorSignal(const std::string& text);
    void onCompletionSignal(const DoseResult& result);
    void onConnectedSignal(const std::string& text);
    void onDisconnectedSignal();
    void onErrorSignal(const std::string& text);
    void onMachineInfoSignal(const MachineSpecificationContainer& machines);
    void onMessageSignal(const std::string& text);
    void onQueueInfoSignal(const CalcQueueContainer& queue);
    void onRequestCancelledSignal(const RequestID& id);
    void onRequestReceivedSignal(const RequestID& id);
    void onTimeoutSignal();

    std::string clientName;
    std::string host;
    std::string port;
    std::string fallbackPort;
    UserCredentials credentials;
    bool compression;
    std::unique_ptr<DoseMessageFactory> factory;
    std::unique_ptr<boost::asio::io_context> ioService;
    std::unique_ptr<DoseCalcClient> client;  // guarded by mutex while the threads run
    std::thread networkThread;
    std::thread senderThread;
    std::mutex mutex;
    // Signals a queued message, a body encoded ahead that is ready, and the close.
    std::condition_variable condition;
    std::deque<boost::shared_ptr<const DoseMessage>> outbound;  // guarded by mutex
    // Counts the clearings of the outbound queue (guarded by mutex): a message taken for
    // encoding before the last one is dropped, not sent.
    unsigned long outboundClearings;
    bool closing;        // guarded by mutex
    bool senderStarted;  // guarded by mutex
    std::shared_ptr<EventNotifier> notifier;
};

}  // namespace Tavri
