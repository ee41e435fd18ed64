// Writes the tests' CyberKnife exports, each plan file joined with its report, into a fuzz
// corpus directory given as the only argument.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "plancalc/translation/cyberknife/fuzz/ExportSplit.h"
#include "plancalc/translation/cyberknife/tests/CKExportFixture.h"

// Varies the fixture plan by collimator, frame names and collimator type, then turns each variant
// into text that splitExport can take apart again. One more seed puts a document type declaration
// before the plan. Files are numbered in seed order and replace any of the same name; a wrong
// argument count or a failed write returns 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: writeCKExportSeeds <corpus directory>\n";
        return 1;
    }
    using namespace ckfixtures;
    std::vector<Export> exports = {circularExport(false), circularExport(true), incise2Export(true),
                                   incise2Export(false)};
    Export iec = circularExport();
    iec.originFrame = "IEC patient frame";
    iec.referenceFrame = "IEC patient frame";
    exports.push_back(iec);
    Export iris = circularExport();
    iris.collimatorType = 1;
    exports.push_back(iris);

    std::vector<std::string> seeds;
    for (const Export& e : exports)
        seeds.push_back(ckfuzz::joinExport(planXml(e), reportXml(e)));
    std::string entity = planXml(exports[0]);
    // The 6 is the length of "<PLAN>", which the new text puts back after the declaration. Without
    // that tag, find gives npos and replace throws std::out_of_range.
    entity.replace(entity.find("<PLAN>"), 6,
                   "<!DOCTYPE PLAN [<!ENTITY x SYSTEM \"/etc/hostname\">]>\n<PLAN>");
    seeds.push_back(ckfuzz::joinExport(entity, reportXml(exports[0])));
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(std::string(argv[1]) + "/ck-export-" + std::to_string(i) + ".txt",
                          std::ios::binary);
        out << seeds[i];
        // Also catches a failed open, such as a missing directory, which the stream does not
        // create.
        if (!out)
            return 1;
    }
    return 0;
}
