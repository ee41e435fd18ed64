#pragma once

#include <cstddef>
#include <streambuf>

namespace Tavri {

// Counts what is written and keeps nothing: the archive's size, so that the body is allocated
// once instead of growing (each step of growth copies the body and maps fresh pages).
class ByteCounter : public std::streambuf {
public:
    std::size_t count = 0;

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count += static_cast<std::size_t>(n);
        return n;
    }
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            ++count;
        }
        return traits_type::not_eof(c);
    }
};

}  // namespace Tavri
