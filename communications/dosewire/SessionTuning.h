#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace Tavri {

// Ports and timer durations of new sessions. Not exported from the shared library: only
// the static build (dosewire_internal) offers it. The defaults are the protocol's; tests set
// their own ports and short timers so that they can run side by side and see a deadline
// pass within seconds.
struct SessionTuning {
    std::string port;
    std::string fallbackPort;
    std::chrono::milliseconds deadline;
    std::chrono::milliseconds heartbeat;
    // Largest frame body accepted from the peer. The header counts in 32 bits, so by
    // default every length it can state is accepted; the body buffer grows only as
    // bytes arrive, never by the announced length alone.
    std::size_t maxBodyLength;
    // Largest body a compressed frame may inflate to while no calculation request has
    // been sent: room for any machine or queue list. Inflation stops at the limit, so a
    // small frame cannot make the receiver allocate far beyond what it expects.
    std::size_t maxInflatedLength;
    // Once a request is out, the limit is at least the bytes of the largest patient
    // model's grid sent (the dose result comes back on it) plus this room for the rest
    // of the result's message.
    std::size_t inflatedResultMargin;

    SessionTuning();
};

SessionTuning sessionTuning();
void setSessionTuning(const SessionTuning& tuning);

}  // namespace Tavri
