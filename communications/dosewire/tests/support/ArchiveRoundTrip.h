#pragma once

// Writing value objects into a portable binary archive and reading them back, by value and
// through shared pointers as the protocol messages carry them.

#include <sstream>
#include <string>

#include <boost/serialization/shared_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"
#include "dosewire/tests/ArchiveBytes.h"

namespace round_trip {

// Whole archive (header included) holding one object.
template <class T>
std::string write(const T& value) {
    return archive_bytes::write(value);
}

// Reads one object from a whole archive into an existing object.
template <class T>
void read(const std::string& archive, T& value) {
    std::stringstream ss(archive);
    portable_binary_iarchive ar(ss);
    ar >> value;
}

template <class T>
std::string writePointer(const boost::shared_ptr<T>& p) {
    return archive_bytes::write(p);
}

template <class T>
boost::shared_ptr<T> readPointer(const std::string& archive) {
    boost::shared_ptr<T> p;
    read(archive, p);
    return p;
}

// The body (bytes after the 27 header bytes) as hex, and back to a whole archive.
inline std::string bodyHex(const std::string& archive) {
    return archive_bytes::toHex(archive.substr(archive_bytes::header().size()));
}

inline std::string fromBodyHex(const std::string& hex) {
    return archive_bytes::header() + archive_bytes::fromHex(hex);
}

}  // namespace round_trip
