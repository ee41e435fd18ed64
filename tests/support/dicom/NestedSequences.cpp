/*
 * Composes DICOM byte streams by hand, with sequences nested to a chosen depth, including forms
 * that break the encoding rules. Encoder appends primitive pieces to a string, chain and
 * closedItem build the nesting from them, and metaHeader puts the file header in front.
 * nestedSequences produces the regular forms, and disguisedNesting those where the header or an
 * element hides what follows. nestingSeeds collects both kinds for a list of depths. Lengths are
 * computed from finished content, so inner parts are built before the headers that measure them.
 */
#include "tests/support/dicom/NestedSequences.h"

#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/zlib.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <cstdint>

namespace dicomfixtures {

namespace {

// As a length, this means that the content runs on to a delimitation item, which therefore has to
// be written as well.
const std::uint32_t UNDEFINED = 0xFFFFFFFFu;

// Holds just the byte order and whether VRs are written. The methods append to `out` and keep no
// position, so the order of calls is the order of bytes.
class Encoder {
public:
    Encoder(bool big, bool explicitVR) : big_(big), explicit_(explicitVR) {}

    // 0x1140 is appended as 40 11 in little endian and as 11 40 in big endian.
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
    // A tag is two separate 16-bit words, not one 32-bit number: (0008,1140) in little endian is
    // 08 00 40 11, where doubleWord(0x00081140) would give 40 11 08 00.
    void tag(std::string& out, std::uint16_t group, std::uint16_t element) const {
        word(out, group);
        word(out, element);
    }
    // An element of a short-form VR (explicit) or any VR (implicit).
    void text(std::string& out, std::uint16_t group, std::uint16_t element, const char* vr,
              std::string value) const {
        // Values need an even length, and the padding counts in the length written below. UIDs are
        // padded with a null, other text with a blank: the 17 characters of "1.2.840.10008.1.2"
        // are written as 18 bytes.
        if (value.size() % 2 == 1)
            value += vr[0] == 'U' && vr[1] == 'I' ? '\0' : ' ';
        tag(out, group, element);
        if (explicit_) {
            out += vr;
            // The short form has a 16-bit length, so an explicit value must stay below 65536
            // bytes.
            word(out, static_cast<std::uint16_t>(value.size()));
        } else {
            doubleWord(out, static_cast<std::uint32_t>(value.size()));
        }
        out += value;
    }
    // With explicit VR the header takes 12 bytes (tag, "SQ", two reserved bytes, 32-bit length),
    // with implicit VR 8.
    void sequenceHeader(std::string& out, std::uint32_t length) const {
        tag(out, 0x0008, 0x1140);
        if (explicit_) {
            out += "SQ";
            word(out, 0);
        }
        doubleWord(out, length);
    }
    // Items and delimiters carry no VR even in explicit syntaxes, so this header is 8 bytes in
    // both.
    void itemHeader(std::string& out, std::uint16_t element, std::uint32_t length) const {
        tag(out, 0xFFFE, element);
        doubleWord(out, length);
    }

private:
    bool big_;
    bool explicit_;
};

// `sequences` nested sequences of one item each.
std::string chain(const Encoder& e, unsigned sequences, bool defined) {
    std::string nested;
    if (defined) {
        // Works from the innermost sequence outwards, because a header needs the size of what it
        // encloses. Two implicit sequences: the inner one takes 8 + 8 = 16 bytes, so the outer
        // item has length 16, the outer sequence 24, and the whole is 32 bytes. The innermost item
        // is empty, and 0 sequences give an empty string.
        for (unsigned n = 0; n < sequences; ++n) {
            std::string item;
            e.itemHeader(item, 0xE000, static_cast<std::uint32_t>(nested.size()));
            item += nested;
            std::string sequence;
            e.sequenceHeader(sequence, static_cast<std::uint32_t>(item.size()));
            nested = sequence + item;
        }
        return nested;
    }
    // Without lengths the headers can be written from the outside in. The closing pair, item end
    // before sequence end, is the same at each level, so the pairs can be gathered separately and
    // appended together.
    std::string closing;
    for (unsigned n = 0; n < sequences; ++n) {
        e.sequenceHeader(nested, UNDEFINED);
        e.itemHeader(nested, 0xE000, UNDEFINED);
        e.itemHeader(closing, 0xE00D, 0);
        e.itemHeader(closing, 0xE0DD, 0);
    }
    return nested + closing;
}

// An item of undefined length holding `sequences` nested sequences, closed, and the end of the
// sequence of undefined length it is in.
std::string closedItem(const Encoder& e, unsigned sequences) {
    // The caller writes the header of the enclosing sequence with undefined length. Its closing
    // delimiter is already included here and must not be added again.
    std::string item;
    e.itemHeader(item, 0xE000, UNDEFINED);
    item += chain(e, sequences, false);
    e.itemHeader(item, 0xE00D, 0);
    e.itemHeader(item, 0xE0DD, 0);
    return item;
}

// DICOM's deflated syntax uses a bare deflate stream, so the zlib header and checksum are left
// out.
std::string deflate(const std::string& dataset) {
    boost::iostreams::zlib_params raw;
    raw.noheader = true;
    std::string deflated;
    boost::iostreams::filtering_ostream out;
    out.push(boost::iostreams::zlib_compressor(raw));
    out.push(boost::iostreams::back_inserter(deflated));
    out << dataset;
    // Closes the chain, which makes the compressor write its remaining data and the end of the
    // stream. Returning without it would lose the tail.
    out.reset();
    return deflated;
}

// The preamble, the marker and a meta group whose syntax element holds `syntax` as it stands.
std::string metaHeader(const std::string& syntax, bool foreignElement = false, int lengthError = 0,
                       const char* syntaxVR = "UI") {
    // The meta group is explicit little endian whatever the syntax of the dataset behind it.
    const Encoder meta(false, true);
    std::string group;
    meta.text(group, 0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.2");
    meta.text(group, 0x0002, 0x0003, "UI", "1.2.826.0.1.3680043.2.1125.9.2");
    // Placed before the syntax element and counted in the group length, so a reader that stops at
    // the first group other than 0002 misses the syntax.
    if (foreignElement)
        meta.text(group, 0xFFFF, 0xB3FF, "UI", "1.2.3");
    meta.text(group, 0x0002, 0x0010, syntaxVR, syntax);
    // Built last because its value is the size of the finished group, not counting this element
    // itself. With lengthError -4, a group of 100 bytes claims 96.
    std::string length;
    meta.tag(length, 0x0002, 0x0000);
    length += "UL";
    meta.word(length, 4);
    meta.doubleWord(length,
                    static_cast<std::uint32_t>(static_cast<int>(group.size()) + lengthError));
    return std::string(128, '\0') + "DICM" + length + group;
}

// The nesting is written between the SOP class and the series UID, so a reader has to get past it
// to reach the latter.
const char* const SOP_CLASS = "1.2.840.10008.5.1.4.1.1.2";
const char* const SERIES = "1.2.826.0.1.3680043.2.1125.9.1";

}  // namespace

std::string nestedSequences(unsigned sequences, const NestingForm& form) {
    using Syntax = NestingForm::Syntax;
    // ImplicitLittle is the one syntax without VRs, and ExplicitBig the one with swapped bytes.
    const Encoder e(form.syntax == Syntax::ExplicitBig, form.syntax != Syntax::ImplicitLittle);
    const std::string nested = chain(e, sequences, form.definedLengths);
    std::string dataset;
    e.text(dataset, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.2");
    dataset += nested;
    e.text(dataset, 0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.1125.9.1");
    // The element claims overlongValue bytes, yet four follow. Zero leaves the element out.
    if (form.overlongValue != 0) {
        e.tag(dataset, 0x0042, 0x0011);  // EncapsulatedDocument
        dataset += "OB";
        e.word(dataset, 0);
        e.doubleWord(dataset, form.overlongValue);
        dataset += "%PDF";
    }
    // A bare dataset has nothing to announce its syntax, so `deflated` has no effect on this path.
    if (!form.metaHeader)
        return dataset;
    // `deflated` takes precedence over form.syntax when the syntax is named. The compression below
    // covers the dataset alone, as the meta header must stay readable.
    const char* const syntaxUID = form.deflated                           ? "1.2.840.10008.1.2.1.99"
                                  : form.syntax == Syntax::ImplicitLittle ? "1.2.840.10008.1.2"
                                  : form.syntax == Syntax::ExplicitBig    ? "1.2.840.10008.1.2.2"
                                                                          : "1.2.840.10008.1.2.1";
    if (form.deflated)
        dataset = deflate(dataset);
    return metaHeader(syntaxUID, form.foreignMetaElement, form.metaLengthError) + dataset;
}

// A "Bare" entry repeats a disguise without the meta header. The five disguises that lie in the
// header's syntax element have no such entry, because disguisedNesting writes the header for them
// without looking at `marked`.
std::vector<DisguiseCase> disguises() {
    return {
        {"SyntaxByName", Disguise::SyntaxByName, true},
        {"DeflatedByName", Disguise::DeflatedByName, true},
        {"SyntaxWithLeadingBlank", Disguise::SyntaxWithLeadingBlank, true},
        {"UnknownSyntax", Disguise::UnknownSyntax, true},
        {"SyntaxOfAnotherVR", Disguise::SyntaxOfAnotherVR, true},
        {"UnknownVR", Disguise::UnknownVR, true},
        {"BareUnknownVR", Disguise::UnknownVR, false},
        {"LowerCaseVR", Disguise::LowerCaseVR, true},
        {"BareLowerCaseVR", Disguise::LowerCaseVR, false},
        {"UnknownVRUndefinedLength", Disguise::UnknownVRUndefinedLength, true},
        {"BareUnknownVRUndefinedLength", Disguise::UnknownVRUndefinedLength, false},
        {"UNUndefinedLength", Disguise::UNUndefinedLength, true},
        {"BareUNUndefinedLength", Disguise::UNUndefinedLength, false},
        {"PrivateSequence", Disguise::PrivateSequence, true},
        {"BarePrivateSequence", Disguise::PrivateSequence, false},
        {"UndefinedLengthValue", Disguise::UndefinedLengthValue, true},
        {"BareUndefinedLengthValue", Disguise::UndefinedLengthValue, false},
        {"SecondItem", Disguise::SecondItem, true},
        {"BareSecondItem", Disguise::SecondItem, false},
        {"BytesAfterFirstGroup", Disguise::BytesAfterFirstGroup, true},
        {"BareBytesAfterFirstGroup", Disguise::BytesAfterFirstGroup, false},
    };
}

std::string disguisedNesting(unsigned sequences, const DisguiseCase& c) {
    const Encoder explicitVR(false, true);
    const Encoder implicitVR(false, false);
    // Some disguises supply one level themselves and nest `inner` more, so the total remains
    // `sequences`. This requires at least 1, since 0 would wrap round to a huge unsigned count.
    const unsigned inner = sequences - 1;
    std::string syntax = "1.2.840.10008.1.2.1";
    std::string dataset;
    switch (c.disguise) {
        case Disguise::SyntaxByName:
        case Disguise::SyntaxWithLeadingBlank:
        case Disguise::UnknownSyntax:
            syntax = c.disguise == Disguise::SyntaxByName             ? "Little Endian Implicit"
                     : c.disguise == Disguise::SyntaxWithLeadingBlank ? " 1.2.840.10008.1.2"
                                                                      : "1.2.3.4.5.6";
            // The dataset is implicit little endian in these three cases, but the syntax element
            // does not hold the exact UID for it.
            implicitVR.text(dataset, 0x0008, 0x0016, "UI", SOP_CLASS);
            dataset += chain(implicitVR, sequences, true);
            implicitVR.text(dataset, 0x0020, 0x000E, "UI", SERIES);
            return metaHeader(syntax) + dataset;
        case Disguise::SyntaxOfAnotherVR:
            // The library takes a syntax element of another VR than UI for none and detects.
            implicitVR.text(dataset, 0x0008, 0x0016, "UI", SOP_CLASS);
            dataset += chain(implicitVR, sequences, true);
            implicitVR.text(dataset, 0x0020, 0x000E, "UI", SERIES);
            // The value names the deflated syntax while the dataset is neither deflated nor
            // explicit, so a reader that believes it would try to inflate plain bytes.
            return metaHeader("1.2.840.10008.1.2.1.99", false, 0, "LO") + dataset;
        case Disguise::DeflatedByName:
            explicitVR.text(dataset, 0x0008, 0x0016, "UI", SOP_CLASS);
            dataset += chain(explicitVR, sequences, true);
            explicitVR.text(dataset, 0x0020, 0x000E, "UI", SERIES);
            // Here the dataset really is deflated, but the header gives the name of the syntax in
            // place of its UID.
            return metaHeader("Deflated Explicit VR Little Endian") + deflate(dataset);
        case Disguise::UnknownVR:
        case Disguise::LowerCaseVR:
            explicitVR.text(dataset, 0x0008, 0x0016, "UI", SOP_CLASS);
            // A walk that reads a 4-byte length here skips past the end of the file.
            explicitVR.tag(dataset, 0x0008, 0x0100);
            dataset += c.disguise == Disguise::UnknownVR ? "Q1" : "sq";
            // Read in the short form, this is a length of 4 and the next four bytes are the value.
            // Read in the long form, the 4 falls on the reserved bytes and FF FF FF 7F becomes a
            // length of 2147483647.
            explicitVR.word(dataset, 4);
            dataset += std::string("\xFF\xFF\xFF\x7F", 4);
            dataset += chain(explicitVR, sequences, true);
            explicitVR.text(dataset, 0x0020, 0x000E, "UI", SERIES);
            break;
        case Disguise::UnknownVRUndefinedLength:
        case Disguise::UNUndefinedLength:
            explicitVR.text(dataset, 0x0008, 0x0016, "UI", SOP_CLASS);
            explicitVR.tag(dataset, 0x0008, 0x1140);
            dataset += c.disguise == Disguise::UNUndefinedLength ? "UN" : "QQ";
            explicitVR.word(dataset, 0);
            explicitVR.doubleWord(dataset, UNDEFINED);
            // The content of a UN element of undefined length is implicit little endian even in an
            // explicit dataset, hence the other encoder. The case with "QQ" has the same bytes
            // after its VR.
            dataset += closedItem(implicitVR, inner);
            explicitVR.text(dataset, 0x0020, 0x000E, "UI", SERIES);
            break;
        case Disguise::PrivateSequence: {
            syntax = "1.2.840.10008.1.2";
            implicitVR.text(dataset, 0x0008, 0x0016, "UI", SOP_CLASS);
            // Reserves the private elements (0009,10xx) for this creator. Implicit VR does not say
            // that (0009,1000) holds a sequence, so a reader depends on its dictionary or on
            // looking into the value.
            implicitVR.text(dataset, 0x0009, 0x0010, "LO", "DCMTK_ANONYMIZER");
            std::string item;
            const std::string nested = chain(implicitVR, inner, true);
            implicitVR.itemHeader(item, 0xE000, static_cast<std::uint32_t>(nested.size()));
            item += nested;
            implicitVR.tag(dataset, 0x0009, 0x1000);
            implicitVR.doubleWord(dataset, static_cast<std::uint32_t>(item.size()));
            dataset += item;
            implicitVR.text(dataset, 0x0020, 0x000E, "UI", SERIES);
            break;
        }
        case Disguise::UndefinedLengthValue:
            syntax = "1.2.840.10008.1.2";
            implicitVR.text(dataset, 0x0008, 0x0016, "UI", SOP_CLASS);
            implicitVR.tag(dataset, 0x0008, 0x0100);  // CodeValue, SH
            implicitVR.doubleWord(dataset, UNDEFINED);
            // Items follow an attribute that is no sequence by its dictionary VR. Just the
            // undefined length hints at the nesting.
            dataset += closedItem(implicitVR, inner);
            implicitVR.text(dataset, 0x0020, 0x000E, "UI", SERIES);
            break;
        case Disguise::SecondItem: {
            explicitVR.text(dataset, 0x0008, 0x0016, "UI", SOP_CLASS);
            std::string first;
            explicitVR.text(first, 0x0008, 0x0100, "SH", "A");
            // The first item holds one plain element and the depth lies in the second, so a walk
            // that descends into first items alone does not see it.
            const std::string second = chain(explicitVR, inner, true);
            std::string items;
            explicitVR.itemHeader(items, 0xE000, static_cast<std::uint32_t>(first.size()));
            items += first;
            explicitVR.itemHeader(items, 0xE000, static_cast<std::uint32_t>(second.size()));
            items += second;
            explicitVR.sequenceHeader(dataset, static_cast<std::uint32_t>(items.size()));
            dataset += items;
            explicitVR.text(dataset, 0x0020, 0x000E, "UI", SERIES);
            break;
        }
        case Disguise::BytesAfterFirstGroup: {
            explicitVR.text(dataset, 0x0008, 0x0016, "UI", SOP_CLASS);
            const std::size_t first = dataset.size();
            dataset += chain(explicitVR, sequences, true);
            explicitVR.text(dataset, 0x0020, 0x000E, "UI", SERIES);
            // Splits the tag of the outermost sequence after its group word 08 00. What follows
            // reads as (0008,0010) with VR UN, the old element number 40 11 falls on the reserved
            // bytes, and "SQ" with its two zero bytes becomes the length 0x5153, or 20819. The
            // explicit count of 4 is needed because the literal contains a null.
            dataset.insert(first + 2, std::string("\x10\x00UN", 4));
            break;
        }
    }
    return c.marked ? metaHeader(syntax) + dataset : dataset;
}

// A depth contributes 12 plain seeds, 2 deflated ones and, unless it is 0, 21 disguised ones; one
// overlong seed ends the list. Depths {0, 2} thus give 24 + 4 + 21 + 1 = 50.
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
    for (const unsigned n : sequences)
        for (const DisguiseCase& c : disguises())
            if (n > 0)
                seeds.push_back(disguisedNesting(n, c));
    // Deflated with a last value that claims far more than the dataset holds.
    NestingForm overlong;
    overlong.deflated = true;
    // This is 2361393152, above the largest signed 32-bit number, so it turns negative in a reader
    // that keeps lengths in an int.
    overlong.overlongValue = 0x8CC00000u;
    seeds.push_back(nestedSequences(1, overlong));
    return seeds;
}

}  // namespace dicomfixtures
