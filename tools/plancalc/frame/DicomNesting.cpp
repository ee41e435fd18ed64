#include "plancalc/frame/DicomNesting.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dctag.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <boost/iostreams/filter/zlib.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

enum class Syntax { ImplicitLittle, ExplicitLittle, ExplicitBig };

const std::uint32_t UNDEFINED = 0xFFFFFFFFu;
const std::uint16_t ITEM_GROUP = 0xFFFE;
const std::uint16_t ITEM = 0xE000;
const std::uint16_t ITEM_END = 0xE00D;
const std::uint16_t SEQUENCE_END = 0xE0DD;

// The longest transfer syntax UID is 64 characters; a longer value names none.
const std::uint32_t MAX_UID_LENGTH = 64;

// Byte reads and skips over the stream, at a known position; a short read fails. A stream that
// cannot seek (an inflating one) skips by reading.
class Reader {
public:
    Reader(std::istream& in, std::uint64_t start, bool seekable = true)
        : in_(in), position_(start), seekable_(seekable) {
        in_.clear();
        if (seekable_)
            in_.seekg(static_cast<std::streamoff>(start));
    }

    bool read(unsigned char* out, std::size_t n) {
        in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
        if (static_cast<std::size_t>(in_.gcount()) != n)
            return false;
        position_ += n;
        return true;
    }

    // Skipping past the end of a seekable stream is found by the next read; in a stream that
    // cannot seek it is remembered.
    void skip(std::uint64_t n) {
        position_ += n;
        if (seekable_) {
            in_.seekg(static_cast<std::streamoff>(position_));
            return;
        }
        in_.ignore(static_cast<std::streamsize>(n));
        if (static_cast<std::uint64_t>(in_.gcount()) != n)
            overrun_ = true;
    }

    std::uint64_t position() const { return position_; }
    // Whether a value skipped in a stream that cannot seek ran past its end.
    bool overrun() const { return overrun_; }

private:
    std::istream& in_;
    std::uint64_t position_;
    bool seekable_;
    bool overrun_ = false;
};

std::uint16_t word(const unsigned char* b, bool big) {
    return big ? static_cast<std::uint16_t>(b[0] << 8 | b[1])
               : static_cast<std::uint16_t>(b[1] << 8 | b[0]);
}

std::uint32_t doubleWord(const unsigned char* b, bool big) {
    const std::uint32_t b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
    return big ? (b0 << 24 | b1 << 16 | b2 << 8 | b3) : (b3 << 24 | b2 << 16 | b1 << 8 | b0);
}

// VRs whose explicit form carries two reserved bytes and a 32-bit length. The library reads
// an unknown VR in the same form.
bool longForm(const unsigned char* vr) {
    static const char* const SHORT[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT",
                                        "FL", "FD", "IS", "LO", "LT", "PN", "SH",
                                        "SL", "SS", "ST", "TM", "UI", "UL", "US"};
    for (const char* s : SHORT)
        if (vr[0] == s[0] && vr[1] == s[1])
            return false;
    return true;
}

struct Element {
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    bool sequence = false;         // opens a level of items
    bool fragments = false;        // encapsulated pixel data: items skipped, not levels
    bool implicitContent = false;  // UN of undefined length: its items are implicit VR
    std::uint32_t length = 0;
};

bool isSequenceTag(std::uint16_t group, std::uint16_t element) {
    return DcmTag(group, element).getEVR() == EVR_SQ;
}

