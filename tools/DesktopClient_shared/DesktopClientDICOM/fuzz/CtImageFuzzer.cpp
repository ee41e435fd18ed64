// Arbitrary bytes as one CT slice: every input ends in a grid or the reader's error.
#include <cstdint>

#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientDICOM/fuzz/ReaderFuzzer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzzInputFile(data, size);
    std::unique_ptr<ImageSet> imageSet;
    try {
        ImageSetReader::getDensityGrid({path, path}, imageSet);
    } catch (const ImageSetReader::Error&) {
    }
    return 0;
}
