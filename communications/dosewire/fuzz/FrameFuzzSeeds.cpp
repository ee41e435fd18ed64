// Writes one seed file per message kind and compression setting into the directory
// given as the last argument: the compression byte, the frame header, the body.
#include <fstream>
#include <string>

#include "dosewire/CalcStatusData.h"
#include "dosewire/DoseMessageFactory.h"
#include "dosewire/DoseMessageZipper.h"
#include "dosewire/private/Header.h"
#include "dosewire/tests/support/SessionTestValues.h"

// The six messages are each encoded twice, first plain and then compressed, so the run yields
// seed-0 to seed-11, where even numbers are plain and odd ones compressed. Returns 1 when no
// directory is given.
int main(int argc, char** argv) {
    if (argc < 2) {
        return 1;
    }
    using F = Tavri::TestValueFactory;
    Tavri::DoseMessageFactory factory;
    const boost::shared_ptr<Tavri::DoseMessage> messages[] = {
        factory.makeConnectedMsg(42),
        factory.makeErrorMsg("Calculation refused"),
        factory.makeMessageMsg("hello"),
        factory.makeRequestReceivedMsg(F::requestID("R1", "P", "PL", "B", "D", 1)),
        factory.makeMachineSpecificationMsg({Tavri::fixtureMachine()}),
        factory.makeCalcRequestMsg(Tavri::smallCalcRequest("R1")),
    };
    int n = 0;
    for (const auto& m : messages) {
        for (const bool compression : {false, true}) {
            // The body has to be encoded before the header is filled in, because the header
            // carries its encoded size.
            const std::string body = Tavri::DoseMessageZipper(compression).encode(*m);
            Tavri::Header header;
            header.setVersion(1);
            // The length counts the body alone; neither the header nor the leading compression
            // byte is included.
            header.setLength(static_cast<std::uint32_t>(body.size()));
            std::ofstream out(std::string(argv[argc - 1]) + "/seed-" + std::to_string(n++),
                              std::ios::binary);
            // Tells whoever reads the seed which zipper setting produced the body.
            out.put(compression ? 1 : 0);
            out.write(static_cast<const char*>(header.getVoidPointer()), Tavri::Header::SIZE);
            out.write(body.data(), static_cast<std::streamsize>(body.size()));
        }
    }
    return 0;
}