// The header of the element at the reader's position.
bool readElement(Reader& r, Syntax syntax, Element& e) {
    const bool big = syntax == Syntax::ExplicitBig;
    unsigned char b[8];
    if (!r.read(b, 8))
        return false;
    e.group = word(b, big);
    e.element = word(b + 2, big);
    e.sequence = false;
    e.fragments = false;
    e.implicitContent = false;
    if (e.group == ITEM_GROUP || syntax == Syntax::ImplicitLittle) {
        e.length = doubleWord(b + 4, big);
        if (e.group != ITEM_GROUP && e.length == UNDEFINED) {
            e.fragments = e.group == 0x7FE0 && e.element == 0x0010;
            e.sequence = !e.fragments;
        } else if (e.group != ITEM_GROUP) {
            e.sequence = isSequenceTag(e.group, e.element);
        }
        return true;
    }
    const unsigned char vr[2] = {b[4], b[5]};
    if (!longForm(vr)) {
        e.length = word(b + 6, big);
        return true;
    }
    unsigned char l[4];
    if (!r.read(l, 4))
        return false;
    e.length = doubleWord(l, big);
    const bool sq = vr[0] == 'S' && vr[1] == 'Q';
    const bool un = vr[0] == 'U' && vr[1] == 'N';
    if (sq || (un && e.length == UNDEFINED)) {
        e.sequence = true;
        e.implicitContent = un;
    } else if (e.length == UNDEFINED)
        e.fragments = true;
    return true;
}

enum class Level { Sequence, Item, Fragments };

struct Open {
    Level level;
    std::uint64_t end;  // OPEN_END: undefined length
    Syntax syntax;      // of the level's own elements
};

const std::uint64_t OPEN_END = ~std::uint64_t{0};

struct Walk {
    unsigned depth = 0;              // stopping one past the bound
    bool overrun = false;            // a value ran past the end of a stream that cannot seek
    bool deflated = false;           // the meta group names the deflated syntax
    std::uint64_t datasetStart = 0;  // after the preamble and the meta group
};

// The nesting of the dataset from `start` in `syntax`.
Walk walkDataset(std::istream& in, std::uint64_t start, Syntax syntax, bool seekable = true) {
    Reader r(in, start, seekable);
    std::vector<Open> open;
    unsigned deepest = 0;
    const auto levels = [&open] {
        return static_cast<unsigned>(std::count_if(
            open.begin(), open.end(), [](const Open& o) { return o.level != Level::Fragments; }));
    };
    const auto enter = [&](Level level, std::uint32_t length, Syntax inner) {
        open.push_back({level, length == UNDEFINED ? OPEN_END : r.position() + length, inner});
        deepest = std::max(deepest, levels());
    };
    Element e;
    while (deepest <= DicomNesting::MAX_DEPTH) {
        while (!open.empty() && open.back().end != OPEN_END && r.position() >= open.back().end)
            open.pop_back();
        const Syntax current = open.empty() ? syntax : open.back().syntax;
        if (!readElement(r, current, e))
            break;
        const Level inside = open.empty() ? Level::Item : open.back().level;
        if (e.group == ITEM_GROUP) {
            if (e.element == ITEM && inside == Level::Sequence) {
                enter(Level::Item, e.length, current);
            } else if (e.element == ITEM && inside == Level::Fragments && e.length != UNDEFINED) {
                r.skip(e.length);
            } else if (e.element == ITEM_END && inside == Level::Item && !open.empty()) {
                open.pop_back();
            } else if (e.element == SEQUENCE_END && inside != Level::Item) {
                open.pop_back();
            } else {
                break;  // no longer elements: the library's reading fails here too
            }
        } else if (inside != Level::Item) {
            break;
        } else if (e.sequence) {
            enter(Level::Sequence, e.length, e.implicitContent ? Syntax::ImplicitLittle : current);
        } else if (e.fragments) {
            open.push_back({Level::Fragments, OPEN_END, current});
        } else {
            r.skip(e.length);
        }
        if (r.overrun())
            break;
    }
    return {deepest, r.overrun()};
}

