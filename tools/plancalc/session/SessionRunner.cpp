/*
 * Wraps the server session handle and passes its signals on to lists of registered handlers.
 * connect() builds the handle, wires its signals, starts it and asks for the machine descriptions;
 * when these arrive, the machineInfo handlers run, and calculate() can form and submit the
 * requests. Each dose result goes through handleResult(), which stores it and dispatches
 * completion after the last one. The state sits in a shared Impl that the signal callbacks also
 * hold, with machineMutex guarding the handle and the descriptions. Failures go to the error
 * handlers, which may throw back into the method that reported them.
 */
#include "plancalc/session/SessionRunner.h"

#include <mutex>
#include <vector>

#include "dosewire/DoseCalcSessionErrorText.h"
#include "dosewire/DoseResult.h"
#include "dosewire/MachineSpecificationContainer.h"
#include "dosewire/RequestID.h"
#include "dosewire/UserCredentials.h"
#include "plancalc/frame/toCharArray.h"
#include "plancalc/import/AllDataManager.h"
#include "plancalc/session/CalcRequestManager.h"

namespace {

// Recursive, so that a handler whose reaction reports a further error on the same list
// (a disconnect that finds the session already gone) does not lock itself out.
template <class Function>
struct HandlerList {
    // Held during the whole dispatch, which is what lets wait() detect a running one. Being
    // recursive, it does not stop the thread that is dispatching.
    std::recursive_mutex mutex;
    std::vector<std::shared_ptr<Function>> handlers;

    void add(const Function& f) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        handlers.push_back(std::make_shared<Function>(f));
    }

    template <class... Args>
    void dispatch(const Args&... args) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // Handlers run in the order they were added. One that throws skips the rest, and the
        // exception reaches the caller of dispatch. A handler must not add to or clear its own
        // list, since this loop is iterating over it.
        for (const auto& handler : handlers)
            (*handler)(args...);
    }

    // Returns once no other thread is dispatching on this list. It does not prevent a later
    // dispatch.
    void wait() { std::lock_guard<std::recursive_mutex> lock(mutex); }

    void clear() {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        handlers.clear();
    }
};

// Replaces a text that contains "file" in lower case: "cannot read file" becomes "Server
// Connection Interrupted", while "Connection refused" passes unchanged.
std::string errorText(const std::string& text) {
    if (text.find("file") != std::string::npos)
        return "Server Connection Interrupted";
    return text;
}

}  // namespace

struct SessionRunner::Impl {
    // The server's latest machine descriptions; replaced on the notifier thread, so the
    // caller's thread takes a share under the mutex. The manager refers to `managerMachines`.
    std::shared_ptr<const Tavri::MachineSpecificationContainer> machines;
    // Keeps the container alive that the manager points into, even after `machines` has been
    // replaced. Declared before the manager, so it is destroyed after it.
    std::shared_ptr<const Tavri::MachineSpecificationContainer> managerMachines;
    std::unique_ptr<CalcRequestManager> manager;
    // Set once storing a result of the current manager has failed: the summed dose is
    // then incomplete and completion must not run on it.
    bool storeFailed = false;
    std::unique_ptr<Tavri::DoseCalcSessionHandle> handle;
    // Guards `machines` and `handle`.
    std::mutex machineMutex;

    HandlerList<TextHandler> connected;
    HandlerList<Handler> requestReceived;
    HandlerList<Handler> calcStarted;
    HandlerList<StatusHandler> calcStatus;
    HandlerList<Handler> cancelled;
    HandlerList<Handler> received;
    HandlerList<Handler> completion;
    HandlerList<TextHandler> error;
    HandlerList<Handler> machineInfo;

    // Closes and destroys the session under the mutex, so that connect never uses a
    // half-gone handle; false when there was none.
    bool closeHandle() {
        std::lock_guard<std::mutex> lock(machineMutex);
        if (!handle)
            return false;
        handle->close();
        handle.reset();
        return true;
    }

    // Stores one result and reports it. The received handlers run inside the same try block, so an
    // exception from them also counts as a failed store. If an error handler throws, the
    // completion check below is skipped.
    void handleResult(const Tavri::DoseResult& result) {
        if (!manager) {
            error.dispatch(std::string("Dose result received before any calculation request"));
            return;
        }
        try {
            manager->storeDoseResult(result);
            received.dispatch();
        } catch (const std::exception& e) {
            storeFailed = true;
            error.dispatch(std::string(e.what()));
        }
        // The manager drops an ID from its pending list before evaluating the result. With two
        // requests, a failed first and a good second result make allStored() true, and only
        // storeFailed then holds back the completion.
        if (manager && manager->allStored() && !storeFailed)
            completion.dispatch();
    }

