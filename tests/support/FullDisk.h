#pragma once

#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/PrivateMounts.h"

// A file system with no byte left, mounted on `directory` for the lifetime of the object: a
// result name linked to a new file on it is opened, then every write to it fails, as on a full
// disk. Needs the caller's own mount namespace (enterPrivateMounts()).
class FullDisk {
public:
    explicit FullDisk(const std::string& directory)
        : directory_(directory), mount_(ScopedMount::tmpfs(directory, "size=64k")) {
        fillFileSystem(directory, "filler");
    }

    // Makes `name` a symbolic link to a new file on the full disk (its directories created)
    // and returns that file's path.
    std::string linkAt(const std::string& name) {
        boost::filesystem::create_directories(boost::filesystem::path(name).parent_path());
        const std::string target = directory_ + "/target" + std::to_string(++targets_);
        if (::symlink(target.c_str(), name.c_str()) != 0)
            throw std::runtime_error("cannot link " + name);
        return target;
    }

    // What the full disk holds besides its filler, sorted.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : boost::filesystem::directory_iterator(directory_))
            if (entry.path().filename() != "filler")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string directory_;
    ScopedMount mount_;
    int targets_ = 0;
};