// The meta group's end and the transfer syntax it names ("" when none). The library reads the
// group as far as its group length (0002,0000) says, whatever the tags inside; without one,
// as long as the tags are of group 0002.
std::uint64_t walkMetaGroup(std::istream& in, std::uint64_t start, std::string& syntax) {
    Reader r(in, start);
    Element e;
    std::uint64_t end = start;
    std::uint64_t groupEnd = 0;  // 0: no group length
    for (std::uint64_t at = r.position(); readElement(r, Syntax::ExplicitLittle, e);
         at = r.position()) {
        const bool inside = e.group == 0x0002 || (groupEnd != 0 && at < groupEnd);
        if (!inside || e.sequence || e.fragments)
            break;
        if (e.group == 0x0002 && e.element == 0x0000 && e.length == 4 && at == start) {
            unsigned char value[4];
            if (!r.read(value, 4))
                break;
            groupEnd = r.position() + doubleWord(value, false);
        } else if (e.group == 0x0002 && e.element == 0x0010 && e.length <= MAX_UID_LENGTH) {
            std::array<unsigned char, MAX_UID_LENGTH> uid{};
            if (!r.read(uid.data(), e.length))
                break;
            syntax.assign(reinterpret_cast<const char*>(uid.data()), e.length);
            while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' '))
                syntax.pop_back();
        } else {
            r.skip(e.length);
        }
        end = r.position();
    }
    return end;
}

}  // namespace

namespace {

// `inflated` reads the raw deflate stream of `in` from `start`.
void inflate(boost::iostreams::filtering_istream& inflated, std::istream& in, std::uint64_t start) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(start));
    boost::iostreams::zlib_params raw;
    raw.noheader = true;
    inflated.push(boost::iostreams::zlib_decompressor(raw));
    inflated.push(in);
}

// The dataset from `start` inflated, as the library inflates a deflated one before it parses.
Walk walkDeflated(std::istream& in, std::uint64_t start) {
    boost::iostreams::filtering_istream inflated;
    inflate(inflated, in, start);
    return walkDataset(inflated, 0, Syntax::ExplicitLittle, false);
}

const char* const DEFLATED = "1.2.840.10008.1.2.1.99";

// Where the dataset starts, after the preamble and the meta group, and the syntax the meta
// group names ("" when none).
std::uint64_t datasetStart(std::istream& in, std::string& named) {
    unsigned char head[132] = {};
    in.clear();
    in.seekg(0);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    std::uint64_t start = 0;
    if (got == sizeof head && std::memcmp(head + 128, "DICM", 4) == 0)
        start = 132;
    if (start == 132 || (got >= 2 && head[0] == 0x02 && head[1] == 0x00))
        start = walkMetaGroup(in, start, named);
    return start;
}

Walk walkNamed(std::istream& in, std::uint64_t start, const std::string& named) {
    // Deflated explicit little endian: the library inflates the dataset and then parses it.
    if (named == DEFLATED)
        return walkDeflated(in, start);
    if (named == "1.2.840.10008.1.2")
        return walkDataset(in, start, Syntax::ImplicitLittle);
    if (named == "1.2.840.10008.1.2.2")
        return walkDataset(in, start, Syntax::ExplicitBig);
    if (!named.empty())
        return walkDataset(in, start, Syntax::ExplicitLittle);
    // No syntax named: every reading the library might take, deflated too, the deepest counting.
    Walk deepest;
    for (Syntax s : {Syntax::ImplicitLittle, Syntax::ExplicitLittle, Syntax::ExplicitBig})
        deepest.depth = std::max(deepest.depth, walkDataset(in, start, s).depth);
    deepest.depth = std::max(deepest.depth, walkDeflated(in, start).depth);
    return deepest;
}

Walk walkFile(std::istream& in) {
    std::string named;
    const std::uint64_t start = datasetStart(in, named);
    Walk walk = walkNamed(in, start, named);
    walk.deflated = named == DEFLATED;
    walk.datasetStart = start;
    return walk;
}

// The refusal of the walked file at `path`; empty when the library may parse it.
std::string refusalOf(const std::string& path, const Walk& walk) {
    if (walk.depth > DicomNesting::MAX_DEPTH)
        return DicomNesting::refusal(path);
    if (walk.overrun)
        return "DICOM file '" + path +
               "' holds a value longer than the rest of its deflated dataset and is not read.";
    return std::string();
}