    // Takes and releases the locks one after another, so it waits for dispatches already running
    // but does not block new ones.
    void waitUntilIdle() {
        connected.wait();
        requestReceived.wait();
        calcStarted.wait();
        calcStatus.wait();
        cancelled.wait();
        received.wait();
        completion.wait();
        error.wait();
        machineInfo.wait();
    }
};

// Shared because the signal callbacks hold the state too, so one that runs late still finds a
// valid Impl.
SessionRunner::SessionRunner() : impl_(std::make_shared<Impl>()) {}

SessionRunner::~SessionRunner() {
    impl_->waitUntilIdle();
    // A callback that starts after this point finds empty lists and no handle.
    impl_->machineInfo.clear();
    impl_->error.clear();
    impl_->completion.clear();
    impl_->received.clear();
    impl_->cancelled.clear();
    impl_->calcStatus.clear();
    impl_->calcStarted.clear();
    impl_->requestReceived.clear();
    impl_->connected.clear();
    // Comes last, so that signals raised by the closing meet no handlers.
    impl_->closeHandle();
}

void SessionRunner::addConnectedHandler(const TextHandler& handler) {
    impl_->connected.add(handler);
}
void SessionRunner::addRequestReceivedHandler(const Handler& handler) {
    impl_->requestReceived.add(handler);
}
void SessionRunner::addCalcStartedHandler(const Handler& handler) {
    impl_->calcStarted.add(handler);
}
void SessionRunner::addCalcStatusHandler(const StatusHandler& handler) {
    impl_->calcStatus.add(handler);
}
void SessionRunner::addCancelledHandler(const Handler& handler) {
    impl_->cancelled.add(handler);
}
void SessionRunner::addReceivedHandler(const Handler& handler) {
    impl_->received.add(handler);
}
void SessionRunner::addCompletionHandler(const Handler& handler) {
    impl_->completion.add(handler);
}
void SessionRunner::addErrorHandler(const TextHandler& handler) {
    impl_->error.add(handler);
}
void SessionRunner::addMachineInfoHandler(const Handler& handler) {
    impl_->machineInfo.add(handler);
}

// Replaces a session that is still open with a new one. Failures are not returned but dispatched
// to the error handlers with the server address appended.
void SessionRunner::connect(const std::string& server, const std::string& identifier,
                            bool compress) {
    const std::string suffix = " Server IP address: " + server;
    std::string failure;
    try {
        const Tavri::Array<char> clientName = toCharArray("Dosvara Desktop Client");
        const Tavri::Array<char> host = toCharArray(server);
        impl_->closeHandle();

        const Tavri::UserCredentials credentials(toCharArray(identifier));
        auto handle =
            std::make_unique<Tavri::DoseCalcSessionHandle>(clientName, host, credentials, compress);
        // The callbacks capture the state and not the runner, so they stay valid after the runner
        // is gone. Since the state owns the handle in turn, closeHandle() is what separates the
        // two.
        std::shared_ptr<Impl> state = impl_;
        handle->connectToCommunicationErrorSignal([state](const Tavri::Array<char>& text) {
            state->error.dispatch(errorText(toStdString(text)));
        });
        handle->connectToErrorSignal([state](const Tavri::Array<char>& text) {
            state->error.dispatch(errorText(toStdString(text)));
        });
        handle->connectToTimeoutSignal(
            [state]() { state->error.dispatch(std::string("Connection timed out.")); });
        handle->connectToDisconnectedSignal(
            [state]() { state->error.dispatch(std::string("Connection interrupted.")); });
        handle->connectToConnectedSignal([state](const Tavri::Array<char>& text) {
            state->connected.dispatch(toStdString(text));
        });
        handle->connectToRequestReceivedSignal(
            [state](const Tavri::RequestID&) { state->requestReceived.dispatch(); });
        handle->connectToCalcStartedSignal([state]() { state->calcStarted.dispatch(); });
        handle->connectToCalcStatusSignal(
            [state](const Tavri::CalcStatusData& status) { state->calcStatus.dispatch(status); });
        // The handle raises this signal per dose result; the runner's own completion list is
        // dispatched only when all results are stored.
        handle->connectToCompletionSignal(
            [state](const Tavri::DoseResult& result) { state->handleResult(result); });
        handle->connectToRequestCancelledSignal(
            [state](const Tavri::RequestID&) { state->cancelled.dispatch(); });
        handle->connectToMachineInfoSignal(
            [state](const Tavri::MachineSpecificationContainer& machines) {
                {
                    // The descriptions are copied, so they outlast the signal. The lock must end
                    // before the dispatch, because a handler that calls calculate() takes the same
                    // non-recursive mutex.
                    std::lock_guard<std::mutex> lock(state->machineMutex);
                    state->machines =
                        std::make_shared<const Tavri::MachineSpecificationContainer>(machines);
                }
                state->machineInfo.dispatch();
            });
        {
            // Stored and started under one lock, so a callback on another thread that needs the
            // handle waits until both are done.
            std::lock_guard<std::mutex> lock(impl_->machineMutex);
            impl_->handle = std::move(handle);
            impl_->handle->start();
        }
        // Takes machineMutex itself, hence the closed block above.
        requestMachineDescriptions();
        return;
    } catch (const Tavri::DoseCalcSessionError& e) {
        failure = describeSessionError(e) + suffix;
    } catch (const std::exception& e) {
        failure = "Error occurred when trying to connect to the Dosvara-Server: " +
                  std::string(e.what()) + suffix;
    } catch (...) {
        failure = "Unknown error occurred when trying to connect to the Dosvara-Server." + suffix;
    }
    // Both steps stand outside the try block: an exception from an error handler then goes to the
    // caller of connect() and is not caught as a further connection failure.
    impl_->closeHandle();
    impl_->error.dispatch(failure);
}

