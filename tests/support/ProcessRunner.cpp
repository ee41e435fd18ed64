/*
 * Feeds a child program through one pipe and collects its two output streams through two others,
 * all within a single poll loop. Writing input and draining both outputs in the same loop keeps
 * parent and child from each waiting on a full pipe. The loop normally ends when both outputs have
 * reached end of file, or earlier at the deadline; the child is then reaped and its status
 * decoded.
 */
#include "tests/support/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace dosvara_test {

namespace {

// Takes the descriptor by reference and leaves -1 behind. The poll loop skips negative
// descriptors, and a second call does nothing.
void closeQuietly(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         const std::map<std::string, std::string>& environment, int timeoutSeconds,
                         const std::string& workingDirectory, unsigned long fileSizeLimit) {
    if (argv.empty()) {
        throw std::invalid_argument("runProcess: no program");
    }
    int in[2], out[2], err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
        throw std::runtime_error("runProcess: pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("runProcess: fork failed");
    }
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The standard streams are duplicates by now. If the child kept in[1], its own standard
        // input could never reach end of file.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            ::close(fd);
        }
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0) {
            ::_exit(126);
        }
        for (const auto& entry : environment) {
            ::setenv(entry.first.c_str(), entry.second.c_str(), 1);
        }
        if (fileSizeLimit > 0) {
            ::signal(SIGXFSZ, SIG_DFL);
            rlimit limit;
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // Only the soft limit changes. The hard limit from getrlimit stays, so a value above
            // it makes setrlimit fail and the child exits with 125.
            limit.rlim_cur = static_cast<rlim_t>(fileSizeLimit);
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                ::_exit(125);
            }
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        // execv needs a null-terminated array and takes args[0] as a path, without searching PATH.
        // It returns only on failure, which becomes status 127.
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // With the child's ends closed in the parent, a read returns 0 once no process holds the write
    // end any more.
    int inFd = in[1], outFd = out[0], errFd = err[0];
    ::signal(SIGPIPE, SIG_IGN);
    ::fcntl(inFd, F_SETFL, O_NONBLOCK);

    ProcessResult result;
    std::size_t written = 0;
    if (input.empty()) {
        closeQuietly(inFd);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (outFd >= 0 || errFd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // Output gathered before the deadline stays in the result.
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0)
            fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0)
            fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0)
            fds[n++] = {inFd, POLLOUT, 0};
        if (::poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == inFd) {
                // The pipe is non-blocking, so a write may take only part of the input. If 65536
                // of 100000 bytes go through, the next write starts at offset 65536.
                const ssize_t w = ::write(inFd, input.data() + written, input.size() - written);
                if (w > 0)
                    written += static_cast<std::size_t>(w);
                // Closing the pipe is how the child sees the end of its input. A failed write, as
                // when the child has closed its standard input, drops the rest but the run goes
                // on.
                if (w < 0 || written == input.size())
                    closeQuietly(inFd);
                continue;
            }
            char buffer[4096];
            const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
            if (r > 0) {
                (fds[i].fd == outFd ? result.out : result.err)
                    .append(buffer, static_cast<std::size_t>(r));
            } else {
                closeQuietly(fds[i].fd == outFd ? outFd : errFd);
            }
        }
    }
    closeQuietly(inFd);
    closeQuietly(outFd);
    closeQuietly(errFd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal or by the timeout keeps the initial exitStatus of -1.
    if (WIFEXITED(status) && !result.timedOut) {
        result.exitStatus = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace dosvara_test
