#include "plancalc/frame/DicomNesting.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcistrmf.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcstack.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "plancalc/frame/private/DicomJudgement.h"
#include "plancalc/frame/private/DicomMetaGroup.h"
#include "plancalc/frame/private/DicomWalk.h"
#include "plancalc/frame/private/InflatedCopy.h"
#include "plancalc/frame/private/LargeStack.h"
#include "plancalc/frame/private/MemoryStream.h"

namespace {

// The syntax the library's file reader takes from the meta group: the first element of the
// syntax's tag found in it, sequences searched too, a UI (the library takes an element of
// another VR for none), its value mapped by the library's table.
E_TransferSyntax namedSyntax(DcmMetaInfo& meta) {
    DcmStack stack;
    if (meta.isEmpty() || meta.search(DCM_TransferSyntaxUID, stack).bad() ||
        stack.top() == nullptr || stack.top()->getTag().getXTag() != DCM_TransferSyntaxUID ||
        stack.top()->ident() != EVR_UI)
        return EXS_Unknown;
    char* uid = nullptr;
    static_cast<DcmElement*>(stack.top())->getString(uid);
    return DcmXfer(uid).getXfer();
}

// The library's own detection of a dataset's syntax.
class LibraryDataset : public DcmDataset {
public:
    using DcmDataset::checkTransferSyntax;
};

// The meta group is read by the library from the file's first bytes only: it is small in any
// real file, and the library's reading of it is bounded by the bytes it is given.
const std::size_t META_WINDOW = std::size_t{1} << 16;
// The library looks a few bytes past the meta group's end to find it.
const offile_off_t META_MARGIN = 1024;

std::string text(const std::string& path, const std::string& what) {
    return "DICOM file '" + path + "' " + what + " and is not read.";
}

// Loads `file` from `in` as the library's loadFile(…, ERM_autoDetect) loads it from a file.
OFCondition loadFrom(DcmFileFormat& file, DcmInputStream& in, Uint32 maxReadLength) {
    OFCondition status = file.clear();
    if (status.bad())
        return status;
    const E_FileReadMode previous = file.getReadMode();
    file.setReadMode(ERM_autoDetect);
    file.transferInit();
    status = file.read(in, EXS_Unknown, EGL_noChange, maxReadLength);
    file.transferEnd();
    file.setReadMode(previous);
    return status;
}

// Removes from `item` and the items of its sequences every element whose value the library
// left unread (nesting within the bound).
void dropValuesLeftUnread(DcmItem& item) {
    std::vector<DcmObject*> unread;
    for (DcmObject* o = item.nextInContainer(nullptr); o != nullptr; o = item.nextInContainer(o)) {
        if (o->ident() == EVR_SQ) {
            auto& sequence = *static_cast<DcmSequenceOfItems*>(o);
            for (DcmObject* i = sequence.nextInContainer(nullptr); i != nullptr;
                 i = sequence.nextInContainer(i))
                dropValuesLeftUnread(*static_cast<DcmItem*>(i));
        } else if (!o->isLeaf() || !static_cast<DcmElement*>(o)->valueLoaded()) {
            unread.push_back(o);
        }
    }
    for (DcmObject* o : unread)
        delete item.remove(o);
}

struct Verdict {
    DicomNesting::Outcome outcome = DicomNesting::Outcome::Parsed;
    std::string refusal;
    unsigned depth = 0;
    bool marked = false;                 // the DICOM marker or a meta group
    MemoryStream::Bytes whole;           // the whole file, when it is read into memory
    std::unique_ptr<InflatedCopy> copy;  // a deflated file's dataset, inflated
};

Verdict refuse(std::string refusal, unsigned depth = 0) {
    Verdict v;
    v.outcome = DicomNesting::Outcome::Refused;
    v.refusal = std::move(refusal);
    v.depth = depth;
    return v;
}

// A file up to this size is read once, whole, and judged and parsed from memory: the walk and
// the library then read no byte of it again (every CT slice, structure set and plan of real
// size). A larger one is walked and parsed from the file.
const std::size_t WHOLE_IN_MEMORY = std::size_t{16} << 20;

// The file's first bytes, all of them up to WHOLE_IN_MEMORY, else META_WINDOW, and its size;
// false with the system's reason in `error` when it cannot be opened.
bool head(const std::string& path, std::vector<unsigned char>& bytes, offile_off_t& size,
          int& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = errno;
        return false;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(f, &std::fclose);
    // As many bytes as are wanted and no more: the bytes of a file read whole stay with its
    // dataset while values are left for later.
    struct stat status {};
    const bool sized = ::fstat(::fileno(f), &status) == 0 && S_ISREG(status.st_mode);
    const bool small = sized && static_cast<std::uint64_t>(status.st_size) <= WHOLE_IN_MEMORY;
    bytes.resize(small ? static_cast<std::size_t>(status.st_size) + 1
                       : (sized ? META_WINDOW : WHOLE_IN_MEMORY + 1));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    size = static_cast<offile_off_t>(bytes.size());
    if (bytes.size() > WHOLE_IN_MEMORY || (sized && !small)) {
        // Too large to be read whole: its first bytes and its size.
        bytes.resize(std::min(bytes.size(), META_WINDOW));
        if (std::fseek(f, 0, SEEK_END) == 0)
            size = static_cast<offile_off_t>(ftello(f));
    }
    // Only a file of unknown size was read into room for the largest: any other keeps the
    // one byte more it was given, not a copy of itself.
    if (bytes.capacity() > bytes.size() + 1)
        bytes.shrink_to_fit();
    return true;
}

Verdict judge(const std::string& path) {
    std::vector<unsigned char> read;
    offile_off_t size = 0;
    int error = 0;
    if (!head(path, read, size, error)) {
        Verdict v;
        v.outcome = DicomNesting::Outcome::Unopened;
        v.refusal = std::strerror(error);
        return v;
    }
    // The meta group, as the library's file reader reads it first, from the whole file or only
    // its first bytes in memory: the library measures values against the stream's end. Memory,
    // not a file in memory: a file-size limit does not apply to it.
    const MemoryStream::Bytes held =
        std::make_shared<const std::vector<unsigned char>>(std::move(read));
    const std::vector<unsigned char>& bytes = *held;
    const bool whole = static_cast<offile_off_t>(bytes.size()) == size;
    MemoryStream windowStream(held);
    DcmMetaInfo meta;
    meta.transferInit();
    const OFCondition metaRead =
        meta.read(windowStream, EXS_Unknown, EGL_noChange, DCM_MaxReadLength);
    meta.transferEnd();
    const offile_off_t datasetStart = windowStream.tell();
    const bool marked = meta.card() > 0 || hasDicomMarker(bytes);
    const unsigned metaDepth = treeDepth(meta);
    if (metaDepth > DicomNesting::MAX_DEPTH)
        return refuse(DicomNesting::refusal(path), metaDepth);
    const auto lost = [&](WalkEnd end, unsigned depth) {
        Verdict v;
        v.depth = depth;
        if (!marked) {
            v.outcome = DicomNesting::Outcome::NotDicom;
            v.refusal = "File '" + path + "' does not read as DICOM.";
            return v;
        }
        if (end == WalkEnd::OutOfOrder)
            return refuse(text(path, "holds more than " + std::to_string(MAX_OUT_OF_ORDER) +
                                         " elements out of order"),
                          depth);
        if (end == WalkEnd::TooManyElements)
            return refuse(
                text(path, "holds more than " + std::to_string(MAX_ELEMENTS) + " elements"), depth);
        return refuse(text(path, "holds bytes that do not read as DICOM elements"), depth);
    };
    // In a file longer than the window, a meta group that does not end well inside it is not
    // known to end where the library's reading of the whole file ends it.
    if (!whole &&
        (metaRead.bad() || datasetStart > static_cast<offile_off_t>(bytes.size()) - META_MARGIN))
        return lost(WalkEnd::Lost, metaDepth);
    Verdict passed;
    passed.depth = metaDepth;
    passed.marked = marked;
    if (whole)
        passed.whole = held;
    if (metaRead.bad())
        return passed;  // the library stops there too, with its own reason
    E_TransferSyntax xfer = namedSyntax(meta);
    const DcmXfer named(xfer);
    if (named.getStreamCompression() != ESC_none && !soundMetaGroup(bytes, datasetStart, named))
        return refuse(text(path, "names the deflated syntax in a damaged meta group"));
    std::unique_ptr<DcmInputStream> in;
    if (named.getStreamCompression() == ESC_zlib) {
        passed.copy.reset(new InflatedCopy(path, datasetStart, DicomNesting::MAX_INFLATED_BYTES));
        if (passed.copy->overCap())
            return refuse(text(path, "inflates to more than " +
                                         std::to_string(DicomNesting::MAX_INFLATED_BYTES) +
                                         " bytes"));
        in.reset(new DcmInputFileStream(passed.copy->name().c_str()));
    } else if (named.getStreamCompression() != ESC_none) {
        return lost(WalkEnd::Lost, metaDepth);
    } else if (whole) {
        in.reset(new MemoryStream(held, datasetStart));
    } else {
        in.reset(new DcmInputFileStream(path.c_str(), datasetStart));
    }
    if (!in->good())
        return passed;
    if (in->eos())
        return passed;  // an empty dataset: the library's reading fails on its own
    const bool detect = xfer == EXS_Unknown ||
                        (dcmAutoDetectDatasetXfer.get() &&
                         (xfer == EXS_LittleEndianImplicit || xfer == EXS_LittleEndianExplicit ||
                          xfer == EXS_BigEndianExplicit || xfer == EXS_BigEndianImplicit));
    if (detect) {
        LibraryDataset detector;
        xfer = detector.checkTransferSyntax(*in);
    }
    const WalkResult walk = walkDataset(*in, xfer, passed.copy != nullptr);
    const unsigned depth = std::max(metaDepth, walk.depth);
    switch (walk.end) {
        case WalkEnd::Whole:
            break;
        case WalkEnd::TooDeep:
            return refuse(DicomNesting::refusal(path), depth);
        case WalkEnd::Overrun:
            return refuse(text(path, "holds a value longer than the rest of its deflated dataset"),
                          depth);
        case WalkEnd::Lost:
        case WalkEnd::OutOfOrder:
        case WalkEnd::TooManyElements:
            return lost(walk.end, depth);
    }
    passed.depth = depth;
    return passed;
}

OFCondition condition(const std::string& refusal) {
    return makeOFCondition(OFM_dcmdata, 1, OF_error, refusal.c_str());
}

}  // namespace