// Forms the requests from the latest descriptions and submits them. True means all were submitted;
// on a failure the error handlers run first, and false is returned only if none of them throws.
bool SessionRunner::calculate(AllDataManager& data) {
    if (!isConnected()) {
        impl_->error.dispatch(std::string("Accessed method calculate() without connection."));
        return false;
    }
    std::string failure;
    bool closeSession = false;
    try {
        std::shared_ptr<const Tavri::MachineSpecificationContainer> machines;
        {
            std::lock_guard<std::mutex> lock(impl_->machineMutex);
            machines = impl_->machines;
        }
        // Null until the server has answered the last query, because requestMachineDescriptions()
        // clears the old descriptions.
        if (!machines)
            throw CalcRequestManager::Error(CalcRequestManager::Error::NO_MACHINES, "");
        // The old manager goes before managerMachines is replaced, since it points into that
        // container.
        impl_->manager.reset();
        impl_->storeFailed = false;
        impl_->managerMachines = machines;
        impl_->manager = std::make_unique<CalcRequestManager>(data, *machines);
        std::unique_ptr<CalcRequestManager::RequestList> requests = impl_->manager->calcRequests();
        if (requests->empty())
            throw CalcRequestManager::Error(CalcRequestManager::Error::NOT_FORMED, "");
        // Held over the whole loop, so closeHandle() on another thread cannot destroy the handle
        // between two submissions. An exception releases the lock before the catch blocks run,
        // which the closeHandle() call below needs.
        std::lock_guard<std::mutex> lock(impl_->machineMutex);
        // Disconnected meanwhile: the requests cannot be sent.
        if (!impl_->handle)
            throw Tavri::DoseCalcSessionError(Tavri::DoseCalcSessionError::REQUEST_FAILED);
        for (const auto& request : *requests)
            impl_->handle->submitCalcRequest(*request);
        return true;
    } catch (const CalcRequestManager::Error& e) {
        // Errors in the plan or the requests leave closeSession false, so the connection itself
        // stays open; session errors and unexpected ones close it.
        failure = e.what();
    } catch (const AllDataManager::Error& e) {
        failure = e.what();
    } catch (const Tavri::DoseCalcSessionError& e) {
        closeSession = true;
        failure = describeSessionError(e);
    } catch (const std::exception& e) {
        closeSession = true;
        failure = "Error occurred when trying to start calculation: " + std::string(e.what());
    }
    if (closeSession)
        impl_->closeHandle();
    // Dispatched after the try block, so a handler's exception leaves calculate() without being
    // caught here as a second failure.
    impl_->error.dispatch(failure);
    return false;
}

// Here a missing session is an error for the handlers; disconnectIfConnected() returns false
// instead.
void SessionRunner::disconnect() {
    if (!impl_->closeHandle())
        impl_->error.dispatch(std::string("Accessed method disconnect() without connection."));
}

bool SessionRunner::disconnectIfConnected() {
    return impl_->closeHandle();
}

// A snapshot only: the session can close right after the lock is released, so calculate() checks
// the handle again before submitting.
bool SessionRunner::isConnected() const {
    std::lock_guard<std::mutex> lock(impl_->machineMutex);
    return impl_->handle != nullptr;
}

void SessionRunner::waitUntilIdle() {
    impl_->waitUntilIdle();
}

void SessionRunner::requestMachineDescriptions() {
    std::lock_guard<std::mutex> lock(impl_->machineMutex);
    if (!impl_->handle)
        return;
    // Dropped before asking, so a calculation cannot start from the previous descriptions while
    // the answer is under way.
    impl_->machines.reset();
    impl_->handle->getMachineDescriptions();
}

std::string SessionRunner::describeSessionError(const Tavri::DoseCalcSessionError& error) {
    return Tavri::sessionConnectErrorText(error);
}
