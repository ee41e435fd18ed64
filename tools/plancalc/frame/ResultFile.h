#pragma once

#include <cstdint>
#include <string>

// The one way a file of the run's results (histograms, plan and ROI summaries, RT Dose,
// session recovery script) reaches the disk: written completely, or not left behind. A file
// that was opened but not written completely (a full disk) is removed, so that the host never
// finds a shortened result; one that could not be opened is left as it was, since it is not
// this run's.
class ResultFile {
public:
    enum class Outcome {
        WRITTEN,
        NOT_CREATED,  // could not be opened; nothing on disk changed
        CUT_SHORT,    // opened, not written completely, and removed
    };

    // Writes `content` into `path`, created or truncated, as a text file: each line feed
    // becomes the platform's line end.
    [[nodiscard]] static Outcome write(const std::string& path, const std::string& content);

    // For a writer with a stream of its own, after it has closed the file it opened at `path`:
    // keeps the file when the writer reports it `written` and the disk holds its `size` bytes;
    // otherwise removes it. Returns whether the file was kept.
    [[nodiscard]] static bool keepIfComplete(const std::string& path, bool written,
                                             std::uintmax_t size);
};
