// Feeds arbitrary bytes as a CT calibration instance file: every input ends in a table, which
// then calibrates a small grid of CT numbers from the whole range, or in the reader's error.
#include <xercesc/util/PlatformUtils.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "plancalc/patient/CTCalibrationReader.h"
#include "plancalc/patient/CTToMassDensityConverter.h"
#include "tests/support/FuzzScratchFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xercesc::XMLPlatformUtils::Initialize();
    FuzzScratchFile::create("/tmp/plancalc-calibration-fuzz-XXXXXX");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!FuzzScratchFile::write(data, size))
        return 0;
    const std::string& scratch = FuzzScratchFile::path();
    try {
        const auto table = CTCalibrationReader::readCalibrationInstance(scratch);
        if (!table)
            std::abort();  // the file exists
        Grid3D<float> grid(8, 2, 1);
        const float values[] = {-20000.f, -1024.f, -1000.f, 0.f,
                                1.5f,     3000.f,  40960.f, std::nanf("")};
        for (int i = 0; i < 16; ++i)
            grid.values[i] = values[i % 8];
        CTToMassDensityConverter::convert(grid, table->massDensityTable(),
                                          {{7.9f, 8.1f, 8.0f}, {4.44f, 4.64f, 4.54f}});
        float highest = 8.0f;  // the metal windows assign up to 8
        for (const auto& row : table->massDensityTable())
            highest = std::max(highest, row.second);
        for (int i = 0; i < 16; ++i) {
            if (!(grid.values[i] >= 0.0f && grid.values[i] <= highest))
                std::abort();  // every density lies within the table's range
        }
    } catch (const std::exception&) {
    }
    return 0;
}
