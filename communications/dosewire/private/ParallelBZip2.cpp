#include "dosewire/private/ParallelBZip2.h"

#include <deque>
#include <future>
#include <memory>
#include <utility>

#include "dosewire/private/BZip2BlockScanner.h"
#include "dosewire/private/BZip2Library.h"
#include "dosewire/private/BZip2StreamJoiner.h"
#include "dosewire/private/WorkerPool.h"

namespace Tavri {

namespace {

// The pieces' streams, in input order. The tasks read the caller's input, so every one has
// ended before this goes, whatever happened meanwhile.
class PieceStreams {
public:
    PieceStreams() = default;
    PieceStreams(const PieceStreams&) = delete;
    PieceStreams& operator=(const PieceStreams&) = delete;
    ~PieceStreams() {
        for (auto& f : streams) {
            if (f.valid()) {
                f.wait();
            }
        }
    }

    void start(WorkerPool& pool, const char* data, std::size_t length) {
        auto task = std::make_shared<std::packaged_task<std::string()>>(
            [data, length]() { return bzip2library::compress(data, length); });
        streams.push_back(task->get_future());
        try {
            pool.post([task]() { (*task)(); });
        } catch (...) {
            streams.pop_back();
            throw;
        }
    }

    std::deque<std::future<std::string>>& all() { return streams; }

private:
    std::deque<std::future<std::string>> streams;
};

}  // namespace

std::string ParallelBZip2::compress(const char* data, std::size_t length, WorkerPool& pool) {
    BZip2BlockScanner scanner(data, length);
    std::size_t end = scanner.nextPieceEnd();
    if (end == length) {
        // One block at most: nothing to share out.
        return bzip2library::compress(data, length);
    }
    PieceStreams pieces;
    std::size_t start = 0;
    while (start < length) {
        pieces.start(pool, data + start, end - start);
        start = end;
        end = scanner.nextPieceEnd();
    }
    BZip2StreamJoiner joiner;
    for (auto& piece : pieces.all()) {
        if (!joiner.append(piece.get())) {
            // A piece that is not one block means the cut was not the library's: its own
            // stream of the whole input is still correct.
            return bzip2library::compress(data, length);
        }
    }
    return joiner.finish();
}

}  // namespace Tavri
