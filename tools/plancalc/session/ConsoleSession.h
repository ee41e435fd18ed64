#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "dosewire/CalcStatusData.h"

class AllDataManager;
class SessionRunner;

// Drives one remote dose calculation after the import: connects, starts the
// region-of-interest summary, and blocks the main thread until the session has ended.
class ConsoleSession {
public:
    class Error : public std::exception {
    public:
        // Sends the message, XML-escaped, as an error record on the channel "logging".
        explicit Error(const std::string& message);
        Error(const Error& other) = default;
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        std::string message_;
    };

    explicit ConsoleSession(std::unique_ptr<AllDataManager> data);
    ~ConsoleSession();

    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    void connectToServer();
    bool isCompleted() const;

    void calculate();
    void disconnect();

private:
    void registerHandlers();
    void recordEnd();
    void closeIfConnected();

    void handleConnectedSignal(const std::string& text);
    void handleRequestReceivedSignal();
    void handleCalcStartedSignal();
    void handleCalcStatusSignal(const Tavri::CalcStatusData& status);
    void handleCancelledSignal();
    void handleReceivedSignal();
    void handleCompletionSignal();
    void handleErrorSignal(const std::string& text);
    void handleMachineInfoSignal();

    std::unique_ptr<SessionRunner> runner_;
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    bool completed_ = false;
    bool ended_ = false;
    std::unique_ptr<AllDataManager> data_;
};
