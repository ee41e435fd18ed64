#pragma once

#include <boost/archive/archive_exception.hpp>

#include "dosewire/DosewireExport.h"

// Failure of the portable binary writer that Boost's own codes do not cover.
class DOSEWIRE_API portable_binary_oarchive_exception : public boost::archive::archive_exception {
public:
    enum exception_code {
        invalid_flags = 0  // both endian bits given
    };
    explicit portable_binary_oarchive_exception(exception_code code = invalid_flags);
    const char* what() const noexcept override;

    exception_code portableCode() const { return m_code; }

private:
    exception_code m_code;
};
