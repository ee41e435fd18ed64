// Writes the tests' CT calibration instances into a fuzz corpus directory given as the only
// argument.
#include <iostream>
#include <string>
#include <vector>

#include "plancalc/patient/tests/support/CalibrationInstances.h"
#include "tests/support/FuzzSeedFiles.h"

// Any argument count but one prints the usage and exits with 1, as does a false result from
// writeSeedFiles, so a calling script can tell that the corpus was not written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: writeCalibrationSeeds <corpus directory>\n";
        return 1;
    }
    // The seeds differ in structure: three rising rows, two rows with "Relative Electron" as
    // second argument, and rows with falling HU values.
    const std::vector<std::string> seeds = {
        calibrationInstance("\t\t<Mapping HU=\"-1000\" Density=\"0\"/>\n"
                            "\t\t<Mapping HU=\"0\" Density=\"1\"/>\n"
                            "\t\t<Mapping HU=\"2000\" Density=\"1.9\"/>\n"),
        calibrationInstance("\t\t<Mapping HU=\"-1000\" Density=\"0\"/>\n"
                            "\t\t<Mapping HU=\"3000\" Density=\"2.5\"/>\n",
                            "Relative Electron"),
        calibrationInstance("\t\t<Mapping HU=\"0\" Density=\"1\"/>\n"
                            "\t\t<Mapping HU=\"-1000\" Density=\"0\"/>\n"),
    };
    return writeSeedFiles(argv[1], seeds, ".xml") ? 0 : 1;
}
