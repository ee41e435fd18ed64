#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "dosewire/DoseCalcSessionHandle.h"
#include "dosewire/MachineSpecificationContainer.h"
#include "dosewire/SessionTuning.h"
#include "dosewire/UserCredentials.h"
#include "plancalc/frame/toCharArray.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInServer.h"

// Points new sessions at the stand-in server's ports with the given deadline.
inline void tuneSessionsFor(const Tavri::StandInServer& server,
                            std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
    Tavri::SessionTuning tuning;
    tuning.port = std::to_string(server.port());
    tuning.fallbackPort = std::to_string(server.fallbackPort());
    tuning.deadline = deadline;
    tuning.heartbeat = std::chrono::seconds(120);
    Tavri::setSessionTuning(tuning);
}

// The stand-in server's machine list, fetched through a real session.
inline std::unique_ptr<Tavri::MachineSpecificationContainer> fetchMachines() {
    struct State {
        std::mutex mutex;
        std::condition_variable condition;
        std::unique_ptr<Tavri::MachineSpecificationContainer> machines;
    };
    // The callback holds its own reference to the state, so the mutex and condition stay alive
    // even if it runs after this function has returned.
    auto state = std::make_shared<State>();
    Tavri::DoseCalcSessionHandle handle(toCharArray("test"), toCharArray("127.0.0.1"),
                                        Tavri::UserCredentials(toCharArray("test")), true);
    // Connected before start() and the request, so that an answer cannot arrive with nobody
    // listening.
    handle.connectToMachineInfoSignal([state](const Tavri::MachineSpecificationContainer& m) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->machines = std::make_unique<Tavri::MachineSpecificationContainer>(m);
        state->condition.notify_all();
    });
    handle.start();
    handle.getMachineDescriptions();
    std::unique_lock<std::mutex> lock(state->mutex);
    // The predicate also covers an answer that came before the wait began. After 60 seconds
    // without one, machines is still null and the caller receives a null pointer.
    state->condition.wait_for(lock, std::chrono::seconds(60),
                              [&state]() { return state->machines != nullptr; });
    handle.close();
    return std::move(state->machines);
}
