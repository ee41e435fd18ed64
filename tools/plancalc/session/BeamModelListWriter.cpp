/*
 * Fetches the machine descriptions from a server in one session and turns them into the beam model
 * list document. runListSession delivers the machines and the connect text, the server version is
 * cut out of that text, and BeamModelListWriterToStream formats both. Writing the finished
 * document to a file is a separate step left to the caller.
 */
#include "plancalc/session/BeamModelListWriter.h"

#include "dosewire/MachineSpecificationContainer.h"
#include "plancalc/session/BeamModelListWriterToStream.h"
#include "plancalc/session/private/ListFile.h"
#include "plancalc/session/private/ListSession.h"

// Drops the failure flag, so a caller sees a failed session only by the empty document.
std::shared_ptr<std::stringstream> BeamModelListWriter::createList(const std::string& server,
                                                                   const std::string& identifier,
                                                                   bool compression) {
    bool failed = false;
    return createList(server, identifier, compression, failed);
}

std::shared_ptr<std::stringstream> BeamModelListWriter::createList(const std::string& server,
                                                                   const std::string& identifier,
                                                                   bool compression, bool& failed) {
    using Machines = Tavri::MachineSpecificationContainer;
    std::string connectText;
    // The first lambda registers the receiver of the machine list and the second sends the
    // request; the list arrives through the signal, not as a return value.
    std::shared_ptr<Machines> machines = runListSession<Error, Machines>(
        "BeamModelListWriter", server, identifier, compression,
        [](Tavri::DoseCalcSessionHandle& handle, std::function<void(const Machines&)> f) {
            handle.connectToMachineInfoSignal(f);
        },
        [](Tavri::DoseCalcSessionHandle& handle) { handle.getMachineDescriptions(); }, connectText,
        failed);
    // Gives an empty stream rather than null, so the result can be dereferenced after a failure
    // too.
    if (!machines)
        return std::make_shared<std::stringstream>();

    // The version is what follows "Version: [" up to the next "]".
    std::string version;
    const std::string marker = "Version: [";
    const std::string::size_type start = connectText.find(marker);
    // In "Version: [7.1]" the marker takes 10 characters and "]" is at 13, so three characters,
    // "7.1", are taken. Without a "]" the rest of the text is used, and without the marker the
    // version stays empty.
    if (start != std::string::npos) {
        const std::string::size_type from = start + marker.size();
        const std::string::size_type end = connectText.find(']', from);
        version =
            connectText.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    try {
        return BeamModelListWriterToStream::write(*machines, version);
    } catch (const BeamModelListWriterToStream::Error& e) {
        // Rethrown as this class's own Error with the same text, so callers need to catch only one
        // type.
        throw Error(e.what());
    }
}

void BeamModelListWriter::writeToFile(const std::shared_ptr<std::stringstream>& document,
                                      const std::string& path) {
    writeListFile<Error>(document, path, "BeamModelListWriter", "BeamModelList");
}
