// Writes the fuzzer's seed corpus: a good beam-model document, variants of it, and
// documents that are deep, wide or entity-heavy.

#include "tests/support/BbmTestFiles.h"
#include "tests/support/HostileXml.h"

#include <string>

// The target directory is the last argument; earlier ones are ignored, and without one the exit
// status is 2.
int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::string dir = argv[argc - 1];
    bbmtest::writeFile(dir + "/good.xml", bbmtest::documentOf(bbmtest::goodFields()));
    bbmtest::writeFile(dir + "/submittable.xml", bbmtest::documentOf(bbmtest::submittableFields()));
    // read looks for these three keys only when beammodelinfo is present.
    bbmtest::Fields noInfo = bbmtest::goodFields();
    noInfo.erase("beammodelinfo.ver");
    noInfo.erase("beammodelinfo.creation_step_index");
    noInfo.erase("beammodelinfo.creation_message");
    bbmtest::writeFile(dir + "/no-info.xml", bbmtest::documentOf(noInfo));
    // The one seed in encoded form; the fuzzer gives each input to the decoder and to the XML
    // parser alike.
    bbmtest::writeFile(dir + "/good.bbm",
                       bbmtest::bbmText(bbmtest::documentOf(bbmtest::goodFields())));
    const std::string good = bbmtest::documentOf(bbmtest::goodFields());
    // 256 equals MAX_DEPTH and is still parsed, while the 5000 levels below are refused before
    // parsing.
    bbmtest::writeFile(dir + "/deep-at-bound.xml", good + hostilexml::nested(256));
    bbmtest::writeFile(dir + "/deep.xml", good + hostilexml::nested(5000));
    // Many siblings lengthen the document without deepening it, so the depth limit does not apply.
    bbmtest::writeFile(dir + "/wide.xml", good + "<w>" + hostilexml::repeated(10000) + "</w>");
    // Sets references to entities the document declares itself beside a character reference and
    // predefined entities.
    bbmtest::writeFile(dir + "/entities.xml", hostilexml::entityBombDoctype("r", 9) + "<r>" +
                                                  hostilexml::entityBombReference(9) +
                                                  "&#65;&amp;&lt;</r>" + good);
    return 0;
}
