#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <cstdint>

class DcmInputStream;
class DcmObject;

// How a walk over a dataset's element stream ended.
enum class WalkEnd {
    Whole,            // at the end of the stream, a value cut short included
    TooDeep,          // at the first level past DicomNesting::MAX_DEPTH
    Lost,             // where the stream no longer reads as elements the way the library reads
    OutOfOrder,       // past MAX_OUT_OF_ORDER elements not after their predecessor in an item
    TooManyElements,  // past MAX_ELEMENTS elements
    Overrun,          // a value longer than the rest of a stream that must hold it whole
};

struct WalkResult {
    WalkEnd end = WalkEnd::Whole;
    unsigned depth = 0;  // deepest level reached, at most DicomNesting::MAX_DEPTH + 1
};

// The library inserts an element that does not follow its predecessor by a search through
// the item, and drops a repeated one: a few such elements cost nothing, millions cost minutes.
constexpr unsigned MAX_OUT_OF_ORDER = 64;
// Each element the library reads costs an object of its own; real RT files hold fewer than a
// million.
constexpr std::uint64_t MAX_ELEMENTS = std::uint64_t{1} << 22;

// Walks the dataset from the stream's position in `xfer` as the library's reader does, taking
// every decision from the library itself: the byte order and VR form of the syntax (DcmXfer),
// the VR read and its length field (DcmVR), implicit VRs from the data dictionary with private
// creators, and the kind of each element from the library's own factory. Every sequence, item
// and element of undefined length is a level. Builds nothing: its memory is bounded by the
// bound, its cost by the stream's size. With `whole`, a value that runs past the end of the
// stream ends the walk as an overrun rather than as a stream cut short.
WalkResult walkDataset(DcmInputStream& in, E_TransferSyntax xfer, bool whole = false);

// The depth of a tree the library built, counted without recursion: each sequence, item and
// other container below `root` is a level.
unsigned treeDepth(DcmObject& root);
