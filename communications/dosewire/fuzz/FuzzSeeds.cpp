// Writes the archive fuzzer's seed corpus into the directory given as the last argument.

#include <iostream>
#include <string>

#include "dosewire/fuzz/ArchivePayloads.h"
#include "tests/support/FuzzSeedFiles.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " <corpus directory>\n";
        return 2;
    }
    const std::string dir = argv[argc - 1];
    if (!writeSeedFiles(dir, fuzz_payloads::seeds())) {
        std::cerr << "cannot write into " << dir << "\n";
        return 1;
    }
    return 0;
}
