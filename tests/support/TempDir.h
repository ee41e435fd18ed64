/*
 * Gives a test its own directory and ties the cleanup to the object's lifetime, with helpers to
 * write files there and to read a file back whole. Both directions use binary mode, so bytes pass
 * through unchanged.
 */
#pragma once

#include <boost/filesystem.hpp>
#include <fstream>
#include <stdexcept>
#include <string>

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    // unique_path turns each percent sign into a random hexadecimal digit, twelve in all, so
    // parallel tests get different names.
    TempDir()
        : path_(boost::filesystem::temp_directory_path() /
                boost::filesystem::unique_path("plancalc-%%%%-%%%%-%%%%")) {
        boost::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do; a directory that cannot be removed is left behind.
        boost::system::error_code ignored;
        boost::filesystem::remove_all(path_, ignored);
    }
    // A copy would name the same directory, and the first of the two to go would delete it under
    // the other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const boost::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Writes `content` to `name` (subdirectories created) and returns the path.
    std::string write(const std::string& name, const std::string& content) const {
        const boost::filesystem::path p = path_ / name;
        boost::filesystem::create_directories(p.parent_path());
        std::ofstream out(p.string(), std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            throw std::runtime_error("cannot write " + p.string());
        return p.string();
    }

private:
    boost::filesystem::path path_;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
