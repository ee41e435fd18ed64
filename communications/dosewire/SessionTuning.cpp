/*
 * Keeps one shared set of session settings behind a mutex. Readers get a copy and writers replace
 * the whole set, so nobody sees a half-changed mix.
 */
#include "dosewire/SessionTuning.h"

#include <mutex>

#include "dosewire/private/VersionDetails.h"

namespace Tavri {

namespace {

// A local static is built on first use, so initialisers in other sources can call this early.
std::mutex& tuningMutex() {
    static std::mutex m;
    return m;
}

SessionTuning& current() {
    static SessionTuning t;
    return t;
}

}  // namespace

SessionTuning::SessionTuning()
    : port(doseCalcPortString),
      fallbackPort(doseCalcFallbackPortString),
      deadline(std::chrono::seconds(300)),
      heartbeat(std::chrono::seconds(60)),
      maxBodyLength(0xFFFFFFFFu),
      maxInflatedLength(64u << 20),
      inflatedResultMargin(1u << 20) {}

SessionTuning sessionTuning() {
    std::lock_guard<std::mutex> lock(tuningMutex());
    return current();
}

void setSessionTuning(const SessionTuning& tuning) {
    std::lock_guard<std::mutex> lock(tuningMutex());
    current() = tuning;
}

}  // namespace Tavri
