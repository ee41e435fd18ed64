/*
 * Runs one calculation session for a console program and turns the runner's signals into console
 * text and log records. connectToServer() connects, starts the summary thread and blocks until
 * ended_ is set. Meanwhile the handlers drive the work: machine descriptions trigger calculate(),
 * and the completion signal stores the dose. The paths that end the session close the connection
 * first and then call recordEnd(), which wakes the waiting thread. The mutex guards ended_ and
 * completed_; the latter stays true only if both the dose and the summary were stored.
 */
#include "plancalc/session/ConsoleSession.h"

#include <atomic>
#include <iostream>
#include <new>
#include <thread>

#include "dosewire/PrintableText.h"
#include "plancalc/frame/ClientLog.h"
#include "plancalc/frame/toCharArray.h"
#include "plancalc/import/AllDataManager.h"
#include "plancalc/session/SessionRunner.h"

// Constructing an Error is what writes the log record, whether or not it is thrown. Copies use the
// default copy constructor and do not log again.
ConsoleSession::Error::Error(const std::string& message) : message_(message) {
    logErrorRecord(message_, __LINE__, __FILE__, __func__);
}

// The handlers are registered before a connection can exist, so no signal is missed.
ConsoleSession::ConsoleSession(std::unique_ptr<AllDataManager> data)
    : runner_(std::make_unique<SessionRunner>()), data_(std::move(data)) {
    registerHandlers();
}

ConsoleSession::~ConsoleSession() {
    // The runner goes first: its destructor waits for a dispatch still running, whose
    // handlers use the data import.
    runner_.reset();
    data_.reset();
}

// The lambdas capture this, so the session object must stay at its address and outlive the
// runner's dispatches.
void ConsoleSession::registerHandlers() {
    runner_->addConnectedHandler([this](const std::string& text) { handleConnectedSignal(text); });
    runner_->addRequestReceivedHandler([this]() { handleRequestReceivedSignal(); });
    runner_->addCalcStartedHandler([this]() { handleCalcStartedSignal(); });
    runner_->addCalcStatusHandler(
        [this](const Tavri::CalcStatusData& status) { handleCalcStatusSignal(status); });
    runner_->addCancelledHandler([this]() { handleCancelledSignal(); });
    runner_->addReceivedHandler([this]() { handleReceivedSignal(); });
    runner_->addCompletionHandler([this]() { handleCompletionSignal(); });
    runner_->addErrorHandler([this](const std::string& text) { handleErrorSignal(text); });
    runner_->addMachineInfoHandler([this]() { handleMachineInfoSignal(); });
}

void ConsoleSession::recordEnd() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that the waiting thread cannot miss the wake-up. Repeated calls do no
    // harm, and nothing resets the flag, so one object serves one session.
    ended_ = true;
    condition_.notify_all();
}

// SessionRunner::disconnect() would report a missing session as an error, and handleErrorSignal()
// would then throw. This variant stays silent, so closing twice is allowed.
void ConsoleSession::closeIfConnected() {
    runner_->disconnectIfConnected();
}

void ConsoleSession::connectToServer() {
    // A failed connect reaches handleErrorSignal(), whose exception leaves through this call
    // before the summary thread exists.
    runner_->connect(data_->getServerAddress(), data_->getSessionArguments().clientIdentifier(),
                     data_->getRemoteInterface());

    const AllDataManager* data = data_.get();
    // A summary that leaves the job fails the run: it was not written completely.
    std::atomic<bool> summaryFailed{false};
    std::thread summary([data, &summaryFailed]() {
        // An exception leaving a thread function would terminate the program, so everything is
        // caught here and passed on through the flag. The flag is a local taken by reference,
        // which is why the thread must be joined before this method returns.
        try {
            data->storeRoiSummary();
        } catch (const std::exception& e) {
            summaryFailed = true;
            logError(RECORD_SOURCE(__func__), e.what());
        } catch (...) {
            summaryFailed = true;
            logError(RECORD_SOURCE(__func__), "Region-of-interest summary failed");
        }
    });

    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers a session that ended before the wait began, as well as spurious
        // wake-ups.
        condition_.wait(lock, [this]() { return ended_; });
    }
    // recordEnd() is called from inside handlers, so the one that ended the session may still be
    // running when the wait returns.
    runner_->waitUntilIdle();
    summary.join();
    // Read after the join, when the flag is final. It withdraws a success that
    // handleCompletionSignal() may already have recorded.
    if (summaryFailed) {
        std::lock_guard<std::mutex> lock(mutex_);
        completed_ = false;
    }
}

