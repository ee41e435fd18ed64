/*
 * Decodes the integers, strings and framing values of the portable archive for
 * Boost.Serialization. Both constructors end in init, which reads the header and then the flag
 * byte that sets the byte order for later load_impl calls. String lengths and collection sizes are
 * checked against the unread bytes before memory is sized by them. A class id sets two pointer
 * flags that the reads after it use up, and heap targets without an owner wait in m_pendingTargets
 * until they are released or the archive is destroyed.
 */
#include "dosewire/portable_binary_iarchive.h"

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_iprimitive.ipp>
#include <boost/serialization/throw_exception.hpp>
#include <cstring>
#include <limits>

namespace {

[[noreturn]] void throwArchive(boost::archive::archive_exception::exception_code code) {
    throw boost::archive::archive_exception(code);
}

}  // namespace

// The byte order is not taken from the flags argument: m_flags starts at 0 and init fills it from
// the stream.
portable_binary_iarchive::portable_binary_iarchive(std::istream& is, unsigned int flags)
    : primitive_base_t(*is.rdbuf(), 0 != (flags & boost::archive::no_codecvt)),
      archive_base_t(flags),
      m_flags(0) {
    init(flags);
}

portable_binary_iarchive::portable_binary_iarchive(std::streambuf& sb, unsigned int flags)
    : primitive_base_t(sb, 0 != (flags & boost::archive::no_codecvt)),
      archive_base_t(flags),
      m_flags(0) {
    init(flags);
}

// Targets still listed here were not handed over to a shared pointer, for example because a read
// threw. They are destroyed newest first.
portable_binary_iarchive::~portable_binary_iarchive() {
    for (auto it = m_pendingTargets.rbegin(); it != m_pendingTargets.rend(); ++it) {
        it->second(it->first);
    }
}

void portable_binary_iarchive::adoptPending(void* object, void (*destroy)(void*)) {
    m_pendingTargets.emplace_back(object, destroy);
}

// Drops the entry without calling its destroy function, since the object now has another owner. An
// address that is not listed, null included, changes nothing.
void portable_binary_iarchive::releasePending(const void* object) {
    for (auto it = m_pendingTargets.begin(); it != m_pendingTargets.end(); ++it) {
        if (it->first == object) {
            m_pendingTargets.erase(it);
            return;
        }
    }
}

// The header is decoded while m_flags is still 0, thus least significant byte first. This also
// suits big-endian archives, because the signature length 22 and library version 11 each fit in
// one byte, where order does not matter.
void portable_binary_iarchive::init(unsigned int flags) {
    if (0 == (flags & boost::archive::no_header)) {
        const std::string signature(boost::archive::BOOST_ARCHIVE_SIGNATURE());
        // The length is compared before anything is allocated for the text.
        const std::int64_t length = load_impl(8);
        if (length != static_cast<std::int64_t>(signature.size())) {
            throwArchive(boost::archive::archive_exception::invalid_signature);
        }
        std::string text(signature.size(), '\0');
        load_binary(&text[0], text.size());
        if (text != signature) {
            throwArchive(boost::archive::archive_exception::invalid_signature);
        }
        boost::archive::library_version_type version;
        load_override(version);
        if (version >
            boost::archive::library_version_type(portable_binary_archive::library_version)) {
            throwArchive(boost::archive::archive_exception::unsupported_version);
        }
        // Older headers change nothing: the framing is always read as library version 11.
        set_library_version(
            boost::archive::library_version_type(portable_binary_archive::library_version));
    }
    // The flag byte is read even with no_header, as the writer emits it in both cases. It holds
    // the high byte of the flags: 0x40 becomes 0x4000, endian_big.
    unsigned char flagByte = 0;
    primitive_base_t::load(flagByte);
    m_flags = static_cast<unsigned int>(flagByte) << 8;
}

// Reads a signed length byte, then that many bytes of magnitude. For example FE 2C 01 in
// little-endian order gives length -2, magnitude 0x012C and the result -300.
std::int64_t portable_binary_iarchive::load_impl(std::size_t maxSize) {
    signed char lengthByte = 0;
    primitive_base_t::load(lengthByte);
    if (lengthByte == 0) {
        return 0;
    }
    // Without this test, -128 would give n = 128 and be reported below as an integer too wide for
    // its target instead of as a stream error.
    if (lengthByte == std::numeric_limits<signed char>::min()) {
        throwArchive(boost::archive::archive_exception::input_stream_error);
    }
    const bool negative = lengthByte < 0;
    const std::size_t n = static_cast<std::size_t>(negative ? -lengthByte : lengthByte);
    // Must come before load_binary: n can be as large as 127, while the buffer holds 8 bytes.
    if (n > maxSize) {
        throw portable_binary_iarchive_exception();
    }
    unsigned char bytes[8] = {};
    load_binary(bytes, n);
    std::uint64_t magnitude = 0;
    const bool mostSignificantFirst = (m_flags & portable_binary_archive::endian_big) != 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Byte i of the magnitude counts from the least significant end, so big-endian input is
        // picked from the back: for 01 2C, i = 0 takes 2C.
        const unsigned char b = mostSignificantFirst ? bytes[n - 1 - i] : bytes[i];
        magnitude |= static_cast<std::uint64_t>(b) << (8 * i);
    }
    // Two's complement negation in unsigned arithmetic, then the target type's conversion.
    const std::uint64_t bits = negative ? ~magnitude + 1 : magnitude;
    return static_cast<std::int64_t>(bits);
}

