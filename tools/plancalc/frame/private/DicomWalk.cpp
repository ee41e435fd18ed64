#include "plancalc/frame/private/DicomWalk.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcistrma.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcobject.h>
#include <dcmtk/dcmdata/dcpcache.h>
#include <dcmtk/dcmdata/dcswap.h>
#include <dcmtk/dcmdata/dctag.h>
#include <dcmtk/dcmdata/dcvr.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "plancalc/frame/DicomNesting.h"

namespace {

// The library's element factory, which its item reader calls for every element it reads.
class LibraryItem : public DcmItem {
public:
    using DcmItem::newDicomElement;
};

const Uint32 UNDEFINED = DCM_UndefinedLength;
const offile_off_t OPEN_END = -1;
// A private creator's value is read as the library reads it when it is no longer than this; a
// longer one names no creator of the dictionary.
const Uint32 MAX_CREATOR_LENGTH = 1024;
// Values up to this long are read past rather than skipped.
const Uint32 SCRATCH_BYTES = 1 << 16;

enum class Kind { Item, Sequence, Fragments };

struct Level {
    Kind kind;
    offile_off_t end;       // OPEN_END: undefined length
    E_TransferSyntax xfer;  // of the level's own elements
    DcmTagKey last;         // the item's latest element
    bool any = false;
    std::unique_ptr<DcmPrivateTagCache> creators;  // of the item, as the library keeps them
};

Uint16 word(const unsigned char* b, E_ByteOrder order) {
    return order == EBO_BigEndian ? static_cast<Uint16>(b[0] << 8 | b[1])
                                  : static_cast<Uint16>(b[1] << 8 | b[0]);
}

Uint32 doubleWord(const unsigned char* b, E_ByteOrder order) {
    const Uint32 b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
    return order == EBO_BigEndian ? (b0 << 24 | b1 << 16 | b2 << 8 | b3)
                                  : (b3 << 24 | b2 << 16 | b1 << 8 | b0);
}

bool readAll(DcmInputStream& in, void* out, offile_off_t n) {
    return in.read(out, n) == n;
}

// A reading the library may take that the walk does not follow: the settings that change how
// it reads a VR it does not know, or how it reads the dictionary's VR over the file's.
bool unfollowedSettings() {
    return dcmAcceptUnexpectedImplicitEncoding.get() || dcmPreferVRFromDataDictionary.get() ||
           dcmPreferLengthFieldSizeFromDataDictionary.get() || dcmIgnoreParsingErrors.get() ||
           dcmReplaceWrongDelimitationItem.get() || dcmConvertUndefinedLengthOBOWtoSQ.get() ||
           dcmConvertVOILUTSequenceOWtoSQ.get() || dcmEnableUnknownVRConversion.get();
}

class Walker {
public:
    Walker(DcmInputStream& in, E_TransferSyntax xfer, bool whole) : in_(in), whole_(whole) {
        open_.push_back(Level{Kind::Item, OPEN_END, xfer, DcmTagKey(), false, nullptr});
    }

    WalkResult run() {
        if (unfollowedSettings())
            return {WalkEnd::Lost, 0};
        for (;;) {
            while (open_.size() > 1 && open_.back().end != OPEN_END &&
                   in_.tell() >= open_.back().end)
                open_.pop_back();
            if (deepest_ > DicomNesting::MAX_DEPTH)
                return {WalkEnd::TooDeep, deepest_};
            if (in_.eos())
                return {WalkEnd::Whole, deepest_};
            const WalkEnd end = open_.back().kind == Kind::Item ? element() : item();
            if (end != WalkEnd::Whole)
                return {end, deepest_};
            if (finished_)
                return {WalkEnd::Whole, deepest_};
        }
    }

private:
    // Ends the walk at the end of a stream cut short.
    WalkEnd cutShort() {
        finished_ = true;
        return WalkEnd::Whole;
    }

