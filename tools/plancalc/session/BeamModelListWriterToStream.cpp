/*
 * Formats a machine container and a server version text as the beam model list XML. write drives
 * the rest: it puts the declaration, the root element with the version attributes, the model count
 * and one block per machine into a new stream, then closes the root. The version text is first
 * split into up to four parts by position and punctuation, with npos passed along as the mark of a
 * missing part.
 */
#include "plancalc/session/BeamModelListWriterToStream.h"

#include "plancalc/frame/escapeXML.h"
#include "plancalc/frame/toCharArray.h"
#include "plancalc/session/private/ElementLine.h"

namespace {

const char* const INVALID_FILE = "BeamModelListWriter: request to write into invalid file.\n";

// Steps over a comma and the character after it: in "a, b" the comma at 1 gives 3. npos is tested
// first because npos + 2 would wrap round to 1. A result equal to the size is allowed, as substr
// then gives an empty string.
std::string::size_type after(const std::string& text, std::string::size_type comma) {
    if (comma == std::string::npos || comma + 2 > text.size())
        return std::string::npos;
    return comma + 2;
}

// The text from `start` up to the next comma (or the end); empty when there is no start.
std::string upToComma(const std::string& text, std::string::size_type start) {
    if (start == std::string::npos)
        return std::string();
    const std::string::size_type comma = text.find(',', start);
    return text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
}

// The test is needed because substr throws when it is given npos as start.
std::string fromPosition(const std::string& text, std::string::size_type start) {
    return start == std::string::npos ? std::string() : text.substr(start);
}

}  // namespace

BeamModelListWriterToStream::VersionParts BeamModelListWriterToStream::splitServerVersion(
    const std::string& text) {
    VersionParts parts;
    const std::string::size_type space = text.find(' ');
    if (space == std::string::npos) {
        parts.libraryVersion = text;
        return parts;
    }
    std::string::size_type dots = 0;
    for (std::string::size_type i = 0; i < space; ++i)
        dots += text[i] == '.' ? 1 : 0;
    // Only dots before the first space count, and exactly three are needed: "7.1 beta" has one and
    // is taken as a library version.
    if (dots != 3) {
        parts.libraryVersion = text;
        return parts;
    }
    const std::string::size_type nextSpace = text.find(' ', space + 1);
    const bool libraryKind =
        nextSpace != std::string::npos &&
        text.substr(space + 1, nextSpace - space - 1).find('.') != std::string::npos;
    const std::string::size_type comma1 = text.find(',');
    parts.dosvaraVersion = upToComma(text, 0);
    if (libraryKind) {
        parts.libraryVersion = fromPosition(text, after(text, comma1));
        return parts;
    }
    std::string::size_type udiStart;
    // A second word starting with "UDI:" means there is no build type, so the UDI is read from
    // after the first comma instead of the second.
    if (text.compare(space + 1, 4, "UDI:") != 0) {
        const std::string::size_type buildStart = after(text, comma1);
        parts.buildType = upToComma(text, buildStart);
        udiStart = buildStart == std::string::npos ? std::string::npos
                                                   : after(text, text.find(',', buildStart));
    } else {
        udiStart = after(text, comma1);
    }
    parts.udi = upToComma(text, udiStart);
    const std::string::size_type libraryStart =
        udiStart == std::string::npos ? std::string::npos : after(text, text.find(',', udiStart));
    // Takes all the remaining text, so later commas stay in the library version.
    parts.libraryVersion = fromPosition(text, libraryStart);
    return parts;
}

// Opens the root element, which write closes. Parts that were not found still appear, as empty
// attributes.
void BeamModelListWriterToStream::writeServerVersion(std::ostream& stream,
                                                     const std::string& text) {
    if (!stream.good())
        throw Error(INVALID_FILE);
    const VersionParts parts = splitServerVersion(text);
    stream << "<DosvaraBeamModelList"
           << " DosvaraVersion=\"" << escapeXML(parts.dosvaraVersion) << "\""
           << " BuildType=\"" << escapeXML(parts.buildType) << "\""
           << " UDI=\"" << escapeXML(parts.udi) << "\""
           << " LibraryVersion=\"" << escapeXML(parts.libraryVersion) << "\">\n";
}

void BeamModelListWriterToStream::writeTag(std::ostream& stream, const std::string& tag,
                                           const std::string& value, unsigned tabs) {
    writeElementLine<Error>(stream, "BeamModelListWriter", tag, value, tabs);
}

// Writes one block with its children a tab deeper than `tabs`. The stream is checked first because
// output to a failed stream is silently dropped.
void BeamModelListWriterToStream::writeBeamModel(std::ostream& stream,
                                                 const Tavri::MachineSpecification& machine,
                                                 unsigned tabs) {
    if (!stream.good())
        throw Error(INVALID_FILE);
    const std::string indent(tabs, '\t');
    stream << indent << "<BeamModel>\n";
    writeTag(stream, "ID", toStdString(machine.beamModelID()), tabs + 1);
    writeTag(stream, "ReceiptNumber", std::to_string(machine.receiptNmbr()), tabs + 1);
    writeTag(stream, "Energy", toStdString(machine.energy()), tabs + 1);
    writeTag(stream, "SourceFileName", toStdString(machine.name()), tabs + 1);
    writeTag(stream, "CommissioningDate", toStdString(machine.commissioningDate()), tabs + 1);
    stream << indent << "</BeamModel>\n";
}

// The document is local until it is returned, so an error on the way leaves the caller no partial
// list. With no machines, the root holds only a BeamModelNumber of 0.
std::shared_ptr<std::stringstream> BeamModelListWriterToStream::write(
    const Tavri::MachineSpecificationContainer& machines, const std::string& serverVersion) {
    auto document = std::make_shared<std::stringstream>();
    *document << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    writeServerVersion(*document, serverVersion);
    writeTag(*document, "BeamModelNumber", std::to_string(machines.count()), 1);
    for (std::size_t i = 0; i < machines.count(); ++i)
        writeBeamModel(*document, machines.machine(i), 1);
    *document << "</DosvaraBeamModelList>\n";
    return document;
}
