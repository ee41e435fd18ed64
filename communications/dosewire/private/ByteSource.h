#pragma once

#include <cstddef>
#include <ios>
#include <streambuf>

namespace Tavri {

// A read-only stream buffer over bytes that stay owned by the caller. It is seekable, so
// the archive reader can compare counts announced by the peer with the bytes left.
class ByteSource : public std::streambuf {
public:
    ByteSource(const char* data, std::size_t length) {
        char* p = const_cast<char*>(data);
        setg(p, p, p + length);
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
        if (!(which & std::ios_base::in)) {
            return pos_type(off_type(-1));
        }
        off_type base = 0;
        if (dir == std::ios_base::cur) {
            base = gptr() - eback();
        } else if (dir == std::ios_base::end) {
            base = egptr() - eback();
        }
        const off_type target = base + off;
        if (target < 0 || target > egptr() - eback()) {
            return pos_type(off_type(-1));
        }
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

}  // namespace Tavri
