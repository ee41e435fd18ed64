#pragma once

// Test tooling: runs a program to completion with a given standard input and
// environment, and captures its output streams and exit status.

#include <map>
#include <string>
#include <vector>

namespace dosvara_test {

struct ProcessResult {
    int exitStatus = -1;  // -1 when the program did not exit normally
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs argv[0] with the given arguments; `environment` entries are added to (or replace
// those of) the test's own environment. The program runs in workingDirectory when one is
// given and is killed after timeoutSeconds. A fileSizeLimit above 0 limits every file the
// program writes to that many bytes, as the shell's `ulimit -f` does: SIGXFSZ at its default
// disposition, so that the program itself must choose to survive the limit.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::map<std::string, std::string>& environment = {},
                         int timeoutSeconds = 60, const std::string& workingDirectory = "",
                         unsigned long fileSizeLimit = 0);

}  // namespace dosvara_test
