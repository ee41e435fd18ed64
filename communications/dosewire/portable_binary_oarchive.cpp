/*
 * Encodes values for the portable archive while Boost.Serialization drives the order of the calls.
 * Both constructors keep just the endian bits in m_flags and run init, so the header and flag byte
 * precede all objects. Integers and string lengths go through save_impl, which uses as few bytes
 * as the magnitude needs.
 */
#include "dosewire/portable_binary_oarchive.h"

#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_binary_oprimitive.ipp>

portable_binary_oarchive::portable_binary_oarchive(std::ostream& os, unsigned int flags)
    : primitive_base_t(*os.rdbuf(), 0 != (flags & boost::archive::no_codecvt)),
      archive_base_t(flags),
      m_flags(flags &
              (portable_binary_archive::endian_big | portable_binary_archive::endian_little)) {
    init(flags);
}

portable_binary_oarchive::portable_binary_oarchive(std::streambuf& sb, unsigned int flags)
    : primitive_base_t(sb, 0 != (flags & boost::archive::no_codecvt)),
      archive_base_t(flags),
      m_flags(flags &
              (portable_binary_archive::endian_big | portable_binary_archive::endian_little)) {
    init(flags);
}

void portable_binary_oarchive::init(unsigned int flags) {
    // Tested before the first save, so a refused combination leaves the stream untouched.
    if (m_flags == (portable_binary_archive::endian_big | portable_binary_archive::endian_little)) {
        throw portable_binary_oarchive_exception();
    }
    if (0 == (flags & boost::archive::no_header)) {
        save(std::string(boost::archive::BOOST_ARCHIVE_SIGNATURE()));
        save_impl(portable_binary_archive::library_version);
    }
    // Written with or without a header, since the reader expects it either way. The endian bits
    // fit one byte after the shift: 0x4000 gives 0x40, and no bit gives 0.
    save(static_cast<unsigned char>(m_flags >> 8));
}

void portable_binary_oarchive::save_impl(std::int64_t value) {
    if (value == 0) {
        primitive_base_t::save(static_cast<signed char>(0));
        return;
    }
    // Magnitude in unsigned arithmetic, so that the most negative value needs no negation.
    const std::uint64_t magnitude =
        value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
    // Finds the smallest byte count: for 300, 300 >> 8 is 1, so n becomes 2, and 300 >> 16 is 0,
    // which ends the loop. The bound n < 8 also prevents a shift by 64, which is undefined.
    int n = 1;
    while (n < 8 && (magnitude >> (8 * n)) != 0) {
        ++n;
    }
    // The sign travels in the length byte alone; the bytes after it hold the magnitude, so -300 is
    // FE 2C 01.
    primitive_base_t::save(static_cast<signed char>(value < 0 ? -n : n));
    unsigned char bytes[8];
    for (int i = 0; i < n; ++i) {
        bytes[i] = static_cast<unsigned char>(magnitude >> (8 * i));
    }
    if (m_flags & portable_binary_archive::endian_big) {
        for (int i = 0; i < n / 2; ++i) {
            std::swap(bytes[i], bytes[n - 1 - i]);
        }
    }
    save_binary(bytes, static_cast<std::size_t>(n));
}

void portable_binary_oarchive::save(const std::string& t) {
    save_impl(static_cast<std::int64_t>(t.size()));
    // An empty string is complete with its length byte 00.
    if (!t.empty()) {
        save_binary(t.data(), t.size());
    }
}

void portable_binary_oarchive::save_override(const boost::archive::class_name_type& t) {
    save(std::string(t));
}

void portable_binary_oarchive::saveFloats(const float* values, std::size_t n) {
    if (n != 0) {
        save_binary(values, n * sizeof(float));
    }
}

namespace boost {
namespace archive {
namespace detail {
// Emits the template code from the .ipp files for this archive, which Boost's own library does not
// contain.
template class archive_serializer_map<portable_binary_oarchive>;
}
template class basic_binary_oprimitive<portable_binary_oarchive, char, std::char_traits<char>>;
}  // namespace archive
}  // namespace boost
