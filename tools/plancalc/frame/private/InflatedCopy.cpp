#include "plancalc/frame/private/InflatedCopy.h"

#include <dcmtk/dcmdata/dcistrmz.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "plancalc/frame/DicomNesting.h"

namespace {

// The user's temporary directory, looked up as the system's own tools do.
std::string temporaryDirectory() {
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return "/tmp";
}

const std::size_t BLOCK = std::size_t{1} << 20;

}  // namespace

InflatedCopy::InflatedCopy(const std::string& path, offile_off_t datasetStart, std::uint64_t cap) {
    const std::string directory = temporaryDirectory();
    const std::function<void(int)> fail = [&](int error) {
        throw DicomNesting::Error("DICOM file '" + path +
                                  "' cannot be inflated into the temporary directory '" +
                                  directory + "': " + std::strerror(error) + ".");
    };
    std::string pattern = directory + "/dosvara-inflated-XXXXXX";
    descriptor_ = ::mkstemp(&pattern[0]);
    if (descriptor_ < 0)
        fail(errno);
    if (::unlink(pattern.c_str()) != 0) {
        const int error = errno;
        ::close(descriptor_);
        fail(error);
    }
    name_ = "/proc/self/fd/" + std::to_string(descriptor_);
    try {
        inflate(path, datasetStart, cap, fail);
    } catch (...) {
        ::close(descriptor_);
        throw;
    }
}

void InflatedCopy::inflate(const std::string& path, offile_off_t datasetStart, std::uint64_t cap,
                           const std::function<void(int)>& fail) {
    std::FILE* source = std::fopen(path.c_str(), "rb");
    if (source == nullptr)
        return;  // the library's reading fails on its own
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(source, &std::fclose);
    if (fseeko(source, datasetStart, SEEK_SET) != 0)
        return;
    // Inflated as the library's inflating stream inflates: raw deflate, or with the zlib
    // header where the library is set to expect it; a damaged stream ends the dataset where it
    // stops inflating.
    z_stream z{};
    if (inflateInit2(&z, dcmZlibExpectRFC1950Encoding.get() ? MAX_WBITS : -MAX_WBITS) != Z_OK)
        fail(ENOMEM);
    const std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&z, &inflateEnd);
    std::vector<unsigned char> in(BLOCK);
    std::vector<unsigned char> out(BLOCK);
    std::uint64_t written = 0;
    int result = Z_OK;
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    for (;;) {
        if (result == Z_OK && z.avail_in == 0) {
            z.avail_in = static_cast<uInt>(std::fread(in.data(), 1, in.size(), source));
            z.next_in = in.data();
        }
        if (result == Z_OK && z.avail_in > 0)
            result = ::inflate(&z, Z_NO_FLUSH);
        const bool ended = result != Z_OK || z.avail_in == 0;
        if (z.avail_out > 0 && !ended)
            continue;
        // A full block, or what the stream ended with.
        const std::size_t got = out.size() - z.avail_out;
        if (written + got > cap) {
            overCap_ = true;
            return;
        }
        store(out.data(), got, fail);
        written += got;
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (ended)
            break;
    }
    // A copy that ends in zeros left unwritten still holds them.
    if (::ftruncate(descriptor_, static_cast<off_t>(written)) != 0)
        fail(errno);
}

void InflatedCopy::store(const unsigned char* bytes, std::size_t size,
                         const std::function<void(int)>& fail) {
    // Blocks of zeros, the stuff of deflate bombs, are left as holes: reading them gives the
    // same zeros without the cost of writing them.
    static const std::vector<unsigned char> zeros(BLOCK, 0);
    if (size == BLOCK && std::memcmp(bytes, zeros.data(), size) == 0) {
        if (::lseek(descriptor_, static_cast<off_t>(size), SEEK_CUR) < 0)
            fail(errno);
        return;
    }
    for (std::size_t put = 0; put < size;) {
        const ssize_t n = ::write(descriptor_, bytes + put, size - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : ENOSPC);
        put += static_cast<std::size_t>(n);
    }
}

InflatedCopy::~InflatedCopy() {
    ::close(descriptor_);
}
