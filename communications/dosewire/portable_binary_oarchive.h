#pragma once

// Writer of the portable binary archive that carries every value between client and server.
// Boost.Serialization supplies the object framing; this class decides how each primitive
// becomes bytes:
//   - every integral and enumeration type, bool and each of Boost's framing integers (tracking
//     flag, class id, class id reference, object id, object reference, class version, library
//     version, item version, collection size): a signed length byte n, then the n low-order
//     bytes of the magnitude, least significant first (most significant first with
//     endian_big); 0 is the single byte 00, a negative value has length byte -n;
//   - char, signed char, unsigned char: one raw byte; float, double: raw, in memory order;
//   - std::string: its length as an integer, then the characters;
//   - the optional class id: nothing; class names are never written by this system.
// The header (unless no_header): "serialization::archive" as a string, library version 11,
// then always one raw flag byte (the endian flags >> 8).

#include <boost/archive/basic_archive.hpp>
#include <boost/archive/basic_binary_oprimitive.hpp>
#include <boost/archive/detail/common_oarchive.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "dosewire/DosewireExport.h"
#include "dosewire/portable_binary_oarchive_exception.h"

namespace portable_binary_archive {
// Integers most significant byte first.
constexpr unsigned int endian_big = 0x4000;
// Integers least significant byte first (the default without either bit).
constexpr unsigned int endian_little = 0x8000;
// The library version written into every header, whatever Boost's own is.
constexpr unsigned int library_version = 11;
}  // namespace portable_binary_archive

class DOSEWIRE_API portable_binary_oarchive
    : public boost::archive::basic_binary_oprimitive<portable_binary_oarchive, char,
                                                     std::char_traits<char>>,
      public boost::archive::detail::common_oarchive<portable_binary_oarchive> {
    typedef boost::archive::basic_binary_oprimitive<portable_binary_oarchive, char,
                                                    std::char_traits<char>>
        primitive_base_t;
    typedef boost::archive::detail::common_oarchive<portable_binary_oarchive> archive_base_t;
    friend archive_base_t;
    friend primitive_base_t;
    friend class boost::archive::detail::interface_oarchive<portable_binary_oarchive>;
    friend class boost::archive::save_access;

public:
    // Writes the header; throws portable_binary_oarchive_exception when both endian bits are
    // set, before anything is written.
    explicit portable_binary_oarchive(std::ostream& os, unsigned int flags = 0);
    portable_binary_oarchive(std::streambuf& sb, unsigned int flags = 0);

    // Writes n floats as one raw block in memory order: the same bytes as n single floats.
    void saveFloats(const float* values, std::size_t n);

    // Keeps an object alive until the archive ends. Boost tracks objects by address; a
    // temporary that holds tracked objects (an Array's vector view) must not be freed and its
    // address reused while the archive can still meet objects of the same class.
    void keepAlive(std::shared_ptr<const void> object) { m_keptAlive.push_back(std::move(object)); }

    // Primitive encoders, called by Boost's framing (public for its access classes).
    template <class T>
    void save(const T& t) {
        static_assert(std::is_integral<T>::value || std::is_enum<T>::value,
                      "only integers use the integer encoding");
        save_impl(static_cast<std::int64_t>(t));
    }
    void save(const bool& t) { save_impl(t ? 1 : 0); }
    void save(const char& t) { primitive_base_t::save(t); }
    void save(const signed char& t) { primitive_base_t::save(t); }
    void save(const unsigned char& t) { primitive_base_t::save(t); }
    void save(const float& t) { primitive_base_t::save(t); }
    void save(const double& t) { primitive_base_t::save(t); }
    void save(const std::string& t);

    template <class T>
    void save_override(const T& t) {
        archive_base_t::save_override(t);
    }
    void save_override(const boost::archive::class_id_optional_type&) {}
    void save_override(const boost::archive::class_name_type& t);
    void save_override(const boost::archive::tracking_type& t) { save_impl(t.t ? 1 : 0); }
    void save_override(const boost::archive::class_id_type& t) {
        save_impl(static_cast<std::int16_t>(t));
    }
    void save_override(const boost::archive::class_id_reference_type& t) {
        save_impl(static_cast<std::int16_t>(t));
    }
    void save_override(const boost::archive::object_id_type& t) {
        save_impl(static_cast<std::uint32_t>(t));
    }
    void save_override(const boost::archive::object_reference_type& t) {
        save_impl(static_cast<std::uint32_t>(t));
    }
    void save_override(const boost::archive::version_type& t) {
        save_impl(static_cast<std::uint32_t>(t));
    }
    void save_override(const boost::archive::library_version_type& t) {
        save_impl(static_cast<std::uint16_t>(t));
    }
    void save_override(const boost::serialization::item_version_type& t) {
        save_impl(static_cast<std::uint32_t>(t));
    }
    void save_override(const boost::serialization::collection_size_type& t) {
        save_impl(static_cast<std::int64_t>(static_cast<std::size_t>(t)));
    }

private:
    void init(unsigned int flags);
    void save_impl(std::int64_t value);

    unsigned int m_flags;
    std::vector<std::shared_ptr<const void>> m_keptAlive;
};

BOOST_SERIALIZATION_REGISTER_ARCHIVE(portable_binary_oarchive)
