#include "plancalc/frame/ResultFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

bool isRegularFile(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool exists(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

// The path of the file that `descriptor` has open, links resolved: the kernel's own record of
// it, or, without /proc, the name resolved now.
std::string openedPath(int descriptor, const std::string& path) {
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length > 0 && target[0] == '/')
        return std::string(target, static_cast<std::size_t>(length));
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr)
        return resolved;
    return path;
}

bool writeAll(int descriptor, const std::string& content) {
    const char* next = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, next, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

// Result files are text files; on this platform a line feed is the text file's line end, so
// the bytes reach the disk as they are, and their count is the size to check.
ResultFile::Outcome ResultFile::write(const std::string& path, const std::string& content) {
    ResultFile file(path);
    if (!file.isOpen())
        return file.whyNotOpen();
    const bool written = writeAll(file.descriptor_, content);
    return file.keepIfComplete(written, content.size()) ? Outcome::WRITTEN : Outcome::CUT_SHORT;
}

// Checked before the open, so that a device is not even opened, and on the descriptor after
// it, for a name replaced in between. The open does not wait: a FIFO without a reader fails
// it, one with a reader is found by the check.
ResultFile::ResultFile(const std::string& path) {
    if (exists(path) && !isRegularFile(path)) {
        whyNotOpen_ = Outcome::NOT_A_FILE;
        return;
    }
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ENXIO || error == EISDIR || (exists(path) && !isRegularFile(path)))
            whyNotOpen_ = Outcome::NOT_A_FILE;
        else
            openError_ = error;
        return;
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        whyNotOpen_ = Outcome::NOT_A_FILE;
        return;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::ftruncate(descriptor, 0) != 0) {
        openError_ = errno;
        ::close(descriptor);
        return;
    }
    descriptor_ = descriptor;
    device_ = status.st_dev;
    inode_ = status.st_ino;
    opened_ = openedPath(descriptor, path);
}

ResultFile::~ResultFile() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

std::FILE* ResultFile::stdioStream() const {
    if (descriptor_ < 0)
        return nullptr;
    const int copy = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return nullptr;
    std::FILE* stream = ::fdopen(copy, "wb");
    if (stream == nullptr)
        ::close(copy);
    return stream;
}

int ResultFile::release() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

// The size is checked as well as the writer's report: a close does not always report the last
// flush that failed.
bool ResultFile::keepIfComplete(bool written, std::uintmax_t size) {
    if (descriptor_ < 0)
        return false;
    struct stat status;
    const bool whole = written && ::fstat(descriptor_, &status) == 0 &&
                       static_cast<std::uintmax_t>(status.st_size) == size;
    const bool closed = ::close(descriptor_) == 0;
    descriptor_ = -1;
    if (whole && closed)
        return true;
    removeWritten();
    return false;
}

// Only the file this object opened: a link to it stays (its target is gone, so that nothing
// reads a shortened result through it), and a file put at the name meanwhile is not this run's.
void ResultFile::removeWritten() const {
    struct stat status;
    if (::lstat(opened_.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_dev == device_ && status.st_ino == inode_)
        ::unlink(opened_.c_str());
}
