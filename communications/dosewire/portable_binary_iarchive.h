#pragma once

// Reader of the portable binary archive (encodings in portable_binary_oarchive.h).
//
// Integers: the reader's limit is the size of the target type; a length byte whose magnitude
// exceeds it throws portable_binary_iarchive_exception ("integer cannot be represented"), the
// length byte 0x80 and a short stream throw archive_exception input_stream_error. Limits of
// the framing integers: tracking flag 1 (any non-zero value is true), class id 2 (16-bit
// signed; below -1, or beyond the classes read so far, refused as unregistered_class), object id 4,
// class version 4, library version 2, item version 4, collection size 8.
//
// The header: a wrong signature throws invalid_signature, a library version above 11 throws
// unsupported_version; versions 0..11 are all read as 11. The flag byte fixes the byte order
// of the integers that follow.
//
// Untrusted sizes: nothing read from the archive may make the reader allocate more than the
// bytes still unread could fill. Strings and collection sizes are checked here; a load()
// that allocates from a size it has read must call requireAvailable() first, for example
//     std::size_t n; ar >> n;
//     ar.requireAvailable(n, sizeof(float));   // throws input_stream_error if n floats
//                                              // cannot follow; safe against overflow
// Collection sizes are checked at one byte per element (each element takes at least one).
// The checks need a seekable stream buffer: read untrusted archives from a std::stringstream
// (decompressed first), not through a filtering stream, which cannot tell what remains.
//
// Pointers: an object reference in place of a pointer's object is refused (pointer_conflict).
// Every pointer target of this system is a private copy written once, and Boost would hand
// out the address of an object that the archive does not own (a member read by value, or an
// element of a temporary) to a shared pointer.
//
// Failed reads through shared pointers: Boost allocates a pointer's target before reading its
// members and does not free it when the read throws (a failed invariant, a short stream). For
// every Tavri class the target is registered with the archive when it is built, handed over
// when its shared pointer owns it, and destroyed with the archive otherwise. A class that
// needs its own load_construct_data for this archive does the same: call
// ar.takePointerTarget() before building, and ar.adoptPending(t, destroy) when it was true.

#include <boost/archive/basic_archive.hpp>
#include <boost/archive/basic_binary_iprimitive.hpp>
#include <boost/archive/detail/common_iarchive.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/access.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/item_version_type.hpp>
#include <boost/serialization/level.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/shared_ptr.hpp>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dosewire/DosewireExport.h"
#include "dosewire/portable_binary_iarchive_exception.h"
#include "dosewire/portable_binary_oarchive.h"

