// Writes the phantom patient's data directory (CT series, structure set, IMRT plan) for the
// demo: writePhantomCase DIRECTORY [HFS|HFP|FFS|FFP].
#include <exception>
#include <iostream>
#include <string>

#include "tests/support/dicom/PhantomCase.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: writePhantomCase DIRECTORY [HFS|HFP|FFS|FFP]\n";
        return 2;
    }
    try {
        dicomfixtures::PhantomCase phantomCase;
        if (argc == 3)
            phantomCase.position = argv[2];
        phantomCase.write(argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "writePhantomCase: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
