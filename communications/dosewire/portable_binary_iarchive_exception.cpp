/*
 * Gives the reader's own failures other_exception as their Boost code and keeps the precise reason
 * in m_code, from which what() picks its text.
 */
#include "dosewire/portable_binary_iarchive_exception.h"

portable_binary_iarchive_exception::portable_binary_iarchive_exception(exception_code code)
    : boost::archive::archive_exception(boost::archive::archive_exception::other_exception),
      m_code(code) {}

const char* portable_binary_iarchive_exception::what() const noexcept {
    switch (m_code) {
        case incompatible_integer_size:
            return "integer cannot be represented";
        case limits_exceeded:
            return "size read exceeds the limits of its class";
    }
    // Reached only when m_code matches no enumerator.
    return boost::archive::archive_exception::what();
}