class DOSEWIRE_API portable_binary_iarchive
    : public boost::archive::basic_binary_iprimitive<portable_binary_iarchive, char,
                                                     std::char_traits<char>>,
      public boost::archive::detail::common_iarchive<portable_binary_iarchive> {
    typedef boost::archive::basic_binary_iprimitive<portable_binary_iarchive, char,
                                                    std::char_traits<char>>
        primitive_base_t;
    typedef boost::archive::detail::common_iarchive<portable_binary_iarchive> archive_base_t;
    friend archive_base_t;
    friend primitive_base_t;
    friend class boost::archive::detail::interface_iarchive<portable_binary_iarchive>;
    friend class boost::archive::load_access;

public:
    // Reads and checks the header (see above).
    explicit portable_binary_iarchive(std::istream& is, unsigned int flags = 0);
    portable_binary_iarchive(std::streambuf& sb, unsigned int flags = 0);

    // Bytes not yet read; the largest size_t when the stream cannot tell (not seekable).
    std::size_t remainingBytes();
    // Throws archive_exception input_stream_error unless count items of bytesPerItem bytes
    // each can still follow in the stream (count * bytesPerItem computed without overflow).
    void requireAvailable(std::uint64_t count, std::size_t bytesPerItem);

    ~portable_binary_iarchive();

    // A pointer's target that Boost has built and that no shared pointer owns yet; destroyed
    // with the archive unless released.
    // True once right after a pointer's class id (and its preamble or new object id) has been
    // read: the object Boost builds next is that pointer's target on the heap, and not, say, a
    // vector element on the stack. Any other read clears it.
    bool takePointerTarget() {
        const bool target = m_pointerTargetNext;
        m_pointerTargetNext = false;
        return target;
    }
    void adoptPending(void* object, void (*destroy)(void*));
    void releasePending(const void* object);

    // Reads n floats written by portable_binary_oarchive::saveFloats (or one by one).
    void loadFloats(float* values, std::size_t n);

    // Primitive decoders, called by Boost's framing (public for its access classes).
    template <class T>
    void load(T& t) {
        static_assert(std::is_integral<T>::value || std::is_enum<T>::value,
                      "only integers use the integer encoding");
        m_pointerTargetNext = false;
        t = static_cast<T>(load_impl(sizeof(T)));
    }
    void load(bool& t) {
        m_pointerTargetNext = false;
        t = load_impl(sizeof(bool)) != 0;
    }
    void load(char& t) {
        m_pointerTargetNext = false;
        primitive_base_t::load(t);
    }
    void load(signed char& t) {
        m_pointerTargetNext = false;
        primitive_base_t::load(t);
    }
    void load(unsigned char& t) {
        m_pointerTargetNext = false;
        primitive_base_t::load(t);
    }
    void load(float& t) {
        m_pointerTargetNext = false;
        primitive_base_t::load(t);
    }
    void load(double& t) {
        m_pointerTargetNext = false;
        primitive_base_t::load(t);
    }
    void load(std::string& t);

    template <class T>
    void load_override(T& t) {
        noteClassRegistration<typename std::remove_const<T>::type>();
        archive_base_t::load_override(t);
    }
    void load_override(boost::archive::class_id_optional_type&) {}
    void load_override(boost::archive::class_name_type& t);
    void load_override(boost::archive::tracking_type& t) { t = load_impl(1) != 0; }
    void load_override(boost::archive::class_id_type& t);
    void load_override(boost::archive::object_id_type& t);
    void load_override(boost::archive::version_type& t) {
        t = boost::archive::version_type(static_cast<std::uint32_t>(load_impl(4)));
    }
    void load_override(boost::archive::library_version_type& t) {
        m_pointerTargetNext = false;
        t = boost::archive::library_version_type(static_cast<std::uint16_t>(load_impl(2)));
    }
    void load_override(boost::serialization::item_version_type& t) {
        m_pointerTargetNext = false;
        t = boost::serialization::item_version_type(static_cast<std::uint32_t>(load_impl(4)));
    }
    void load_override(boost::serialization::collection_size_type& t);

private:
    // Mirrors Boost's class table: Boost registers the class of every object it reads with
    // class information or tracking, and a pointer's target class before its class id. A
    // class id from the archive beyond that table would index it out of range.
    template <class T>
    void noteClassRegistration() {
        if constexpr (std::is_pointer<T>::value) {
            registerClass(
                typeid(typename std::remove_cv<typename std::remove_pointer<T>::type>::type));
        } else if constexpr (std::is_class<T>::value) {
            constexpr int level = boost::serialization::implementation_level<T>::value;
            constexpr int tracking = boost::serialization::tracking_level<T>::value;
            if constexpr (level >= boost::serialization::object_class_info ||
                          (level == boost::serialization::object_serializable &&
                           tracking != boost::serialization::track_never)) {
                registerClass(typeid(T));
            }
        }
    }
    void registerClass(const std::type_info& type) { m_classes.insert(std::type_index(type)); }

    void init(unsigned int flags);
    // Decodes one integer whose target type has maxSize bytes.
    std::int64_t load_impl(std::size_t maxSize);

    unsigned int m_flags;
    // Objects read so far (Boost numbers them from 0), and whether a pointer's class id was
    // read and its object id is still to come.
    std::uint64_t m_objectCount = 0;
    bool m_pointerPending = false;
    bool m_pointerTargetNext = false;
    std::vector<std::pair<void*, void (*)(void*)>> m_pendingTargets;
    std::unordered_set<std::type_index> m_classes;
};

BOOST_SERIALIZATION_REGISTER_ARCHIVE(portable_binary_iarchive)

namespace Tavri {
// Builds the target of a pointer (as Boost's default does) and puts it in the archive's care
// until its shared pointer owns it.
template <class T>
void load_construct_data(portable_binary_iarchive& ar, T* t, const unsigned int) {
    const bool heapTarget = ar.takePointerTarget();
    boost::serialization::access::construct(t);
    if (heapTarget) {
        ar.adoptPending(t, [](void* p) { delete static_cast<T*>(p); });
    }
}
}  // namespace Tavri

// Boost's shared pointer reading; afterwards the shared pointer owns the target.
template <class T>
void load(portable_binary_iarchive& ar, boost::shared_ptr<T>& t, const unsigned int version) {
    boost::serialization::load<portable_binary_iarchive, T>(ar, t, version);
    ar.releasePending(t.get());
}
