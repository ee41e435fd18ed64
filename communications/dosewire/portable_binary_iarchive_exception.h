#pragma once

#include <boost/archive/archive_exception.hpp>

#include "dosewire/DosewireExport.h"

// Failure of the portable binary reader that Boost's own codes do not cover. Its Boost code
// is other_exception.
class DOSEWIRE_API portable_binary_iarchive_exception : public boost::archive::archive_exception {
public:
    enum exception_code {
        incompatible_integer_size = 0,  // integer too wide for its target type
        limits_exceeded = 1             // a size read from the archive exceeds its class limits
    };
    explicit portable_binary_iarchive_exception(exception_code code = incompatible_integer_size);
    const char* what() const noexcept override;

    exception_code portableCode() const { return m_code; }

private:
    exception_code m_code;
};
