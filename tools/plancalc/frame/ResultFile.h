#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

// The one way a file of the run's results (histograms, plan and ROI summaries, RT Dose,
// session recovery script, lists, the client log) reaches the disk: written completely, or not
// left behind. A file that was opened but not written completely (a full disk, a file-size
// limit) is removed, so that the host never finds a shortened result; one that could not be
// opened is left as it was, since it is not this run's. A name that is not a regular file (a
// FIFO, a device, a directory, a socket) is refused before anything is written to it: opening a
// FIFO for writing would wait for a reader for ever, and a device has no content to check.
class ResultFile {
public:
    enum class Outcome {
        WRITTEN,
        NOT_CREATED,  // could not be opened; nothing on disk changed
        NOT_A_FILE,   // names something other than a regular file; left as it was
        CUT_SHORT,    // opened, not written completely, and removed
    };

    // Writes `content` into `path`, created or truncated, as a text file: each line feed
    // becomes the platform's line end.
    [[nodiscard]] static Outcome write(const std::string& path, const std::string& content);

    // Opens `path` for a writer with a stream of its own: created, or truncated when it is a
    // regular file already. A symbolic link is followed once; what is removed later is the file
    // opened here, never the link nor whatever is found at the name by then.
    explicit ResultFile(const std::string& path);
    ~ResultFile();
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    // NOT_CREATED or NOT_A_FILE when the file is not open.
    Outcome whyNotOpen() const { return whyNotOpen_; }
    // The system's error number of a failed open, 0 for a refusal.
    int openError() const { return openError_; }

    // A stdio stream on the open file for a library that writes through one; the caller closes
    // it. Null when none can be made.
    std::FILE* stdioStream() const;

    // Hands the open descriptor over to a caller that keeps whatever it writes (the client log,
    // which the host reads even when it is incomplete).
    int release();

    // After the writer has written and closed its stream: keeps the file when the writer
    // reports it `written` and the file holds its `size` bytes; otherwise removes it. Returns
    // whether the file was kept.
    [[nodiscard]] bool keepIfComplete(bool written, std::uintmax_t size);

private:
    void removeWritten() const;

    int descriptor_ = -1;
    Outcome whyNotOpen_ = Outcome::NOT_CREATED;
    int openError_ = 0;
    std::string opened_;  // where the file opened lies, symbolic links resolved
    dev_t device_ = 0;
    ino_t inode_ = 0;
};
