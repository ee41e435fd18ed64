#pragma once

#include <boost/core/noncopyable.hpp>
#include <cstdint>
#include <string>

namespace zad {

// A log destination. The registry calls these under its write mutex, so an
// implementation needs no locking of its own.
class channel : private boost::noncopyable {
public:
    virtual void write(std::uint32_t line, const std::string& file, const std::string& function,
                       const std::string& text) = 0;
    virtual void enter(std::uint32_t line, const std::string& file,
                       const std::string& function) = 0;
    virtual void leave(const std::string& file, const std::string& function) = 0;
    virtual ~channel() = default;
};

}  // namespace zad
