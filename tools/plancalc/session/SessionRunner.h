#pragma once

#include <functional>
#include <memory>
#include <string>

#include "dosewire/CalcStatusData.h"
#include "dosewire/DoseCalcSessionError.h"
#include "dosewire/DoseCalcSessionHandle.h"

class AllDataManager;

// Adapter between the calculation server session and the console session: turns the
// session's events into nine handler lists and every failure into one error text.
class SessionRunner {
public:
    using TextHandler = std::function<void(const std::string&)>;
    using Handler = std::function<void()>;
    using StatusHandler = std::function<void(const Tavri::CalcStatusData&)>;

    SessionRunner();
    ~SessionRunner();

    SessionRunner(const SessionRunner&) = delete;
    SessionRunner& operator=(const SessionRunner&) = delete;

    void addConnectedHandler(const TextHandler& handler);
    void addRequestReceivedHandler(const Handler& handler);
    void addCalcStartedHandler(const Handler& handler);
    void addCalcStatusHandler(const StatusHandler& handler);
    void addCancelledHandler(const Handler& handler);
    void addReceivedHandler(const Handler& handler);
    void addCompletionHandler(const Handler& handler);
    void addErrorHandler(const TextHandler& handler);
    void addMachineInfoHandler(const Handler& handler);

    void connect(const std::string& server, const std::string& identifier, bool compress);
    bool calculate(AllDataManager& data);
    void disconnect();
    // Closes the session in one locked step when there is one; false when there was none.
    bool disconnectIfConnected();
    bool isConnected() const;
    void waitUntilIdle();
    void requestMachineDescriptions();

    static std::string describeSessionError(const Tavri::DoseCalcSessionError& error);

    struct Impl;

private:
    // Shared with the callbacks handed to the session: a callback that is still running
    // on the notifier thread when the session goes keeps the state it uses.
    std::shared_ptr<Impl> impl_;
};
