#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dicomfixtures {

// The byte form of a file of nested sequences, written by hand: the DICOM library's own
// writer and reader recurse once a level and cannot make or read a very deep file.
struct NestingForm {
    enum class Syntax { ImplicitLittle, ExplicitLittle, ExplicitBig };
    Syntax syntax = Syntax::ExplicitLittle;
    bool definedLengths = true;
    // With the 128-byte preamble, the "DICM" marker and a meta group naming the syntax; else
    // the bare dataset.
    bool metaHeader = true;
    // Explicit little endian with the dataset deflated (with the meta group only).
    bool deflated = false;
    // Not 0 (explicit VR only): the dataset ends in an OB value that claims this many bytes and
    // holds four.
    std::uint32_t overlongValue = 0;
    // An element of another group inside the meta group's length, before the syntax UID: the
    // library reads on to the end of the group length.
    bool foreignMetaElement = false;
    // Added to the meta group's length: a damaged group length the library reads past.
    int metaLengthError = 0;
};

// A dataset whose ReferencedImageSequence holds one item holding the next sequence, `sequences`
// times: 2 x sequences levels of sequences and items.
std::string nestedSequences(unsigned sequences, const NestingForm& form);

// The forms in which a walk that decides otherwise than the library would lose the nesting
// behind them; each wraps a chain of nested sequences.
enum class Disguise {
    SyntaxByName,              // the meta group names implicit little endian by the library's name
    DeflatedByName,            // ... the deflated syntax by its name (the library drops its blanks
                               // and detects the deflated bytes as elements), the dataset deflated
    SyntaxWithLeadingBlank,    // ... the implicit syntax's UID after a blank: detected
    UnknownSyntax,             // ... a UID of no syntax: detected
    SyntaxOfAnotherVR,         // ... the deflated syntax's UID in an element of VR LO: detected
    UnknownVR,                 // an element of VR "Q1" (a 2-byte length) before the chain
    LowerCaseVR,               // an element of VR "sq" (a 2-byte length) before the chain
    UnknownVRUndefinedLength,  // the chain's first sequence of VR "QQ", undefined length: its
                               // items in implicit little endian
    UNUndefinedLength,         // ... of VR UN, undefined length: the same
    PrivateSequence,       // implicit VR: the chain inside a private element the private dictionary
                           // knows as a sequence of its creator
    UndefinedLengthValue,  // implicit VR: the chain inside an element of undefined length that
                           // the dictionary knows as no sequence (the library fails to read it)
    SecondItem,            // defined lengths: the chain in the second item of a sequence
    BytesAfterFirstGroup,  // four bytes inserted after the group of the chain's first sequence
};

struct DisguiseCase {
    const char* name;
    Disguise disguise;
    bool marked;  // with the preamble, "DICM" and a meta group; else the bare dataset
};

// Every disguise, marked and (where the form allows) bare.
std::vector<DisguiseCase> disguises();

// A file of `sequences` (at least 1) nested sequences behind the disguise: 2 x sequences levels
// of sequences, items and elements of undefined length (BytesAfterFirstGroup: as the library
// reads it).
std::string disguisedNesting(unsigned sequences, const DisguiseCase& disguise);

// Nested files in every form, each of the `sequences` counts deep, and a deflated one whose last
// value claims more than its dataset: seeds of the DICOM fuzz targets.
std::vector<std::string> nestingSeeds(const std::vector<unsigned>& sequences);

}  // namespace dicomfixtures
