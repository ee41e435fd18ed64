// Writes the test fixtures' scripts and documents, and documents that are
// deep, wide or entity-heavy, into a fuzz corpus directory given as the only
// argument.
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/FuzzSeedFiles.h"
#include "tests/support/HostileXml.h"
#include "tests/support/SettingsScripts.h"

// Exit status 1 covers both a wrong argument count and a failed write, so a calling script must
// read standard error to tell them apart.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: writeSettingsSeeds <corpus directory>\n";
        return 1;
    }
    // One list serves several readers: the settings fuzz target hands each input to the script,
    // dictionary and XML readers in turn, so a seed need only be meaningful to one of them. In the
    // small entity seed, b is two references to a and expands to four letters. The last seed names
    // a 1,024-character entity 2,000 times in one attribute: 2,048,000 characters from about 7 KB
    // of file, with no nesting at all.
    const std::vector<std::string> seeds = {
        fullDefaultScript(),
        caseScriptWithVersionMap(),
        settingsScript(""),
        settingsScript(twoRowHUTable("Electron") + "\t<GridSize>0.5, 10, 10</GridSize>\n"),
        settingsScript("\t<SteelDensityRange>4, 5</SteelDensityRange>\n"),
        "<Config><BeamModelMatch><Entry TreatmentMachineName=\"Linac\" NominalBeamEnergy=\"06\" "
        "BeamModelID=\"BM6\" LeafOffsetCorrection=\"0.5\"/></BeamModelMatch></Config>\n",
        "<!DOCTYPE R [<!ENTITY a \"aa\"><!ENTITY b \"&a;&a;\">]><R><K>&b;</K></R>\n",
        "<!DOCTYPE R [<!ENTITY x SYSTEM \"/etc/hostname\">]><R>&x;</R>\n",
        "<R><A><B t=\"0\">x</B><C><B t=\"1\">y</B></C></A></R>\n",
        hostilexml::nested(256, "Config"),
        hostilexml::nested(5000, "Config"),
        settingsScript("\t<ROIDensityMap>" +
                       hostilexml::repeated(2000, "<Mapping ROI=\"a\" Density=\"1\"/>") +
                       "</ROIDensityMap>\n"),
        "<Config>" + hostilexml::withAttributes(300, "Server") + "</Config>\n",
        hostilexml::entityBombDoctype("Config", 9) + "<Config><Server a=\"" +
            hostilexml::entityBombReference(9) + "\">" + hostilexml::entityBombReference(9) +
            "</Server></Config>\n",
        "<!DOCTYPE Config [<!ENTITY b \"" + std::string(1024, 'x') + "\">]><Config a=\"" +
            hostilexml::repeated(2000, "&b;") + "\"/>\n",
    };
    return writeSeedFiles(argv[1], seeds, ".xml") ? 0 : 1;
}
