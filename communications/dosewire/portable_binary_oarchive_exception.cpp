/*
 * Gives the writer's own failures other_exception as their Boost code, with the precise reason
 * held in m_code and turned into text by what().
 */
#include "dosewire/portable_binary_oarchive_exception.h"

portable_binary_oarchive_exception::portable_binary_oarchive_exception(exception_code code)
    : boost::archive::archive_exception(boost::archive::archive_exception::other_exception),
      m_code(code) {}

const char* portable_binary_oarchive_exception::what() const noexcept {
    switch (m_code) {
        case invalid_flags:
            return "cannot be both big and little endian";
    }
    return "programmer error";
}
