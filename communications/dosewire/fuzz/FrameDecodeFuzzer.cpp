// Decodes arbitrary bytes as one received frame: the first byte picks the session's
// compression setting, the next eight are the header, the rest is the body. Every
// failure must surface as the documented exceptions, never as a crash or a leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "dosewire/DoseMessageZipper.h"
#include "dosewire/private/Header.h"

namespace {
// Keeps a decompression bomb inside the fuzzer's memory limit.
const std::size_t MAX_PLAIN = 64u << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 + Tavri::Header::SIZE) {
        return 0;
    }
    const bool compression = (data[0] & 1u) != 0;
    Tavri::Header header;
    std::memcpy(header.getVoidPointer(), data + 1, Tavri::Header::SIZE);
    try {
        header.getVersion();
        header.getLength();
        header.isCompressionEnabled();
    } catch (const std::runtime_error&) {
    }
    const char* body = reinterpret_cast<const char*>(data) + 1 + Tavri::Header::SIZE;
    const std::size_t length = size - 1 - Tavri::Header::SIZE;
    try {
        const Tavri::DoseMessageZipper zipper(compression);
        zipper.decode(body, length, MAX_PLAIN);
    } catch (const Tavri::DoseMessageZipper::Error&) {
    }
    return 0;
}
