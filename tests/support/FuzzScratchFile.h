#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// The one temporary file of a fuzz target whose reader takes a path: created when the target
// starts (the process ends if it cannot be), rewritten with each input, removed at exit.
class FuzzScratchFile {
public:
    // `pattern` ends in "XXXXXX", as mkstemp wants it.
    static void create(const std::string& pattern) {
        std::string name = pattern;
        const int fd = mkstemp(&name[0]);
        if (fd < 0)
            std::abort();
        close(fd);
        path() = name;
        std::atexit([] { std::remove(path().c_str()); });
    }

    static std::string& path() {
        static std::string name;
        return name;
    }

    // False when the file cannot be written; the input is then skipped.
    static bool write(const std::uint8_t* data, std::size_t size) {
        FILE* file = std::fopen(path().c_str(), "wb");
        if (file == nullptr)
            return false;
        const bool complete = std::fwrite(data, 1, size, file) == size;
        return std::fclose(file) == 0 && complete;
    }
};