DicomJudgement judgeDicomFile(const std::string& path) {
    const Verdict verdict = judge(path);
    const bool passed = verdict.outcome == DicomNesting::Outcome::Parsed ||
                        verdict.outcome == DicomNesting::Outcome::Unopened;
    return {passed ? std::string() : verdict.refusal, verdict.depth};
}

DicomNesting::Loaded DicomNesting::load(DcmFileFormat& file, const std::string& path,
                                        std::uint32_t maxReadLength, LongValues longValues,
                                        const DcmTagKey& largeFileStop) {
    Loaded loaded;
    onLargeStack([&] {
        const Verdict verdict = judge(path);
        loaded.outcome = verdict.outcome;
        loaded.marked = verdict.marked;
        if (verdict.outcome != Outcome::Parsed) {
            loaded.status = condition(verdict.refusal);
            return;
        }
        if (!verdict.copy && verdict.whole) {
            // From the bytes the walk followed, which a value left for later keeps alive.
            MemoryStream stream(verdict.whole);
            loaded.status = loadFrom(file, stream, maxReadLength);
            return;
        }
        if (!verdict.copy) {
            loaded.partial = largeFileStop != DCM_UndefinedTagKey;
            loaded.status = file.loadFileUntilTag(path.c_str(), EXS_Unknown, EGL_noChange,
                                                  maxReadLength, ERM_autoDetect, largeFileStop);
            return;
        }
        // Read whole in one pass while the copy is open, or its long values dropped: no value
        // is left in it for later. The walk has measured every value against the copy's bytes.
        const bool keep = longValues == LongValues::Kept;
        loaded.status =
            file.loadFile(verdict.copy->name().c_str(), EXS_LittleEndianExplicit, EGL_noChange,
                          keep ? std::numeric_limits<Uint32>::max() : maxReadLength, ERM_dataset);
        if (loaded.status.good() && keep)
            loaded.status = file.loadAllDataIntoMemory();
        else if (loaded.status.good())
            dropValuesLeftUnread(*file.getDataset());
    });
    return loaded;
}

std::string DicomNesting::check(const std::string& path) {
    std::string refusal;
    onLargeStack([&] { refusal = judgeDicomFile(path).refusal; });
    return refusal;
}

unsigned DicomNesting::depth(const std::string& path) {
    unsigned depth = 0;
    onLargeStack([&] { depth = judge(path).depth; });
    return depth;
}

bool DicomNesting::tooDeep(const std::string& path) {
    return depth(path) > MAX_DEPTH;
}

std::string DicomNesting::refusal(const std::string& path) {
    return text(path, "nests sequences more than " + std::to_string(MAX_DEPTH) + " levels deep");
}
