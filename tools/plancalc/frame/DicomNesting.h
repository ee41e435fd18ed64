#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/ofcond.h>

class DcmFileFormat;

// The nesting of sequences and items in a DICOM file, found by a light walk over its element
// stream that builds nothing: the DICOM library reads every level by recursion, so a file
// nested some thousand levels deep would exhaust its stack. Files nested more deeply than
// MAX_DEPTH are refused before the library parses them; real RT files nest fewer than 10
// levels.
//
// The walk reads the stream as the library does: the meta group after the 128-byte preamble
// and "DICM" marker (or at the start of a file without preamble) in explicit little-endian
// VR, the dataset in the transfer syntax the meta group names, a deflated one inflated as it
// is walked; a dataset without a named syntax is walked in implicit little-endian, explicit
// little-endian and explicit big-endian VR, the deepest reading counting. Sequences and items
// count one level each, with defined and undefined lengths; in implicit VR an element is a
// sequence when the data dictionary says so or its length is undefined. Encapsulated pixel
// data is not a level. Each step of the walk reads at least eight bytes, values are skipped
// unread (inflated and dropped in a deflated dataset), and it stops at the end of the stream,
// at the first level past the bound or where the stream no longer reads as elements: its cost
// is bounded by the size of the (inflated) dataset and its memory by the bound.
class DicomNesting {
public:
    static constexpr unsigned MAX_DEPTH = 64;

    // Deepest nesting of `in` from its start, at most MAX_DEPTH + 1 (the walk stops there).
    static unsigned depth(std::istream& in);

    // Whether the file at `path` nests more deeply than MAX_DEPTH; a file that cannot be
    // opened does not (its reading fails on its own).
    static bool tooDeep(const std::string& path);

    // The text of a refusal for the file at `path`.
    static std::string refusal(const std::string& path);

    // Empty when the DICOM library may parse the file at `path`, else the text of its refusal:
    // nested too deeply, or deflated with a value longer than the rest of its inflated dataset
    // (the library would allocate the value's length before it finds the end). A file that
    // cannot be opened passes (its reading fails on its own).
    static std::string check(const std::string& path);

    // The largest dataset a deflated file may inflate to.
    static constexpr std::uint64_t MAX_INFLATED_BYTES = std::uint64_t{1} << 30;

    // Loads the file at `path` into `file` as the library's loadFile(path, EXS_Unknown,
    // EGL_noChange, maxReadLength, ERM_autoDetect) does, once check() has passed it (the
    // condition carries the refusal otherwise). A deflated dataset is inflated first into a
    // temporary file of the user's own, read whole and removed, so that the library measures
    // every value's length against the bytes that are there.
    static OFCondition load(DcmFileFormat& file, const std::string& path,
                            std::uint32_t maxReadLength);
};
