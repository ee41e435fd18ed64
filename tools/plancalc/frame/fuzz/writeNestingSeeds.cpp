// Writes the seeds of the differential nesting target into the corpus directory given: nested
// files in every form and disguise, within the bound and past it.
#include "plancalc/frame/DicomNesting.h"
#include "tests/support/FuzzSeedFiles.h"
#include "tests/support/dicom/NestedSequences.h"

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const unsigned bound = DicomNesting::MAX_DEPTH / 2;
    return writeSeedFiles(argv[1], dicomfixtures::nestingSeeds({1, 3, bound, bound + 1, 600}),
                          ".dcm")
               ? 0
               : 1;
}
