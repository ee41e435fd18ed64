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
#include "dosewire/UserCredentials.h"
#include "dosewire/private/SessionTuning.h"
#include "plancalc/frame/toCharArray.h"
#include "plancalc/frame/zad/ostream_channel.h"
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

// The client log of a test: every record sent on "logging", one per line.
class LogCapture {
public:
    LogCapture()
        : channel_(zad::make_ostream_channel(
              "logging", stream_,
              zad::glue<zad::message, zad::endl>(zad::message(-1, ""), zad::endl()), __LINE__,
              __FILE__, "LogCapture")) {}

    std::string text() const { return stream_.str(); }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(stream_.str());
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    bool contains(const std::string& record) const {
        for (const auto& line : lines())
            if (line == record)
                return true;
        return false;
    }
    std::size_t count(const std::string& record) const {
        std::size_t n = 0;
        for (const auto& line : lines())
            n += line == record ? 1 : 0;
        return n;
    }

private:
    std::ostringstream stream_;
    std::unique_ptr<zad::ostream_line_channel> channel_;
};

// The stand-in server's machine list, fetched through a real session.
inline std::unique_ptr<Tavri::MachineSpecificationContainer> fetchMachines() {
    struct State {
        std::mutex mutex;
        std::condition_variable condition;
        std::unique_ptr<Tavri::MachineSpecificationContainer> machines;
    };
    auto state = std::make_shared<State>();
    Tavri::DoseCalcSessionHandle handle(toCharArray("test"), toCharArray("127.0.0.1"),
                                        Tavri::UserCredentials(toCharArray("test")), true);
    handle.connectToMachineInfoSignal([state](const Tavri::MachineSpecificationContainer& m) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->machines = std::make_unique<Tavri::MachineSpecificationContainer>(m);
        state->condition.notify_all();
    });
    handle.start();
    handle.getMachineDescriptions();
    std::unique_lock<std::mutex> lock(state->mutex);
    state->condition.wait_for(lock, std::chrono::seconds(60),
                              [&state]() { return state->machines != nullptr; });
    handle.close();
    return std::move(state->machines);
}
