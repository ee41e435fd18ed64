/*
 * Fetches the server's calculation queue through runListSession and formats it as an XML document
 * in memory. createList() runs the session and writes the header, the queue length and one block
 * per entry; writeToFile() is a separate step that puts the finished document on disk. Line
 * formatting and file output are delegated to shared templates, which get this class's Error type
 * and name.
 */
#include "plancalc/session/QueueWriter.h"

#include "dosewire/CalcQueueContainer.h"
#include "plancalc/frame/escapeXML.h"
#include "plancalc/session/private/ElementLine.h"
#include "plancalc/session/private/ListFile.h"
#include "plancalc/session/private/ListSession.h"

namespace {

const char* const INVALID_FILE = "QueueWriter: request to write into invalid file.\n";

}  // namespace

std::shared_ptr<std::stringstream> QueueWriter::createList(const std::string& server,
                                                           const std::string& identifier,
                                                           bool compression) {
    // For callers that don't need the outcome: the flag is dropped here, and a failed session can
    // then be noticed only by its document.
    bool failed = false;
    return createList(server, identifier, compression, failed);
}

std::shared_ptr<std::stringstream> QueueWriter::createList(const std::string& server,
                                                           const std::string& identifier,
                                                           bool compression, bool& failed) {
    using Queue = Tavri::CalcQueueContainer;
    auto document = std::make_shared<std::stringstream>();
    std::string serverVersion;
    // The first callback subscribes to the queue signal, the second sends the query that the
    // signal answers.
    std::shared_ptr<Queue> queue = runListSession<Error, Queue>(
        "QueueWriter", server, identifier, compression,
        [](Tavri::DoseCalcSessionHandle& handle, std::function<void(const Queue&)> f) {
            handle.connectToQueueInfoSignal(f);
        },
        [](Tavri::DoseCalcSessionHandle& handle) { handle.getCalculationQueue(); }, serverVersion,
        failed);
    // Without a queue the document stays entirely empty, without even the XML declaration. An
    // empty queue differs: it gives a full document with the length 0.
    if (!queue)
        return document;

    *document << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    *document << "<DosvaraQueue>\n";
    // If the version text is still empty, the element is left out.
    writeTag(*document, "ServerVersion", serverVersion, 1);
    // The length is converted to text first, so 0 becomes "0" and the line is written, although
    // empty values are skipped.
    writeTag(*document, "QueueLengthNumber", std::to_string(queue->count()), 1);
    for (std::size_t i = 0; i < queue->count(); ++i)
        writeQueueItem(*document, queue->queueData(i), 1);
    *document << "</DosvaraQueue>\n";
    return document;
}

void QueueWriter::writeTag(std::ostream& stream, const std::string& tag, const std::string& value,
                           unsigned tabs) {
    writeElementLine<Error>(stream, "QueueWriter", tag, value, tabs);
}

void QueueWriter::writeQueueItem(std::ostream& stream, const Tavri::CalcQueueData& entry,
                                 unsigned tabs) {
    // Checked before the opening tag, so a stream that is already bad gets no part of the item.
    if (!stream.good())
        throw Error(INVALID_FILE);
    const std::string indent(tabs, '\t');
    stream << indent << "<QueueItem>\n";
    // The fields sit one level deeper than the item: with tabs = 1 the QueueItem tags get one tab
    // and the fields two. Fields with an empty value are missing from the item.
    writeTag(stream, "ClientName", toStdString(entry.clientName()), tabs + 1);
    writeTag(stream, "ClientIPAddress", toStdString(entry.IPAddress()), tabs + 1);
    writeTag(stream, "RequestDate", toStdString(entry.date()), tabs + 1);
    writeTag(stream, "PatientModelID", toStdString(entry.patientModelID()), tabs + 1);
    writeTag(stream, "PlanID", toStdString(entry.planID()), tabs + 1);
    writeTag(stream, "BeamModelID", toStdString(entry.beamModelID()), tabs + 1);
    stream << indent << "</QueueItem>\n";
}

void QueueWriter::writeToFile(const std::shared_ptr<std::stringstream>& document,
                              const std::string& path) {
    writeListFile<Error>(document, path, "QueueWriter", "Queue");
}