    // A short value is read past through the stream's buffer (the library's skip seeks the file
    // each time); a long one is skipped.
    WalkEnd skip(Uint32 length) {
        const offile_off_t wanted = static_cast<offile_off_t>(length);
        const offile_off_t passed =
            length <= SCRATCH_BYTES ? in_.read(scratch_.data(), wanted) : in_.skip(wanted);
        if (passed == wanted)
            return WalkEnd::Whole;
        return whole_ ? WalkEnd::Overrun : cutShort();
    }

    void enter(Kind kind, Uint32 length, E_TransferSyntax xfer) {
        const offile_off_t end = length == UNDEFINED ? OPEN_END : in_.tell() + length;
        open_.push_back(Level{kind, end, xfer, DcmTagKey(), false, nullptr});
        deepest_ = std::max(deepest_, static_cast<unsigned>(open_.size() - 1));
    }

    // An item, fragment or delimiter of the sequence or fragments open: 8 bytes of header in
    // any syntax.
    WalkEnd item() {
        Level& at = open_.back();
        const E_ByteOrder order = DcmXfer(at.xfer).getByteOrder();
        if (in_.avail() < 8)
            return cutShort();
        unsigned char b[8];
        if (!readAll(in_, b, 8))
            return cutShort();
        const DcmTagKey tag(word(b, order), word(b + 2, order));
        const Uint32 length = doubleWord(b + 4, order);
        if (tag == DCM_SequenceDelimitationItem) {
            open_.pop_back();
            return WalkEnd::Whole;
        }
        if (tag != DCM_Item)
            return WalkEnd::Lost;
        if (at.kind == Kind::Fragments)
            return length == UNDEFINED ? WalkEnd::Lost : skip(length);
        enter(Kind::Item, length, at.xfer);
        return WalkEnd::Whole;
    }

    // An element of the item open, read as the library's readTagAndLength reads it.
    WalkEnd element() {
        Level& at = open_.back();
        const DcmXfer xfer(at.xfer);
        const E_ByteOrder order = xfer.getByteOrder();
        if (order == EBO_unknown)
            return WalkEnd::Lost;
        if (in_.avail() < (xfer.isExplicitVR() ? 6 : 4))
            return cutShort();
        unsigned char b[4];
        if (!readAll(in_, b, 4))
            return cutShort();
        Uint32 headerRead = 4;
        DcmTag tag(word(b, order), word(b + 2, order));
        const bool isPrivate = (tag.getGroup() & 1) != 0;
        if (xfer.isExplicitVR() && tag.getEVR() != EVR_na) {
            char vr[3] = {0, 0, 0};
            if (!readAll(in_, vr, 2))
                return cutShort();
            tag.setVR(DcmVR(vr));
            headerRead += 2;
        }
        if (isPrivate && tag.getElement() >= 0x1000 && at.creators) {
            const char* creator = at.creators->findPrivateCreator(tag);
            if (creator != nullptr) {
                tag.setPrivateCreator(creator);
                if (xfer.isImplicitVR())
                    tag.lookupVRinDictionary();
            }
        }
        const DcmEVR evr = tag.getEVR();
        if (in_.avail() < static_cast<offile_off_t>(xfer.sizeofTagHeader(evr) - headerRead))
            return cutShort();
        Uint32 length = 0;
        if (xfer.isImplicitVR() || evr == EVR_na) {
            if (!readAll(in_, b, 4))
                return cutShort();
            length = doubleWord(b, order);
        } else if (DcmVR(evr).usesExtendedLengthEncoding()) {
            unsigned char l[6];
            if (!readAll(in_, l, 6))
                return cutShort();
            length = doubleWord(l + 2, order);
        } else {
            if (!readAll(in_, b, 2))
                return cutShort();
            length = word(b, order);
        }
        if (isPrivate && dcmReadImplPrivAttribMaxLengthAsSQ.get() && length == UNDEFINED) {
            tag.setVR(EVR_SQ);
            tag.setPrivateCreator("");
        }
        if (evr == EVR_na) {
            // An item's delimiter ends it; at the dataset's level, or any other item tag here,
            // the library's reading departs from the elements.
            if (tag == DCM_ItemDelimitationItem && open_.size() > 1) {
                open_.pop_back();
                return WalkEnd::Whole;
            }
            return WalkEnd::Lost;
        }
        if (at.any && !(at.last < tag.getXTag()) && ++outOfOrder_ > MAX_OUT_OF_ORDER)
            return WalkEnd::OutOfOrder;
        at.any = true;
        at.last = tag.getXTag();
        if (++elements_ > MAX_ELEMENTS)
            return WalkEnd::TooManyElements;
        return value(at, tag, length);
    }

