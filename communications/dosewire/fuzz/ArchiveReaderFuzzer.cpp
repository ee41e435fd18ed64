// Fuzz target of the archive reader over the largest payloads. The first byte picks the
// payload class, the rest is the archive. Every input must end in an exception of the
// archive or of the class, never a crash, a hang or an allocation beyond the input's size.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <sstream>
#include <string>

#include "dosewire/fuzz/ArchivePayloads.h"
#include "dosewire/portable_binary_iarchive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        std::stringstream ss(bytes);
        portable_binary_iarchive ar(ss);
        fuzz_payloads::read(data[0], ar);
    } catch (const std::bad_alloc&) {
        // A lying size got through to an allocation: a fault, not a refusal.
        __builtin_trap();
    } catch (const std::exception&) {
    }
    return 0;
}
