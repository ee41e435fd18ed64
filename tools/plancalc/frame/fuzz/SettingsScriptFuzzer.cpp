// Feeds arbitrary bytes as a settings script, a dictionary file and an XML
// document to the readers: every input must end in a result or one of the
// readers' errors.
#include <unistd.h>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "plancalc/frame/ConfigurationReader.h"
#include "plancalc/frame/DictionaryReader.h"
#include "plancalc/frame/SessionArgumentsReader.h"
#include "plancalc/frame/SessionArgumentsWriter.h"
#include "plancalc/frame/XMLParser.h"

namespace {

std::string scratch;

void removeScratch() {
    std::remove(scratch.c_str());
    std::remove((scratch + ".out").c_str());
}

// Visits the document depth first through the cursor, each element once; reading
// past the document node ends the walk with the reader's error. Texts are read
// once for the whole document and once per leaf, so that the walk costs the
// document's size, not its square: a slow input then means a slow reader.
void walk(XMLParser& parser) {
    const std::string root = parser.getRootName();
    if (parser.countChildren(root, 0, "Mapping") > 0) {
        parser.getChildAttribute(root, 0, "Mapping", 0, "ROI");
        parser.getChildText(root, 0, "Mapping", 0);
    }
    if (!parser.selectTag(root))
        return;
    parser.getValue();
    bool descend = true;
    for (int budget = 10000; budget > 0; --budget) {
        parser.getName();
        parser.getAttribute("HU");
        if (descend && parser.moveToChild(""))
            continue;
        if (descend)
            parser.getValue();
        descend = parser.moveToNextSibling();
    }
}

}  // namespace

// One initialisation held for the whole run, so that each reader's own
// initialise and terminate pair stays cheap.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xercesc::XMLPlatformUtils::Initialize();
    char name[] = "/tmp/plancalc-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        std::abort();
    close(fd);
    scratch = name;
    std::atexit(removeScratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratch;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    std::unique_ptr<SessionArguments> arguments;
    try {
        SessionArgumentsReader::readScript(path, arguments, 0);
        SessionArgumentsReader::readScript(path, arguments, 2);
        if (arguments->isValid())
            SessionArgumentsWriter::write(path + ".out", *arguments);
    } catch (const std::exception&) {
    }
    try {
        DictionaryReader::readBeamModelMatch(path);
    } catch (const std::exception&) {
    }
    try {
        XMLParser parser(path);
        walk(parser);
    } catch (const std::exception&) {
    }
    return 0;
}
