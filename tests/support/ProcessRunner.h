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
// given and is killed after timeoutSeconds.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = "",
                         const std::map<std::string, std::string>& environment = {},
                         int timeoutSeconds = 60, const std::string& workingDirectory = "");

}  // namespace dosvara_test
