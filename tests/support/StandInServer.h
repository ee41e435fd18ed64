#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace Tavri {

// Runs the stand-in calculation server (standin_server.py) on free loopback ports for
// the lifetime of the object.
class StandInServer {
public:
    struct Options {
        std::string fault;
        bool compression = false;
        std::string fixtureJson;  // written to a file and passed as --fixture when set
        // "0" picks a free port; programs that cannot be told a port need the protocol's.
        std::string port = "0";
        std::string fallbackPort = "0";
        // A directory: record the answers to calculation requests into it (--record), or
        // answer them at once from such a recording without reading them (--answer-at-once).
        std::string recordInto = "";
        std::string answerAtOnceFrom = "";
    };

    explicit StandInServer(const Options& options);
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;
    ~StandInServer();

    unsigned port() const { return primaryPort; }
    unsigned fallbackPort() const { return secondPort; }

    // One entry per message the server has received, in arrival order: the JSON line
    // of its log ({"type": n, "serial": s, "text": ..., ...}).
    std::vector<std::string> received() const;
    // The message types received, heartbeats left out.
    std::vector<int> receivedTypes() const;

    static std::string fixtureWithOneMachine();

private:
    std::string directory;
    std::string logPath;
    pid_t pid = -1;
    unsigned primaryPort = 0;
    unsigned secondPort = 0;
};

// Value of "key" in one JSON log line (strings unquoted; numbers as text); empty if absent.
std::string jsonField(const std::string& line, const std::string& key);

}  // namespace Tavri
