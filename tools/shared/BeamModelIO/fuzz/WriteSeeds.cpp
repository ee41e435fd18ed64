// Writes the fuzzer's seed corpus: a good beam-model document and variants of it.

#include "tests/support/BbmTestFiles.h"

#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::string dir = argv[argc - 1];
    bbmtest::writeFile(dir + "/good.xml", bbmtest::documentOf(bbmtest::goodFields()));
    bbmtest::writeFile(dir + "/submittable.xml", bbmtest::documentOf(bbmtest::submittableFields()));
    bbmtest::Fields noInfo = bbmtest::goodFields();
    noInfo.erase("beammodelinfo.ver");
    noInfo.erase("beammodelinfo.creation_step_index");
    noInfo.erase("beammodelinfo.creation_message");
    bbmtest::writeFile(dir + "/no-info.xml", bbmtest::documentOf(noInfo));
    bbmtest::writeFile(dir + "/good.bbm",
                       bbmtest::bbmText(bbmtest::documentOf(bbmtest::goodFields())));
    return 0;
}
