// Arbitrary bytes as an RT Structure Set: every input ends in a structure set or one of the
// reader's errors.
#include <cstdint>

#include "DesktopClientDICOM/StructureSetReader.h"
#include "DesktopClientDICOM/fuzz/ReaderFuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        StructureSetReader::getStructureSet(fuzzInputFile(data, size));
    } catch (const StructureSetReader::Error&) {
    } catch (const StructureSetReader::QuietError&) {
    }
    return 0;
}
