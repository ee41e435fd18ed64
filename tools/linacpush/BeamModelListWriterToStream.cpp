/*
 * Turns a container of machine specifications into an indented XML text held in a string stream.
 * write emits the header and the number of models, then hands each machine to writeBeamModel,
 * which in turn uses writeTag for the individual values. Depth counts tabs and grows by one per
 * nesting level. The two helpers throw Error when the stream they are given is no longer good.
 */
#include "linacpush/BeamModelListWriterToStream.h"

#include "dosewire/ArrayText.h"

#include "dosewire/MachineSpecification.h"
#include "dosewire/MachineSpecificationContainer.h"

#include <boost/make_shared.hpp>

#include <cstdint>

namespace {

const char ROOT[] = "DosvaraBeamModelList";
const char INVALID_STREAM[] = "BeamModelListWriter: request to write into invalid file.\n";

void indent(std::ostream& stream, unsigned depth) {
    for (unsigned i = 0; i < depth; ++i) {
        stream << '\t';
    }
}

}  // namespace

boost::shared_ptr<std::stringstream> BeamModelListWriterToStream::write(
    boost::shared_ptr<Tavri::MachineSpecificationContainer> machines) {
    const boost::shared_ptr<std::stringstream> stream = boost::make_shared<std::stringstream>();
    *stream << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" << ROOT << ">\n";
    // Read once, so that the number announced in the tag and the number of blocks written by the
    // loop agree.
    const std::uint64_t count = machines->count();
    writeTag(*stream, "BeamModelNumber", std::to_string(count), 1);
    for (std::uint64_t i = 0; i < count; ++i) {
        writeBeamModel(*stream, machines->machine(i), 1);
    }
    *stream << "</" << ROOT << ">\n";
    return stream;
}

void BeamModelListWriterToStream::writeTag(std::ostream& stream, const std::string& name,
                                           const std::string& value, unsigned depth) {
    if (!stream.good()) {
        throw Error(INVALID_STREAM);
    }
    // Tested before the value, so an empty name throws even when there would be nothing to write.
    if (name.empty()) {
        throw Error("BeamModelListWriter: request to write empty tag.\n");
    }
    if (value.empty()) {
        return;
    }
    indent(stream, depth);
    stream << '<' << name << '>' << value << "</" << name << ">\n";
}

void BeamModelListWriterToStream::writeBeamModel(std::ostream& stream,
                                                 const Tavri::MachineSpecification& machine,
                                                 unsigned depth) {
    // Needed in addition to the test in writeTag, because the opening line is written before the
    // first tag.
    if (!stream.good()) {
        throw Error(INVALID_STREAM);
    }
    indent(stream, depth);
    stream << "<BeamModel>\n";
    writeTag(stream, "ID", Tavri::toStdString(machine.beamModelID()), depth + 1);
    writeTag(stream, "ReceiptNumber",
             std::to_string(static_cast<std::uint32_t>(machine.receiptNmbr())), depth + 1);
    writeTag(stream, "Energy", Tavri::toStdString(machine.energy()), depth + 1);
    writeTag(stream, "SourceFileName", Tavri::toStdString(machine.name()), depth + 1);
    writeTag(stream, "CommissioningDate", Tavri::toStdString(machine.commissioningDate()),
             depth + 1);
    indent(stream, depth);
    stream << "</BeamModel>\n";
}
