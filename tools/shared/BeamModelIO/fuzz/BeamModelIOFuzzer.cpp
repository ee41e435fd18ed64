// Beam-model file text and document: any input ends in a result or std::runtime_error.

#include "BeamModelIO/BbmDecoding.h"
#include "BeamModelIO/BeamModelIO.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    (void)Tavri::decodeBbmText(input);
    try {
        Tavri::BeamModelIO record(Tavri::BeamModelIO::convertStringToPt(input));
        (void)record;
    } catch (const std::runtime_error&) {
    }
    return 0;
}
