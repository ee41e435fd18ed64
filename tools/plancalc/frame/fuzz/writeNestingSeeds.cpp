// Writes the seeds of the differential nesting target into the corpus directory given: nested
// files in every form and disguise, within the bound and past it, and a meta group whose
// value claims more than the file holds (a stream that let the library allocate what an
// element claims would pass the rest).
#include <string>
#include <vector>

#include "plancalc/frame/DicomNesting.h"
#include "tests/support/FuzzSeedFiles.h"
#include "tests/support/dicom/NestedSequences.h"

namespace {

std::string metaValueLongerThanTheFile() {
    std::string file(128, '\0');
    file += "DICM";
    // (0002,0001) OB, reserved bytes, a length of 0xF0000000 and four bytes of value.
    file += std::string("\x02\x00\x01\x00OB\x00\x00\x00\x00\x00\xF0", 12);
    file += std::string(4, '\0');
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const unsigned bound = DicomNesting::MAX_DEPTH / 2;
    std::vector<std::string> seeds = dicomfixtures::nestingSeeds({1, 3, bound, bound + 1, 600});
    seeds.push_back(metaValueLongerThanTheFile());
    return writeSeedFiles(argv[1], seeds, ".dcm") ? 0 : 1;
}
