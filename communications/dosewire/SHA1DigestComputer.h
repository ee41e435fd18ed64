#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dosewire/DosewireExport.h"

namespace Tavri {

// SHA-1 of a byte range. The text form is the usual 40 lower-case hex digits; the
// 20-byte form holds the five state words, each least significant byte first, which
// is what peers of this protocol compare against.
class DOSEWIRE_API SHA1DigestComputer {
public:
    SHA1DigestComputer();

    void compute(const char* data, std::uint64_t length);

    const std::vector<char>& getResult() const;
    const std::string& getResultAsString() const;
    bool compare(const std::vector<char>& other) const;

private:
    std::vector<char> result;
    std::string resultAsString;
};

}  // namespace Tavri
