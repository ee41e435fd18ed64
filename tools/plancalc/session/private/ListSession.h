#pragma once

#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "dosewire/DoseCalcSessionError.h"
#include "dosewire/DoseCalcSessionErrorText.h"
#include "dosewire/DoseCalcSessionHandle.h"
#include "dosewire/PrintableText.h"
#include "dosewire/UserCredentials.h"
#include "plancalc/frame/toCharArray.h"

// One short synchronous session of a list command: connect, ask once, wait for the
// answer. The callbacks hold a share of the state, so a callback still running on the
// notifier thread after the session has gone never touches freed memory.
template <class Payload>
struct ListClientState {
    std::mutex mutex;
    std::condition_variable condition;
    bool connected = false;
    bool disconnected = false;
    std::string connectText;
    std::string error;
    std::shared_ptr<Payload> payload;
};

// Connects the five callbacks; `connectPayload` connects the answer's callback.
template <class Payload, class ConnectPayload>
void connectListCallbacks(Tavri::DoseCalcSessionHandle& handle,
                          const std::shared_ptr<ListClientState<Payload>>& state,
                          ConnectPayload connectPayload) {
    connectPayload(handle, [state](const Payload& payload) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->payload = std::make_shared<Payload>(payload);
        state->condition.notify_all();
    });
    handle.connectToConnectedSignal([state](const Tavri::Array<char>& text) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->connectText = toStdString(text);
        state->connected = true;
        state->condition.notify_all();
    });
    handle.connectToDisconnectedSignal([state]() {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->disconnected = true;
        state->condition.notify_all();
    });
    auto onError = [state](const Tavri::Array<char>& text) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->error = "During connection to server: " + toStdString(text);
        state->condition.notify_all();
    };
    handle.connectToCommunicationErrorSignal(onError);
    handle.connectToErrorSignal(onError);
}

// Starts the session, waits until connected, asks with `request`, waits for the answer.
// Throws Error with the recorded error text or the internal-error text.
template <class Error, class Payload, class Request>
void runListClient(Tavri::DoseCalcSessionHandle& handle, ListClientState<Payload>& state,
                   Request request) {
    std::unique_lock<std::mutex> lock(state.mutex);
    handle.start();
    state.condition.wait(
        lock, [&state]() { return state.connected || !state.error.empty() || state.disconnected; });
    if (!state.error.empty())
        throw Error(state.error);
    if (!state.connected)
        throw Error("Internal error in client-server communication");
    request(handle);
    state.condition.wait(
        lock, [&state]() { return state.payload || !state.error.empty() || state.disconnected; });
    if (!state.error.empty())
        throw Error(state.error);
    if (!state.payload)
        throw Error("Internal error in client-server communication");
}

// The line that a failed list session writes to the error stream.
template <class Error>
std::string describeListFailure(const std::string& writerName) {
    try {
        throw;
    } catch (const Tavri::DoseCalcSessionError& e) {
        return Tavri::sessionErrorLine(e);
    } catch (const std::logic_error& e) {
        return std::string("Exception (logic_error): ") + e.what();
    } catch (const Error& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("Exception: ") + e.what();
    } catch (...) {
        return "Unknown error occurred in " + writerName;
    }
}

// Runs one list session. On success returns the answer and sets `version` to the
// connect text; on failure writes one line to the error stream, sets `failed` and returns
// null. The handle is closed and destroyed before the state can go.
template <class Error, class Payload, class ConnectPayload, class Request>
std::shared_ptr<Payload> runListSession(const std::string& clientName, const std::string& server,
                                        const std::string& identifier, bool compression,
                                        ConnectPayload connectPayload, Request request,
                                        std::string& version, bool& failed) {
    std::unique_ptr<Tavri::DoseCalcSessionHandle> handle;
    std::shared_ptr<ListClientState<Payload>> state;
    failed = false;
    try {
        const Tavri::Array<char> name = toCharArray(clientName);
        const Tavri::Array<char> host = toCharArray(server);
        const Tavri::UserCredentials credentials(toCharArray(identifier));
        handle =
            std::make_unique<Tavri::DoseCalcSessionHandle>(name, host, credentials, compression);
        state = std::make_shared<ListClientState<Payload>>();
        connectListCallbacks<Payload>(*handle, state, connectPayload);
        runListClient<Error>(*handle, *state, request);
        std::shared_ptr<Payload> payload;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            payload = state->payload;
            version = state->connectText;
        }
        handle->close();
        handle.reset();
        return payload;
    } catch (...) {
        const std::string line = describeListFailure<Error>(clientName);
        try {
            if (handle)
                handle->close();
        } catch (...) {
        }
        handle.reset();
        std::cerr << Tavri::printableText(line) << std::endl;
        failed = true;
        return nullptr;
    }
}
