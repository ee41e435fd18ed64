#pragma once

#include <cstdint>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>
#include <dcmtk/ofstd/ofcond.h>

#include "plancalc/frame/MessageError.h"

class DcmFileFormat;

// The guard in front of the DICOM library's reader. The library reads every level of sequences
// and items by recursion, so a file nested some thousand levels deep would exhaust its stack;
// and it spends an object, and for elements out of order a search, on every element. Before it
// parses a file, a walk over the file's element stream that builds nothing follows the file as
// the library will read it, every decision taken from the library itself: the meta group read
// by the library's own meta-group reader, the transfer syntax as the library maps it (unknown
// or unnamed ones detected as it detects them), VRs, length fields, implicit VRs (private ones
// through their creators) and the kind of each element from the library's tables and factory.
// Every sequence, item and element of undefined length is a level. A file of real size is read
// from the disk once and walked and parsed from memory. A deflated dataset is inflated once, as
// the library inflates it, into a temporary file that is removed at once and read through its
// descriptor. The library parses only a file the walk followed to its
// end within the bounds, on a thread whose stack holds the bound many times over.
class DicomNesting {
public:
    static constexpr unsigned MAX_DEPTH = 64;

    // The largest dataset a deflated file may inflate to.
    static constexpr std::uint64_t MAX_INFLATED_BYTES = std::uint64_t{1} << 30;

    // A file that cannot be judged for a reason of the system (its temporary copy cannot be
    // made): the text names the file and the reason.
    class Error : public MessageError {
    public:
        using MessageError::MessageError;
    };

    enum class Outcome {
        Parsed,    // the library parsed the file; its status says how that went
        Refused,   // the file is not parsed: the status carries the refusal
        NotDicom,  // a file without the DICOM marker or a meta group that does not read as
                   // DICOM elements: not parsed, taken for a file of another kind
        Unopened,  // the file cannot be opened: the status text is the system's reason
    };

    struct Loaded {
        Outcome outcome = Outcome::Parsed;
        OFCondition status;
        bool marked = false;   // parsed: the file carries the DICOM marker or a meta group
        bool partial = false;  // parsed only up to the stop tag given for a large file
    };

    // Walks the file at `path` once and, where the walk passes it, loads it into `file` as the
    // library's loadFile(path, EXS_Unknown, EGL_noChange, maxReadLength, ERM_autoDetect) does.
    // A file of real size is read from the disk once, whole, and all its values are loaded
    // from memory; a deflated file is read whole from its inflated copy. Throws Error.
    // With LongValues::Dropped, a deflated file's values longer than maxReadLength are not
    // kept (for a caller that reads only short ones): the copy is then not read back whole.
    // A file too large to be read whole and not deflated is parsed only up to the top-level
    // element `largeFileStop` or any higher one, when one is given (for a caller that reads
    // only the elements before it); the walk has still followed the whole file.
    enum class LongValues { Kept, Dropped };
    static Loaded load(DcmFileFormat& file, const std::string& path, std::uint32_t maxReadLength,
                       LongValues longValues = LongValues::Kept,
                       const DcmTagKey& largeFileStop = DCM_UndefinedTagKey);

    // Empty when the library may parse the file at `path`, else the text of its refusal (the
    // walk alone, as load() does it). Throws Error.
    static std::string check(const std::string& path);

    // Deepest nesting the walk finds in the file at `path`, at most MAX_DEPTH + 1 (the walk
    // stops there).
    static unsigned depth(const std::string& path);

    // Whether the file at `path` nests more deeply than MAX_DEPTH.
    static bool tooDeep(const std::string& path);

    // The text of a refusal for nesting.
    static std::string refusal(const std::string& path);
};
