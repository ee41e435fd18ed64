// Arbitrary bytes as a Spatial Registration: every input ends in registrations or one of the
// reader's errors.
#include <cstdint>

#include "DesktopClientDICOM/SpatialRegistrationReader.h"
#include "DesktopClientDICOM/fuzz/ReaderFuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        SpatialRegistrationReader::getRegistrations(fuzzInputFile(data, size));
    } catch (const SpatialRegistrationReader::Error&) {
    } catch (const SpatialRegistrationReader::QuietError&) {
    }
    return 0;
}
