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
};

// A dataset whose ReferencedImageSequence holds one item holding the next sequence, `sequences`
// times: 2 x sequences levels of sequences and items.
std::string nestedSequences(unsigned sequences, const NestingForm& form);

// Nested files in every form, each of the `sequences` counts deep, and a deflated one whose last
// value claims more than its dataset: seeds of the DICOM fuzz targets.
std::vector<std::string> nestingSeeds(const std::vector<unsigned>& sequences);

}  // namespace dicomfixtures
