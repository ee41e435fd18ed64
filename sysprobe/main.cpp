// sysprobe: prints facts about the machine, one a line, on the standard output.
#include <cstdio>
#include <string>

#include "sysprobe/SystemProbe.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "sysprobe/private/WindowsProbePlatform.h"
using HostProbePlatform = Tavri::WindowsProbePlatform;
#else
#include "sysprobe/private/LinuxProbePlatform.h"
using HostProbePlatform = Tavri::LinuxProbePlatform;
#endif

int main() {
#ifdef _WIN32
    // Lines end in a single line feed, not the console's carriage return and line feed.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    HostProbePlatform platform;
    const Tavri::SystemProbe probe(platform);
    return probe.run([](const std::string& line) { return std::printf("%s", line.c_str()); });
}
