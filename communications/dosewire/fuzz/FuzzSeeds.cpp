// Writes the archive fuzzer's seed corpus into the directory given as the last argument.

#include <fstream>
#include <iostream>
#include <string>

#include "dosewire/fuzz/ArchivePayloads.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " <corpus directory>\n";
        return 2;
    }
    const std::string dir = argv[argc - 1];
    int n = 0;
    for (const std::string& s : fuzz_payloads::seeds()) {
        std::ofstream out(dir + "/seed-" + std::to_string(n++), std::ios::binary);
        out << s;
        if (!out) {
            std::cerr << "cannot write into " << dir << "\n";
            return 1;
        }
    }
    return 0;
}
