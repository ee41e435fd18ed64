#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include <string>
#include <vector>

namespace Tavri {

class CommissioningSession;

// Turns the event-driven commissioning session into blocking steps for linacpush's main:
// connect, list the server's beam models, submit one beam-model file.
class Client {
public:
    // Connects the handlers, starts the session and waits until it is connected or a
    // failure or the disconnection has been recorded. The session is not owned.
    Client(CommissioningSession* session, const std::string& host);
    // Disconnects the handlers; neither closes nor destroys the session.
    ~Client();

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Prints the server's beam-model list. Returns false when the wait for the list ended
    // through a failure or the disconnection.
    bool listModels();

    // Submits one ".bbm" file after the operator has confirmed its code. Returns true
    // once the server has acknowledged the beam model, false when the submission ended
    // early (wrong server, code mismatch, queueing failure, failure or disconnection
    // while waiting). Throws std::runtime_error for an unreadable file.
    bool submit(const std::string& fileName);

private:
    struct State;

    // Shared with the handlers, which may still be running on the notifier thread when
    // the client goes.
    boost::shared_ptr<State> state;
    CommissioningSession* session;
    std::string host;
    std::vector<boost::signals2::scoped_connection> connections;
};

}  // namespace Tavri
