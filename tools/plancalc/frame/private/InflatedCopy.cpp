#include "plancalc/frame/private/InflatedCopy.h"

#include <dcmtk/dcmdata/dcistrmf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
    const auto fail = [&](int error) {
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
        DcmInputFileStream source(path.c_str(), datasetStart);
        if (source.good() && source.installCompressionFilter(ESC_zlib).good()) {
            std::vector<char> block(BLOCK);
            std::uint64_t written = 0;
            // A damaged stream ends the dataset where it stops inflating, as in the library.
            for (;;) {
                const offile_off_t got = source.read(block.data(), BLOCK);
                if (got <= 0)
                    break;
                written += static_cast<std::uint64_t>(got);
                if (written > cap) {
                    overCap_ = true;
                    break;
                }
                for (offile_off_t put = 0; put < got;) {
                    const ssize_t n = ::write(descriptor_, block.data() + put,
                                              static_cast<std::size_t>(got - put));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        fail(n < 0 ? errno : ENOSPC);
                    put += n;
                }
            }
        }
    } catch (...) {
        ::close(descriptor_);
        throw;
    }
}

InflatedCopy::~InflatedCopy() {
    ::close(descriptor_);
}
