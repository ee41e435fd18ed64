/*
 * Runs the built sysprobe program through a pipe and compares its real output with values obtained
 * independently, from geteuid and /proc/meminfo. runSysprobe gathers the lines and the exit
 * status, and the test checks both.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ProgramRun {
    std::vector<std::string> lines;
    int exitStatus = -1;
};

ProgramRun runSysprobe() {
    ProgramRun run;
    // The quotes keep a path with spaces together in the shell that popen starts.
    const std::string command = std::string("'") + SYSPROBE_PROGRAM + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot start " << command;
        return run;
    }
    std::string output;
    char buffer[256];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    // pclose waits for the program to end, so the pipe is read to its end first. WEXITSTATUS
    // yields only the low eight bits of main's result, which is enough for the length of a short
    // line.
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status;
    run.exitStatus = WEXITSTATUS(status);
    EXPECT_FALSE(output.empty());
    EXPECT_EQ(output.back(), '\n');
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        run.lines.push_back(line);
    }
    return run;
}

// MemTotal of /proc/meminfo in kB, read independently of the program's sysinfo call.
long long memTotalKiB() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    long long value = -1;
    std::string unit;
    while (meminfo >> key >> value >> unit) {
        if (key == "MemTotal:") {
            return value;
        }
    }
    return -1;
}

TEST(SysprobeProgram, PrintsThisLinuxMachinesFactsAndMemory) {
    const ProgramRun run = runSysprobe();
    const std::string admin = geteuid() == 0 ? "Admin : yes" : "Admin : no";
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[0], "64-bit : no");
    EXPECT_EQ(run.lines[1], admin);
    EXPECT_EQ(run.lines[2], "32-bit .NET : no");

    const std::string prefix = "RAM : ";
    ASSERT_EQ(run.lines[3].rfind(prefix, 0), 0u) << run.lines[3];
    const long long printedMiB = std::stoll(run.lines[3].substr(prefix.size()));
    const long long kib = memTotalKiB();
    ASSERT_GT(kib, 0) << "no MemTotal in /proc/meminfo";
    // The two totals are rounded separately, hence the tolerance of one MiB.
    EXPECT_NEAR(printedMiB, kib / 1024, 1);

    // getline dropped the line feed that printf counted: "RAM : 8192" has 10 characters and goes
    // with status 11.
    EXPECT_EQ(run.exitStatus, static_cast<int>(run.lines[3].size() + 1));
}

}  // namespace
