#include "tests/support/dicom/NestedSequences.h"

#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/zlib.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <cstdint>

namespace dicomfixtures {

namespace {

const std::uint32_t UNDEFINED = 0xFFFFFFFFu;

class Encoder {
public:
    Encoder(bool big, bool explicitVR) : big_(big), explicit_(explicitVR) {}

    void word(std::string& out, std::uint16_t v) const {
        const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
        out += big_ ? std::string{b[1], b[0]} : std::string{b[0], b[1]};
    }
    void doubleWord(std::string& out, std::uint32_t v) const {
        if (big_) {
            word(out, static_cast<std::uint16_t>(v >> 16));
            word(out, static_cast<std::uint16_t>(v & 0xFFFF));
        } else {
            word(out, static_cast<std::uint16_t>(v & 0xFFFF));
            word(out, static_cast<std::uint16_t>(v >> 16));
        }
    }
    void tag(std::string& out, std::uint16_t group, std::uint16_t element) const {
        word(out, group);
        word(out, element);
    }
    // An element of a short-form VR (explicit) or any VR (implicit).
    void text(std::string& out, std::uint16_t group, std::uint16_t element, const char* vr,
              std::string value) const {
        if (value.size() % 2 == 1)
            value += vr[0] == 'U' && vr[1] == 'I' ? '\0' : ' ';
        tag(out, group, element);
        if (explicit_) {
            out += vr;
            word(out, static_cast<std::uint16_t>(value.size()));
        } else {
            doubleWord(out, static_cast<std::uint32_t>(value.size()));
        }
        out += value;
    }
    void sequenceHeader(std::string& out, std::uint32_t length) const {
        tag(out, 0x0008, 0x1140);
        if (explicit_) {
            out += "SQ";
            word(out, 0);
        }
        doubleWord(out, length);
    }
    void itemHeader(std::string& out, std::uint16_t element, std::uint32_t length) const {
        tag(out, 0xFFFE, element);
        doubleWord(out, length);
    }

private:
    bool big_;
    bool explicit_;
};

}  // namespace

std::string nestedSequences(unsigned sequences, const NestingForm& form) {
    using Syntax = NestingForm::Syntax;
    const Encoder e(form.syntax == Syntax::ExplicitBig, form.syntax != Syntax::ImplicitLittle);
    std::string nested;
    if (form.definedLengths) {
        for (unsigned n = 0; n < sequences; ++n) {
            std::string item;
            e.itemHeader(item, 0xE000, static_cast<std::uint32_t>(nested.size()));
            item += nested;
            std::string sequence;
            e.sequenceHeader(sequence, static_cast<std::uint32_t>(item.size()));
            nested = sequence + item;
        }
    } else {
        std::string closing;
        for (unsigned n = 0; n < sequences; ++n) {
            e.sequenceHeader(nested, UNDEFINED);
            e.itemHeader(nested, 0xE000, UNDEFINED);
            e.itemHeader(closing, 0xE00D, 0);
            e.itemHeader(closing, 0xE0DD, 0);
        }
        nested += closing;
    }
    std::string dataset;
    e.text(dataset, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.2");
    dataset += nested;
    e.text(dataset, 0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.1125.9.1");
    if (form.overlongValue != 0) {
        e.tag(dataset, 0x0042, 0x0011);  // EncapsulatedDocument
        dataset += "OB";
        e.word(dataset, 0);
        e.doubleWord(dataset, form.overlongValue);
        dataset += "%PDF";
    }
    if (!form.metaHeader)
        return dataset;
    const char* const syntaxUID = form.deflated                           ? "1.2.840.10008.1.2.1.99"
                                  : form.syntax == Syntax::ImplicitLittle ? "1.2.840.10008.1.2"
                                  : form.syntax == Syntax::ExplicitBig    ? "1.2.840.10008.1.2.2"
                                                                          : "1.2.840.10008.1.2.1";
    if (form.deflated) {
        boost::iostreams::zlib_params raw;
        raw.noheader = true;
        std::string deflated;
        boost::iostreams::filtering_ostream out;
        out.push(boost::iostreams::zlib_compressor(raw));
        out.push(boost::iostreams::back_inserter(deflated));
        out << dataset;
        out.reset();
        dataset = deflated;
    }
    const Encoder meta(false, true);
    std::string group;
    meta.text(group, 0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.2");
    meta.text(group, 0x0002, 0x0003, "UI", "1.2.826.0.1.3680043.2.1125.9.2");
    if (form.foreignMetaElement)
        meta.text(group, 0xFFFF, 0xB3FF, "UI", "1.2.3");
    meta.text(group, 0x0002, 0x0010, "UI", syntaxUID);
    std::string length;
    meta.tag(length, 0x0002, 0x0000);
    length += "UL";
    meta.word(length, 4);
    meta.doubleWord(length, static_cast<std::uint32_t>(group.size()));
    return std::string(128, '\0') + "DICM" + length + group + dataset;
}

std::vector<std::string> nestingSeeds(const std::vector<unsigned>& sequences) {
    using Syntax = NestingForm::Syntax;
    std::vector<std::string> seeds;
    for (const unsigned n : sequences)
        for (const Syntax syntax :
             {Syntax::ImplicitLittle, Syntax::ExplicitLittle, Syntax::ExplicitBig})
            for (const bool defined : {true, false})
                for (const bool meta : {true, false}) {
                    NestingForm form;
                    form.syntax = syntax;
                    form.definedLengths = defined;
                    form.metaHeader = meta;
                    seeds.push_back(nestedSequences(n, form));
                }
    for (const unsigned n : sequences)
        for (const bool defined : {true, false}) {
            NestingForm form;
            form.definedLengths = defined;
            form.deflated = true;
            seeds.push_back(nestedSequences(n, form));
        }
    // Deflated with a last value that claims far more than the dataset holds.
    NestingForm overlong;
    overlong.deflated = true;
    overlong.overlongValue = 0x8CC00000u;
    seeds.push_back(nestedSequences(1, overlong));
    return seeds;
}

}  // namespace dicomfixtures