    // The element's value: skipped, or a level the library reads as items.
    WalkEnd value(Level& at, DcmTag& tag, Uint32 length) {
        const DcmEVR read = tag.getEVR();
        DcmElement* created = nullptr;
        OFBool readAsUN = OFFalse;
        if (!at.creators)
            at.creators.reset(new DcmPrivateTagCache);
        if (LibraryItem::newDicomElement(created, tag, length, at.creators.get(), readAsUN).bad() ||
            created == nullptr)
            return WalkEnd::Lost;
        const std::unique_ptr<DcmElement> element(created);
        const E_TransferSyntax inner = readAsUN ? EXS_LittleEndianImplicit : at.xfer;
        if (element->ident() == EVR_SQ) {
            // A sequence made of an element of no known VR reads its items as UN (implicit
            // little endian) where the library supports it.
            const bool asUN = read != EVR_SQ && read != EVR_OB && read != EVR_OW &&
                              length == UNDEFINED && dcmEnableCP246Support.get();
            enter(Kind::Sequence, length, asUN ? EXS_LittleEndianImplicit : inner);
            return WalkEnd::Whole;
        }
        if (length == UNDEFINED) {
            enter(element->ident() == EVR_PixelData ? Kind::Fragments : Kind::Sequence, length,
                  inner);
            return WalkEnd::Whole;
        }
        const DcmTagKey key = tag.getXTag();
        const bool creator = (key.getGroup() & 1) != 0 && key.getElement() >= 0x10 &&
                             key.getElement() <= 0xFF && element->isLeaf();
        if (!creator || length > MAX_CREATOR_LENGTH)
            return skip(length);
        // A private creator names the dictionary's entries for its block: read as the
        // library reads it.
        const offile_off_t before = in_.tell();
        element->transferInit();
        const OFCondition status = element->read(in_, inner, EGL_noChange, DCM_MaxReadLength);
        element->transferEnd();
        if (status.bad() || in_.tell() - before != static_cast<offile_off_t>(length))
            return whole_ ? WalkEnd::Overrun : cutShort();
        at.creators->updateCache(element.get());
        return WalkEnd::Whole;
    }

    DcmInputStream& in_;
    bool whole_;
    std::vector<unsigned char> scratch_ = std::vector<unsigned char>(SCRATCH_BYTES);
    std::vector<Level> open_;
    unsigned deepest_ = 0;
    unsigned outOfOrder_ = 0;
    std::uint64_t elements_ = 0;
    bool finished_ = false;
};

}  // namespace

WalkResult walkDataset(DcmInputStream& in, E_TransferSyntax xfer, bool whole) {
    return Walker(in, xfer, whole).run();
}

unsigned treeDepth(DcmObject& root) {
    // (container, its child last visited, the container's level)
    struct Visit {
        DcmObject* container;
        DcmObject* child;
        unsigned level;
    };
    std::vector<Visit> path{{&root, nullptr, 0}};
    unsigned deepest = 0;
    while (!path.empty()) {
        Visit& at = path.back();
        at.child = at.container->nextInContainer(at.child);
        if (at.child == nullptr) {
            path.pop_back();
            continue;
        }
        if (at.child->isLeaf())
            continue;
        const unsigned level = at.level + 1;
        deepest = std::max(deepest, level);
        path.push_back({at.child, nullptr, level});
    }
    return deepest;
}