bool ConsoleSession::isCompleted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return completed_;
}

// Submits the requests and ends the session if that fails. If the runner dispatches an error,
// handleErrorSignal() closes, records the end and throws; the exception comes back through the
// runner into the std::exception branch, where disconnect() finds nothing left to close.
void ConsoleSession::calculate() {
    try {
        if (runner_->calculate(*data_)) {
            logState(RECORD_SOURCE(__func__), "TaskInitiated");
        } else {
            // After a false return the runner may have left the session open, as it does for
            // errors in the plan data.
            closeIfConnected();
            recordEnd();
        }
    } catch (const std::bad_alloc&) {
        const std::string text = "Out of memory during submission of CalcRequest";
        std::cerr << "Error: " << text << std::endl;
        logError(RECORD_SOURCE(__func__), text);
        disconnect();
    } catch (const std::exception& e) {
        std::cerr << "Error: " << Tavri::printableText(e.what()) << std::endl;
        logError(RECORD_SOURCE(__func__), e.what());
        disconnect();
    } catch (...) {
        const std::string text = "Unknown failure during submission of CalcRequest";
        std::cerr << "Error: " << text << std::endl;
        logError(RECORD_SOURCE(__func__), text);
        disconnect();
    }
}

void ConsoleSession::disconnect() {
    // Closed before the end is recorded, so the waiting thread goes on with the connection already
    // gone.
    closeIfConnected();
    recordEnd();
}

void ConsoleSession::handleConnectedSignal(const std::string& text) {
    std::cout << "Connection to Dosvara-Server established!\n" << std::flush;
    logState(RECORD_SOURCE(__func__), "ConnectionEstablished");
    logNotification(RECORD_SOURCE(__func__), "Server connect message: '", text, "'");
}

void ConsoleSession::handleRequestReceivedSignal() {
    std::cout << "Calculation request was received by the Server and placed on the queue...\n"
              << std::flush;
    logState(RECORD_SOURCE(__func__), "CalculationRequestReceivedByServer");
}

void ConsoleSession::handleCalcStartedSignal() {
    std::cout << "Calculation Started.\n" << std::endl;
    logState(RECORD_SOURCE(__func__), "CalculationStarted");
}

void ConsoleSession::handleCalcStatusSignal(const Tavri::CalcStatusData& status) {
    const std::string state = toStdString(status.currentState());
    // The carriage return puts the cursor back at the line start, so the next percentage
    // overwrites this one. "Finished" adds a line break to keep the last value; states other than
    // these two print nothing.
    if (state == "Finished") {
        std::cout << status.percentComplete() << " %   \r" << std::flush;
        std::cout << std::endl << std::flush;
    } else if (state == "Processing") {
        std::cout << status.percentComplete() << " %   \r" << std::flush;
    }
}

void ConsoleSession::handleCancelledSignal() {
    std::cout << "Calculation Request Cancelled.\n" << std::flush;
    logState(RECORD_SOURCE(__func__), "CalculationRequestCancelled");
    closeIfConnected();
    recordEnd();
}

void ConsoleSession::handleReceivedSignal() {
    std::cout << "Calculation Result Received.\n" << std::flush;
    logState(RECORD_SOURCE(__func__), "CalculationResultReceived");
}

void ConsoleSession::handleCompletionSignal() {
    {
        // A session that has already ended (an error before the last result) stores
        // nothing.
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock ends with this block, because recordEnd() below takes the same non-recursive
        // mutex.
        if (ended_)
            return;
    }
    std::cout << "Task Completed.\n" << std::flush;
    logState(RECORD_SOURCE(__func__), "TaskCompleted");
    std::string failure;
    try {
        data_->storeDose();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "Unknown failure while storing the dose";
    }
    if (!failure.empty()) {
        closeIfConnected();
        // Built only for the log record its constructor writes. It is not thrown, and completed_
        // stays false.
        Error record(failure);
        recordEnd();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set once storeDose() has returned, and before recordEnd() releases the waiting thread.
        completed_ = true;
    }
    closeIfConnected();
    recordEnd();
}

void ConsoleSession::handleErrorSignal(const std::string& text) {
    // Closing and recording come before the throw, so the waiting thread wakes up no matter who
    // catches the exception.
    closeIfConnected();
    recordEnd();
    throw Error(text);
}

void ConsoleSession::handleMachineInfoSignal() {
    calculate();
}
