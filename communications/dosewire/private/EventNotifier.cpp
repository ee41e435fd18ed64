/*
 * Turns reported events into closures that one detached thread runs. A post method binds a signal
 * to a copy of its payload and appends the closure under the mutex; run() takes closures from the
 * front and calls them with the mutex released. The stop flag shares that mutex and condition
 * variable with the queue.
 */
#include "dosewire/private/EventNotifier.h"
#include "dosewire/ArrayText.h"

#include <thread>
#include <utility>

namespace Tavri {

EventNotifier::EventNotifier() : stopped(false) {}

void EventNotifier::start() {
    // Throws std::bad_weak_ptr unless a shared_ptr already owns the object, so the constructor
    // cannot do this. A second call would add a second thread on the same queue, and callbacks
    // could then overlap.
    std::thread(&EventNotifier::run, shared_from_this()).detach();
}

void EventNotifier::stop() {
    std::lock_guard<std::mutex> lock(mutex);
    // Changed under the lock so that run() cannot miss the wake-up between testing the flag and
    // waiting. Nothing here waits for the thread, so a callback may call stop() itself.
    stopped = true;
    condition.notify_all();
}

void EventNotifier::run(std::shared_ptr<EventNotifier> self) {
    for (;;) {
        // Declared inside the loop so that the closure and its payload are destroyed before the
        // next wait.
        std::function<void()> event;
        {
            std::unique_lock<std::mutex> lock(self->mutex);
            while (!self->stopped && self->events.empty()) {
                self->condition.wait(lock);
            }
            // Stop wins over queued events: nothing is delivered once the session has gone.
            if (self->stopped) {
                return;
            }
            // Taken out under the lock but called after it is released: a callback that posts or
            // stops would otherwise deadlock on this non-recursive mutex.
            event = std::move(self->events.front());
            self->events.pop_front();
        }
        try {
            event();
        } catch (...) {
            // A failing callback must not end the delivery of later events.
        }
    }
}

void EventNotifier::post(std::function<void()> event) {
    std::lock_guard<std::mutex> lock(mutex);
    // Events posted before start() wait here for the thread; those posted after stop() are never
    // run.
    events.push_back(std::move(event));
    condition.notify_one();
}

template <class Signal, class Payload>
void EventNotifier::postWith(Signal& signal, const Payload& payload) {
    // The event owns its copy; slots see it by constant reference during the call.
    auto copy = std::make_shared<const Payload>(payload);
    // The reference to the signal stays valid because the signals are members of the notifier,
    // which run() keeps alive through self.
    post([&signal, copy]() { signal(*copy); });
}

void EventNotifier::postText(TextSignal& signal, const std::string& text) {
    postWith(signal, toCharArray(text));
}

// Builds a connect method from a signal's member name: (Timeout, VoidSignal) yields
// connectToTimeoutSignal, which returns Timeout.connect(slot).
#define DOSEWIRE_CONNECT(NAME, SIGNAL_TYPE)                             \
    boost::signals2::connection EventNotifier::connectTo##NAME##Signal( \
        const SIGNAL_TYPE::slot_type& slot) {                           \
        return NAME.connect(slot);                                      \
    }

DOSEWIRE_CONNECT(BeamModelReceived, BeamModelReceivedSignal)
DOSEWIRE_CONNECT(CalcStarted, VoidSignal)
DOSEWIRE_CONNECT(CalcStatus, CalcStatusSignal)
DOSEWIRE_CONNECT(CommunicationError, TextSignal)
DOSEWIRE_CONNECT(Completion, CompletionSignal)
DOSEWIRE_CONNECT(Connected, TextSignal)
DOSEWIRE_CONNECT(Disconnected, VoidSignal)
DOSEWIRE_CONNECT(Error, TextSignal)
DOSEWIRE_CONNECT(MachineInfo, MachineInfoSignal)
DOSEWIRE_CONNECT(Message, TextSignal)
DOSEWIRE_CONNECT(QueueInfo, QueueInfoSignal)
DOSEWIRE_CONNECT(RequestCancelled, RequestIDSignal)
DOSEWIRE_CONNECT(RequestReceived, RequestIDSignal)
DOSEWIRE_CONNECT(Timeout, VoidSignal)

#undef DOSEWIRE_CONNECT

void EventNotifier::postBeamModelReceived(const BeamInfo& info) {
    postWith(BeamModelReceived, info);
}

void EventNotifier::postCalcStarted() {
    post([this]() { CalcStarted(); });
}

void EventNotifier::postCalcStatus(const CalcStatusData& status) {
    postWith(CalcStatus, status);
}

void EventNotifier::postCommunicationError(const std::string& text) {
    postText(CommunicationError, text);
}

void EventNotifier::postCompletion(const DoseResult& result) {
    postWith(Completion, result);
}

void EventNotifier::postConnected(const std::string& text) {
    postText(Connected, text);
}

void EventNotifier::postDisconnected() {
    post([this]() { Disconnected(); });
}

void EventNotifier::postError(const std::string& text) {
    postText(Error, text);
}

void EventNotifier::postMachineInfo(const MachineSpecificationContainer& machines) {
    postWith(MachineInfo, machines);
}

void EventNotifier::postMessage(const std::string& text) {
    postText(Message, text);
}

void EventNotifier::postQueueInfo(const CalcQueueContainer& queue) {
    postWith(QueueInfo, queue);
}

void EventNotifier::postRequestCancelled(const RequestID& id) {
    postWith(RequestCancelled, id);
}

void EventNotifier::postRequestReceived(const RequestID& id) {
    postWith(RequestReceived, id);
}

void EventNotifier::postTimeout() {
    post([this]() { Timeout(); });
}

}  // namespace Tavri