// Measures by seeking to the end and back, so the read position is unchanged afterwards.
std::size_t portable_binary_iarchive::remainingBytes() {
    const auto here = m_sb.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (here == std::streampos(-1)) {
        return std::numeric_limits<std::size_t>::max();
    }
    const auto end = m_sb.pubseekoff(0, std::ios_base::end, std::ios_base::in);
    // The position is restored before the result is tested, so that a failed seek to the end does
    // not skip the early return's clean-up.
    m_sb.pubseekpos(here, std::ios_base::in);
    if (end == std::streampos(-1) || end < here) {
        return std::numeric_limits<std::size_t>::max();
    }
    return static_cast<std::size_t>(end - here);
}

// Divides instead of multiplying, so a huge count cannot wrap around. With 10 bytes left and 4 per
// item, 10 / 4 = 2, so a count of 3 throws. An item size of 0 turns the check off.
void portable_binary_iarchive::requireAvailable(std::uint64_t count, std::size_t bytesPerItem) {
    if (count == 0) {
        return;
    }
    const std::size_t remaining = remainingBytes();
    if (bytesPerItem != 0 && count > remaining / bytesPerItem) {
        throwArchive(boost::archive::archive_exception::input_stream_error);
    }
}

// Reads the block straight into values, in the byte order of memory; m_flags applies to integers
// only.
void portable_binary_iarchive::loadFloats(float* values, std::size_t n) {
    m_pointerTargetNext = false;
    if (n != 0) {
        requireAvailable(n, sizeof(float));
        load_binary(values, n * sizeof(float));
    }
}

void portable_binary_iarchive::load(std::string& t) {
    m_pointerTargetNext = false;
    const std::int64_t length = load_impl(8);
    if (length < 0) {
        throwArchive(boost::archive::archive_exception::input_stream_error);
    }
    // Has to precede the resize, which would otherwise allocate whatever length the archive
    // claims.
    requireAvailable(static_cast<std::uint64_t>(length), 1);
    t.resize(static_cast<std::size_t>(length));
    if (length > 0) {
        load_binary(&t[0], t.size());
    }
}

void portable_binary_iarchive::load_override(boost::archive::class_name_type& t) {
    std::string name;
    load(name);
    // One byte of the key buffer is kept for the terminating zero written below.
    if (name.size() > BOOST_SERIALIZATION_MAX_KEY_SIZE - 1) {
        throwArchive(boost::archive::archive_exception::invalid_class_name);
    }
    std::memcpy(t, name.data(), name.size());
    t.t[name.size()] = '\0';
}

// With three classes registered, ids 0 to 2 are accepted and 3 throws. A null pointer's -1 passes
// but clears both pointer flags, as no target follows.
void portable_binary_iarchive::load_override(boost::archive::class_id_type& t) {
    const std::int16_t id = static_cast<std::int16_t>(load_impl(2));
    // -1 is the null pointer; anything below, or beyond the classes registered so far (every
    // pointer's target class is registered before its id is read), would index Boost's class
    // table out of range.
    if (id < -1 || (id >= 0 && static_cast<std::size_t>(id) >= m_classes.size())) {
        throwArchive(boost::archive::archive_exception::unregistered_class);
    }
    t = boost::archive::class_id_type(static_cast<int>(id));
    m_pointerPending = id >= 0;
    // The pointer's preamble and object id may follow; the next object built is its target.
    m_pointerTargetNext = id >= 0;
}

// An id below m_objectCount names an object already met, which a pointer may not refer to; any
// other id counts as a new object. After ids 0 and 1 the count is 2, so a pointer with id 1 throws
// and id 2 raises the count to 3. m_pointerTargetNext is left set, because the target is built
// after this read.
void portable_binary_iarchive::load_override(boost::archive::object_id_type& t) {
    const std::uint32_t id = static_cast<std::uint32_t>(load_impl(4));
    const bool forPointer = m_pointerPending;
    // Cleared at once so that the pointer rule applies to this one id and not to objects nested in
    // the target.
    m_pointerPending = false;
    if (id < m_objectCount) {
        if (forPointer) {
            throwArchive(boost::archive::archive_exception::pointer_conflict);
        }
    } else {
        ++m_objectCount;
    }
    t = boost::archive::object_id_type(id);
}

void portable_binary_iarchive::load_override(boost::serialization::collection_size_type& t) {
    m_pointerTargetNext = false;
    // A negative count turns into a very large unsigned one, which the check below refuses when
    // the stream can tell its size.
    const std::uint64_t count = static_cast<std::uint64_t>(load_impl(8));
    // Boost reserves or resizes to the count before reading elements: a lying count must not
    // become an allocation.
    requireAvailable(count, 1);
    t = boost::serialization::collection_size_type(static_cast<std::size_t>(count));
}

namespace boost {
namespace archive {
namespace detail {
// Boost's library instantiates these templates for its own archives only, so a custom archive has
// to do it here or fail to link.
template class archive_serializer_map<portable_binary_iarchive>;
}
template class basic_binary_iprimitive<portable_binary_iarchive, char, std::char_traits<char>>;
}  // namespace archive
}  // namespace boost
