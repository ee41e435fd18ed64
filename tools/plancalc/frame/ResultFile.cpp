#include "plancalc/frame/ResultFile.h"

#include <algorithm>
#include <fstream>

#include <boost/filesystem.hpp>

namespace {

// The bytes a text-mode stream puts on disk for `content`: a line feed becomes the platform's
// line end.
std::uintmax_t textSizeOnDisk(const std::string& content) {
#ifdef _WIN32
    return content.size() +
           static_cast<std::uintmax_t>(std::count(content.begin(), content.end(), '\n'));
#else
    return content.size();
#endif
}

}  // namespace

// Result files are text files, written with the platform's line ends.
ResultFile::Outcome ResultFile::write(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file.is_open())
        return Outcome::NOT_CREATED;
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    file.flush();
    const bool written = file.good();
    file.close();
    return keepIfComplete(path, written && !file.fail(), textSizeOnDisk(content))
               ? Outcome::WRITTEN
               : Outcome::CUT_SHORT;
}

// The size on disk is checked as well as the stream: a close does not always report the last
// flush that failed, and a device such as /dev/full has no size to match.
bool ResultFile::keepIfComplete(const std::string& path, bool written, std::uintmax_t size) {
    if (written) {
        boost::system::error_code error;
        const std::uintmax_t onDisk = boost::filesystem::file_size(path, error);
        if (!error && onDisk == size)
            return true;
    }
    // Only what a writer can have created: a device named as the result stays.
    boost::system::error_code error;
    const auto type = boost::filesystem::symlink_status(path, error).type();
    if (!error &&
        (type == boost::filesystem::regular_file || type == boost::filesystem::symlink_file))
        boost::filesystem::remove(path, error);
    return false;
}
