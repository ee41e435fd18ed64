/*
 * Starts the server script as a child process, learns its ports from the first line it prints, and
 * later reads its log file to tell what it received. The constructor returns only after that line
 * has arrived, so the ports are known as soon as the object exists. The log and the optional
 * fixture live in a temporary directory that the destructor removes after the child has ended.
 * jsonField serves both the start-up line and the log lines.
 */
#include "tests/support/StandInServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace Tavri {

namespace {

std::string makeTempDirectory() {
    std::string pattern = "/tmp/dosewire-standin-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer and pattern
    // then holds the real name.
    if (mkdtemp(&pattern[0]) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    return pattern;
}

// Reads one line from fd, waiting at most timeout in total.
std::string readLine(int fd, std::chrono::milliseconds timeout) {
    // The end is fixed once, so a server that sends its line in small pieces cannot stretch the
    // wait.
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            throw std::runtime_error("stand-in server did not report READY");
        }
        pollfd p{fd, POLLIN, 0};
        // A poll that times out or is interrupted goes back to the top, where the remaining time
        // decides whether to give up.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char c;
        // Reading one byte at a time takes nothing beyond the newline from the pipe.
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0) {
            throw std::runtime_error("stand-in server ended before READY: " + line);
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
}

}  // namespace

// A text search, not a JSON parser: the key must be followed by a colon and exactly one space, and
// the first match wins even inside a nested object. For {"type": 7, "serial": 3} and key type, the
// marker ends just before 7 and the value stops at the comma, giving "7".
std::string jsonField(const std::string& line, const std::string& key) {
    const std::string marker = "\"" + key + "\": ";
    const std::size_t at = line.find(marker);
    if (at == std::string::npos)
        return std::string();
    std::size_t i = at + marker.size();
    std::string value;
    if (i < line.size() && line[i] == '"') {
        // Escapes are kept as written (\u0000 stays six characters).
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            // The backslash and the character after it are copied as a pair, so an escaped quote
            // does not end the value.
            if (line[i] == '\\' && i + 1 < line.size())
                value += line[i++];
            value += line[i];
        }
        return value;
    }
    // An unquoted value ends at the first comma or closing brace, so this suits numbers and
    // literals but cuts an array short.
    for (; i < line.size() && line[i] != ',' && line[i] != '}'; ++i)
        value += line[i];
    return value;
}

// logPath is built from directory, which works because members are initialised in declaration
// order; keep directory declared first.
StandInServer::StandInServer(const Options& options)
    : directory(makeTempDirectory()), logPath(directory + "/received.log") {
    std::vector<std::string> args = {
        DOSEWIRE_PYTHON,   DOSEWIRE_STANDIN_SERVER, "--port", options.port,
        "--fallback-port", options.fallbackPort,    "--log",  logPath};
    if (!options.fault.empty()) {
        args.push_back("--fault");
        args.push_back(options.fault);
    }
    if (options.compression) {
        args.push_back("--compress");
    }
    if (!options.recordInto.empty()) {
        args.push_back("--record");
        args.push_back(options.recordInto);
    }
    if (!options.answerAtOnceFrom.empty()) {
        args.push_back("--answer-at-once");
        args.push_back(options.answerAtOnceFrom);
    }
    if (!options.fixtureJson.empty()) {
        const std::string fixturePath = directory + "/fixture.json";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the server is started.
        std::ofstream(fixturePath) << options.fixtureJson;
        args.push_back("--fixture");
        args.push_back(fixturePath);
    }
    // These pointers refer to the strings inside args, so args must not change until the spawn is
    // done.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) {
        throw std::runtime_error("cannot create a pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Without this close the parent would hold a write end itself, and readLine would see no end
    // of file if the server died early.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start the stand-in server");
    }
    try {
        const std::string ready = readLine(out[0], std::chrono::seconds(60));
        close(out[0]);
        primaryPort = static_cast<unsigned>(std::stoul(jsonField(ready, "port")));
        secondPort = static_cast<unsigned>(std::stoul(jsonField(ready, "fallbackPort")));
    } catch (...) {
        close(out[0]);
        // A constructor that throws gets no destructor call, so the child has to be stopped and
        // reaped here.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw;
    }
}

StandInServer::~StandInServer() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        // Waiting before the deletions ensures that the server no longer writes to its log when
        // the files go.
        waitpid(pid, nullptr, 0);
    }
    std::remove(logPath.c_str());
    std::remove((directory + "/fixture.json").c_str());
    // rmdir removes only an empty directory, hence the two removals before it. Removing a fixture
    // that was not written fails without effect.
    rmdir(directory.c_str());
}

// The log is read afresh on each call, so the result grows as the server logs more. A log that
// cannot be opened gives an empty list.
std::vector<std::string> StandInServer::received() const {
    std::vector<std::string> lines;
    std::ifstream in(logPath);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

std::vector<int> StandInServer::receivedTypes() const {
    std::vector<int> types;
    for (const std::string& line : received()) {
        const std::string t = jsonField(line, "type");
        // Type 19 is the heartbeat. Dropping it keeps the sequence independent of how long a test
        // runs; lines without a type are skipped too.
        if (!t.empty() && t != "19")
            types.push_back(std::stoi(t));
    }
    return types;
}

// The three leafEdges bound two leaves, which is why maxLeafRetractions has two entries. The queue
// already holds one request from another client.
std::string StandInServer::fixtureWithOneMachine() {
    return R"({"sessionId": 42,
  "statusSteps": [25.0, 50.0, 75.0],
  "doseScale": 2.0,
  "machines": [{"beamModelID": "LINAC1_6X", "name": "Linac 1", "energy": "6MV",
                "commissioningDate": "2020-12-01", "owner": "physics", "receiptNmbr": 3,
                "collimatorLimits": {"mlcType": "MLC", "leafEdges": [-10.0, 0.0, 10.0],
                                     "maxLeafRetractions": [20.0, 20.0],
                                     "maxXJawRetraction": 20.0, "maxYJawRetraction": 20.0}}],
  "queue": [{"client": {"ip": "10.0.0.5", "name": "Other", "sessionID": 7,
                        "credentials": "user"},
             "request": {"calcRequestID": "Q1", "patientModelID": "P", "planID": "PL",
                         "beamModelID": "B", "date": "D", "myID": 9}}]})";
}

}  // namespace Tavri
