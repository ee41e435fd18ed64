/*
 * Copies the bytes into an anonymous memory file and names it through the process's own descriptor
 * table, so the name works only until the destructor closes the descriptor.
 */
#include "plancalc/frame/private/MemoryFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plancalc/frame/DicomNesting.h"

MemoryFile::MemoryFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    const auto fail = [&](int error) {
        throw DicomNesting::Error("DICOM file '" + path +
                                  "' cannot be judged in memory: " + std::strerror(error) + ".");
    };
    descriptor_ = ::memfd_create("dosvara-dicom-head", MFD_CLOEXEC);
    if (descriptor_ < 0)
        fail(errno);
    for (std::size_t put = 0; put < bytes.size();) {
        const ssize_t n = ::write(descriptor_, bytes.data() + put, bytes.size() - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved before the close, which may change errno; the close is needed here because a
            // constructor that throws never reaches its destructor.
            const int error = n < 0 ? errno : ENOSPC;
            ::close(descriptor_);
            fail(error);
        }
        put += static_cast<std::size_t>(n);
    }
    name_ = "/proc/self/fd/" + std::to_string(descriptor_);
}

MemoryFile::~MemoryFile() {
    ::close(descriptor_);
}
