#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <boost/filesystem.hpp>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// Moves the calling process into a mount namespace of its own, so that the file systems it
// mounts (a small tmpfs for a full disk, a read-only bind) are seen by it and its children
// only. False when the system does not allow it (no privilege).
inline bool enterPrivateMounts() {
    if (unshare(CLONE_NEWNS) != 0)
        return false;
    return mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A mount on `target` for the lifetime of the object; detached when it goes.
class ScopedMount {
public:
    // A tmpfs with mount options such as "size=1m" or "nr_inodes=16".
    static ScopedMount tmpfs(const std::string& target, const std::string& options) {
        boost::filesystem::create_directories(target);
        if (mount("tmpfs", target.c_str(), "tmpfs", 0, options.c_str()) != 0)
            throw std::runtime_error("cannot mount a tmpfs on " + target);
        return ScopedMount(target);
    }
    // The existing file or directory `target` made read-only in place: even root cannot
    // write it, nor remove it.
    static ScopedMount readOnly(const std::string& target) {
        if (mount(target.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
            throw std::runtime_error("cannot bind " + target);
        ScopedMount bound(target);
        if (mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            throw std::runtime_error("cannot make " + target + " read-only");
        return bound;
    }
    // Changes the options of the tmpfs mounted by tmpfs().
    void remount(const std::string& options) const {
        if (mount(nullptr, target_.c_str(), nullptr, MS_REMOUNT, options.c_str()) != 0)
            throw std::runtime_error("cannot remount " + target_ + " with " + options);
    }

    ScopedMount(ScopedMount&& other) noexcept : target_(std::move(other.target_)) {
        other.target_.clear();
    }
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    ScopedMount& operator=(ScopedMount&&) = delete;
    ~ScopedMount() {
        if (!target_.empty())
            umount2(target_.c_str(), MNT_DETACH);
    }

private:
    explicit ScopedMount(std::string target) : target_(std::move(target)) {}
    std::string target_;
};

// Fills the file system of `directory` with the file `name` until no byte is left.
inline void fillFileSystem(const std::string& directory, const std::string& name) {
    std::ofstream filler(directory + "/" + name, std::ios::binary);
    const std::vector<char> block(65536, 0);
    for (int i = 0; i < (1 << 10) && filler.write(block.data(), block.size()); ++i)
        filler.flush();
}
