/*
 * The constructor writes the fixture file, starts the Python script as a child process and blocks
 * until the child prints a line with its ports on a pipe. Both ports are therefore known as soon
 * as the object exists. Messages come back through a log file, not the pipe, and the destructor
 * stops the child and waits for it. File names in the directory are fixed, so servers that run at
 * the same time need separate directories.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// The stand-in calculation server (a Python process) for one test, on 127.0.0.1. Ports
// are picked freely unless the test asks for the protocol's fixed ones. Ended when the
// object goes.
class StandinServer {
public:
    struct Options {
        std::string fixture = "{}";  // JSON
        std::string fault;           // empty: none
        bool compress = true;
        bool fixedPorts = false;  // 11111 and 11112
    };

    StandinServer(const std::string& directory, const Options& options)
        : logPath_(directory + "/standin-log.jsonl") {
        const std::string fixturePath = directory + "/standin-fixture.json";
        {
            std::ofstream out(fixturePath, std::ios::trunc);
            out << options.fixture;
        }
        std::vector<std::string> args = {
            "python3", STANDIN_SERVER_SCRIPT, "--fixture", fixturePath, "--log", logPath_};
        if (!options.fixedPorts) {
            args.insert(args.end(), {"--port", "0", "--fallback-port", "0"});
        }
        if (options.compress)
            args.push_back("--compress");
        if (!options.fault.empty())
            args.insert(args.end(), {"--fault", options.fault});

        int pipeEnds[2];
        if (pipe(pipeEnds) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            // The pointers refer to the strings in args, which must stay unchanged until execvp;
            // the list has to end with a null pointer.
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp("python3", argv.data());
            // Reached only if execvp fails. Unlike exit, _exit runs none of the exit handlers and
            // flushes none of the buffers copied from the test process.
            _exit(127);
        }
        // While the parent held a write end, read would never report end of file, and a child that
        // died early would only show up as a timeout.
        close(pipeEnds[1]);
        readyLine(pipeEnds[0]);
        close(pipeEnds[0]);
    }

    ~StandinServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            // Waiting reaps the child, so no zombie is left and the process is gone before the
            // next test starts.
            waitpid(pid_, &status, 0);
        }
    }

    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    int port() const { return port_; }
    int fallbackPort() const { return fallbackPort_; }

    // The JSON lines of every message the server received.
    std::vector<std::string> received() const {
        // Gives what has been logged up to this call; a log that cannot be opened yields an empty
        // list.
        std::vector<std::string> lines;
        std::ifstream in(logPath_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    void readyLine(int fd) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The line may arrive in several pieces, so text grows until a newline is seen.
        while (text.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw std::runtime_error("stand-in server did not get ready");
            pollfd p{fd, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the deadline check, which decides
            // whether to give up.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                throw std::runtime_error("stand-in server ended before it got ready");
            text.append(buffer, static_cast<std::size_t>(n));
        }
        port_ = numberAfter(text, "\"port\": ");
        fallbackPort_ = numberAfter(text, "\"fallbackPort\": ");
    }

    static int numberAfter(const std::string& text, const std::string& key) {
        const std::string::size_type at = text.find(key);
        if (at == std::string::npos)
            throw std::runtime_error("unexpected ready line: " + text);
        // stoi stops at the first character after the digits, so "4711, ..." gives 4711.
        return std::stoi(text.substr(at + key.size()));
    }

    std::string logPath_;
    pid_t pid_ = -1;
    int port_ = 0;
    int fallbackPort_ = 0;
};
