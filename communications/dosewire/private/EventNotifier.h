/*
 * Separates the code that reports a session's events from the callbacks that handle them. For each
 * kind of event there is a signal, a method to connect a slot and a method to post the event,
 * which returns without running any slot. The owner must hold the notifier in a shared_ptr, call
 * start() once, and call stop() to end the thread, which otherwise keeps the notifier alive.
 */
#pragma once

#include <boost/signals2/signal.hpp>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "dosewire/Array.h"
#include "dosewire/BeamInfo.h"
#include "dosewire/CalcQueueContainer.h"
#include "dosewire/CalcStatusData.h"
#include "dosewire/DoseResult.h"
#include "dosewire/MachineSpecificationContainer.h"
#include "dosewire/RequestID.h"

namespace Tavri {

// Runs every callback of one session on its own thread, one at a time, in the order
// the events were posted. The thread holds a share of the notifier, so a callback may
// destroy the session that owns it.
class EventNotifier : public std::enable_shared_from_this<EventNotifier> {
public:
    typedef boost::signals2::signal<void()> VoidSignal;
    // Slots get text as Array<char>, while the post methods take std::string and convert it on the
    // posting thread.
    typedef boost::signals2::signal<void(const Array<char>&)> TextSignal;
    typedef boost::signals2::signal<void(const CalcStatusData&)> CalcStatusSignal;
    typedef boost::signals2::signal<void(const DoseResult&)> CompletionSignal;
    typedef boost::signals2::signal<void(const MachineSpecificationContainer&)> MachineInfoSignal;
    typedef boost::signals2::signal<void(const CalcQueueContainer&)> QueueInfoSignal;
    typedef boost::signals2::signal<void(const RequestID&)> RequestIDSignal;
    typedef boost::signals2::signal<void(const BeamInfo&)> BeamModelReceivedSignal;

    EventNotifier();
    EventNotifier(const EventNotifier&) = delete;
    EventNotifier& operator=(const EventNotifier&) = delete;

    void start();
    // Drops the events still queued. A callback already running is not interrupted and may outlast
    // this call.
    void stop();

    // Slots are looked up when an event is delivered, not when it is posted, so a slot connected
    // in between still receives it.
    boost::signals2::connection connectToBeamModelReceivedSignal(
        const BeamModelReceivedSignal::slot_type& slot);
    boost::signals2::connection connectToCalcStartedSignal(const VoidSignal::slot_type& slot);
    boost::signals2::connection connectToCalcStatusSignal(const CalcStatusSignal::slot_type& slot);
    boost::signals2::connection connectToCommunicationErrorSignal(
        const TextSignal::slot_type& slot);
    boost::signals2::connection connectToCompletionSignal(const CompletionSignal::slot_type& slot);
    boost::signals2::connection connectToConnectedSignal(const TextSignal::slot_type& slot);
    boost::signals2::connection connectToDisconnectedSignal(const VoidSignal::slot_type& slot);
    boost::signals2::connection connectToErrorSignal(const TextSignal::slot_type& slot);
    boost::signals2::connection connectToMachineInfoSignal(
        const MachineInfoSignal::slot_type& slot);
    boost::signals2::connection connectToMessageSignal(const TextSignal::slot_type& slot);
    boost::signals2::connection connectToQueueInfoSignal(const QueueInfoSignal::slot_type& slot);
    boost::signals2::connection connectToRequestCancelledSignal(
        const RequestIDSignal::slot_type& slot);
    boost::signals2::connection connectToRequestReceivedSignal(
        const RequestIDSignal::slot_type& slot);
    boost::signals2::connection connectToTimeoutSignal(const VoidSignal::slot_type& slot);

    // Payloads are copied before a post method returns, so the caller may change or destroy its
    // argument at once.
    void postBeamModelReceived(const BeamInfo& info);
    void postCalcStarted();
    void postCalcStatus(const CalcStatusData& status);
    void postCommunicationError(const std::string& text);
    void postCompletion(const DoseResult& result);
    void postConnected(const std::string& text);
    void postDisconnected();
    void postError(const std::string& text);
    void postMachineInfo(const MachineSpecificationContainer& machines);
    void postMessage(const std::string& text);
    void postQueueInfo(const CalcQueueContainer& queue);
    void postRequestCancelled(const RequestID& id);
    void postRequestReceived(const RequestID& id);
    void postTimeout();

private:
    // Static, so that the thread's argument is the owning share itself instead of a bare this
    // pointer.
    static void run(std::shared_ptr<EventNotifier> self);
    void post(std::function<void()> event);
    // Defined in the source file, which suffices because its callers are there too.
    template <class Signal, class Payload>
    void postWith(Signal& signal, const Payload& payload);
    void postText(TextSignal& signal, const std::string& text);

    // Guards events and stopped. The signals need no cover from it, as signals2 does its own
    // locking.
    std::mutex mutex;
    std::condition_variable condition;
    // Has no length limit: it grows while a slow callback holds up the thread.
    std::deque<std::function<void()>> events;
    // Never reset, so a stopped notifier cannot be restarted: a new thread would return at once.
    bool stopped;

    VoidSignal CalcStarted;
    CalcStatusSignal CalcStatus;
    TextSignal CommunicationError;
    CompletionSignal Completion;
    TextSignal Connected;
    VoidSignal Disconnected;
    TextSignal Error;
    MachineInfoSignal MachineInfo;
    TextSignal Message;
    QueueInfoSignal QueueInfo;
    RequestIDSignal RequestCancelled;
    RequestIDSignal RequestReceived;
    VoidSignal Timeout;
    BeamModelReceivedSignal BeamModelReceived;
};

}  // namespace Tavri