// A file of the user's own in the temporary directory, removed with the object.
class TemporaryFile {
public:
    TemporaryFile() {
        std::string pattern =
            (boost::filesystem::temp_directory_path() / "dosvara-inflated-XXXXXX").string();
        const int descriptor = mkstemp(&pattern[0]);
        if (descriptor < 0)
            return;
        ::close(descriptor);
        path_ = pattern;
    }
    ~TemporaryFile() {
        if (!path_.empty())
            std::remove(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The deflated dataset of `in` from `start`, inflated into `to`; false when it inflates to more
// than MAX_INFLATED_BYTES or cannot be written.
bool inflateInto(std::istream& in, std::uint64_t start, const std::string& to) {
    boost::iostreams::filtering_istream inflated;
    inflate(inflated, in, start);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 16);
    std::uint64_t written = 0;
    try {
        while (inflated) {
            inflated.read(block.data(), static_cast<std::streamsize>(block.size()));
            const std::streamsize got = inflated.gcount();
            written += static_cast<std::uint64_t>(got);
            if (written > DicomNesting::MAX_INFLATED_BYTES)
                return false;
            out.write(block.data(), got);
        }
    } catch (const std::exception&) {
        // A damaged stream ends the dataset where it stops inflating, as in the library.
    }
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

OFCondition DicomNesting::load(DcmFileFormat& file, const std::string& path,
                               std::uint32_t maxReadLength) {
    std::ifstream in(path, std::ios::binary);
    Walk walk;
    if (in.is_open()) {
        walk = walkFile(in);
        const std::string refused = refusalOf(path, walk);
        if (!refused.empty())
            return makeOFCondition(OFM_dcmdata, 1, OF_error, refused.c_str());
    }
    if (!walk.deflated) {
        // Where the library reads a damaged meta group otherwise than the walk, it may still
        // find the deflated syntax there and inflate: such a file is refused.
        DcmFileFormat meta;
        OFString syntax;
        if (meta.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, 0, ERM_metaOnly).good() &&
            meta.getMetaInfo() != nullptr &&
            meta.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, syntax).good() &&
            syntax == DEFLATED) {
            const std::string text = "DICOM file '" + path +
                                     "' names the deflated syntax in a damaged meta group and "
                                     "is not read.";
            return makeOFCondition(OFM_dcmdata, 1, OF_error, text.c_str());
        }
        return file.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, maxReadLength,
                             ERM_autoDetect);
    }
    // Inflated into a file first: the library measures a value's length against the bytes of a
    // file, but allocates whatever an inflating stream claims.
    const TemporaryFile inflated;
    if (inflated.path().empty() || !inflateInto(in, walk.datasetStart, inflated.path())) {
        const std::string text = "DICOM file '" + path + "' inflates to more than " +
                                 std::to_string(MAX_INFLATED_BYTES) +
                                 " bytes or cannot be inflated and is not read.";
        return makeOFCondition(OFM_dcmdata, 1, OF_error, text.c_str());
    }
    OFCondition loaded = file.loadFile(inflated.path().c_str(), EXS_LittleEndianExplicit,
                                       EGL_noChange, DCM_MaxReadLength, ERM_dataset);
    if (loaded.good())
        loaded = file.loadAllDataIntoMemory();
    return loaded;
}

unsigned DicomNesting::depth(std::istream& in) {
    return walkFile(in).depth;
}

bool DicomNesting::tooDeep(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return in.is_open() && depth(in) > MAX_DEPTH;
}

std::string DicomNesting::check(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return std::string();
    return refusalOf(path, walkFile(in));
}

std::string DicomNesting::refusal(const std::string& path) {
    return "DICOM file '" + path + "' nests sequences more than " + std::to_string(MAX_DEPTH) +
           " levels deep and is not read.";
}
