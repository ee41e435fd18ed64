#include "dosewire/private/ParallelBZip2.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "dosewire/StreamBZip2.h"
#include "dosewire/private/BZip2Bits.h"
#include "dosewire/private/BZip2BlockScanner.h"
#include "dosewire/private/BZip2Library.h"
#include "dosewire/private/BZip2StreamJoiner.h"
#include "dosewire/private/WorkerPool.h"

namespace Tavri {

namespace {

// The results of decoding tasks posted for pieces of one input, in input order. The caller,
// waiting for the oldest, decodes it itself when no worker has started it: a returned body makes
// progress on the caller's thread while the workers finish the blocks they were compressing.
// The tasks read the caller's input, so every one has ended or been taken from the workers
// before this goes, whatever happened meanwhile.
template <typename Result>
class PieceResults {
public:
    PieceResults() = default;
    PieceResults(const PieceResults&) = delete;
    PieceResults& operator=(const PieceResults&) = delete;
    ~PieceResults() {
        for (Posted& p : results) {
            // A task no thread has started is taken here and never runs.
            if (p.taken->exchange(true)) {
                p.result.wait();
            }
        }
    }

    void start(WorkerPool& pool, std::uint64_t turn, std::function<Result()> work) {
        Posted p;
        p.task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        p.taken = std::make_shared<std::atomic<bool>>(false);
        p.result = p.task->get_future();
        results.push_back(std::move(p));
        const auto task = results.back().task;
        const auto taken = results.back().taken;
        try {
            pool.post(
                [task, taken]() {
                    if (!taken->exchange(true)) {
                        (*task)();
                    }
                },
                WorkerPool::Lane::DECODING, turn);
        } catch (...) {
            results.pop_back();
            throw;
        }
    }

    // The oldest result, made on this thread unless a worker has taken it.
    Result takeOldest() {
        Posted p = std::move(results.front());
        results.pop_front();
        if (!p.taken->exchange(true)) {
            (*p.task)();
        }
        return p.result.get();
    }

private:
    struct Posted {
        std::shared_ptr<std::packaged_task<Result()>> task;
        std::shared_ptr<std::atomic<bool>> taken;  // by the first thread to run the task
        std::future<Result> result;
    };

    std::deque<Posted> results;
};

const std::uint64_t HEADER_BITS = 32;
const std::uint64_t MAGIC_BITS = 48;
const std::uint64_t CRC_BITS = 32;
const std::uint64_t MAGIC_MASK = (std::uint64_t(1) << MAGIC_BITS) - 1;
// Output a block may decode to on a worker: a block of the library's at block size 9 rarely
// inflates beyond this; one that does is decoded again at its turn, within what is left of
// the caller's limit, so the blocks in flight hold no more than this each.
const std::size_t WORKER_OUTPUT_LIMIT = 4 * 900000;
// Fewest bytes a block other than the last decodes to, far below what any encoder's full
// block holds: more markers than the caller's limit allows such blocks are not blocks.
const std::size_t LEAST_BLOCK_OUTPUT = 50000;

struct DecodedPiece {
    enum Outcome { DECODED, TOO_LARGE, FAILED } outcome;
    std::string bytes;
};

// One block-size-9 stream of the single block between `from` and `end` of `data`, decoded
// by libbz2 (which checks the block's CRC) into at most `limit` bytes.
DecodedPiece decodePiece(const unsigned char* data, std::uint64_t from, std::uint64_t end,
                         std::size_t limit) {
    BZip2StreamJoiner joiner;
    joiner.appendBlock(data, from, end);
    const std::string stream = joiner.finish();
    DecodedPiece piece;
    piece.outcome = DecodedPiece::FAILED;
    try {
        piece.bytes = bzip2library::decompress(stream.data(), stream.size(), limit);
        piece.outcome = DecodedPiece::DECODED;
    } catch (const StreamBZip2::Error& e) {
        if (e.type() == StreamBZip2::Error::OUTBUFF_FULL) {
            piece.outcome = DecodedPiece::TOO_LARGE;
        }
    }
    return piece;
}

}  // namespace

ParallelBZip2::Compression::Compression(const char* data, std::size_t length, WorkerPool& pool,
                                        BZip2BlockRegistry& registry)
    : data(data), length(length), registry(registry) {
    BZip2BlockScanner scanner(data, length);
    std::size_t end = scanner.nextPieceEnd();
    if (end == length) {
        return;  // one block at most: nothing to share out, finish() makes it
    }
    const std::uint64_t turn = WorkerPool::takeTurn();
    try {
        for (std::size_t start = 0; start < length; start = end, end = scanner.nextPieceEnd()) {
            const char* piece = data + start;
            const std::size_t pieceLength = end - start;
            pieces.push_back(
                Piece{start, pieceLength, registry.hashOf(piece, pieceLength), false, {}});
            Piece& p = pieces.back();
            auto task = std::make_shared<std::packaged_task<std::string()>>(
                [piece, pieceLength]() { return bzip2library::compress(piece, pieceLength); });
            const BZip2BlockRegistry::Block own = task->get_future().share();
            if (registry.claim(piece, pieceLength, p.hash, own, p.block)) {
                continue;  // another body's block of the same bytes
            }
            p.registered = true;
            p.block = own;
            posted.push_back(own);
            pool.post([task]() { (*task)(); }, WorkerPool::Lane::COMPRESSION, turn);
        }
    } catch (...) {
        // A block registered but never posted leaves its sharers a broken promise, which they
        // make good on their own thread.
        withdraw();
        for (auto& f : posted) {
            f.wait();
        }
        throw;
    }
}

ParallelBZip2::Compression::~Compression() {
    withdraw();
    for (auto& f : posted) {
        f.wait();
    }
}

void ParallelBZip2::Compression::withdraw() {
    for (Piece& p : pieces) {
        if (p.registered) {
            registry.withdraw(data + p.start, p.hash);
            p.registered = false;
        }
    }
}

std::string ParallelBZip2::Compression::finish() {
    if (pieces.empty()) {
        return bzip2library::compress(data, length);
    }
    BZip2StreamJoiner joiner;
    for (Piece& p : pieces) {
        std::string remade;
        const std::string* stream = &remade;
        try {
            stream = &p.block.get();
        } catch (const std::future_error&) {
            // The body that registered the block could not queue it.
            remade = bzip2library::compress(data + p.start, p.length);
        }
        if (!joiner.append(*stream)) {
            // A piece that is not one block means the cut was not the library's: its own
            // stream of the whole input is still correct.
            return bzip2library::compress(data, length);
        }
    }
    withdraw();
    return joiner.finish();
}

std::string ParallelBZip2::compress(const char* data, std::size_t length, WorkerPool& pool,
                                    BZip2BlockRegistry& registry) {
    return Compression(data, length, pool, registry).finish();
}

bool ParallelBZip2::decompress(const char* data, std::size_t length, std::size_t maxOutput,
                               WorkerPool& pool, std::string& out) {
    using bzip2bits::bitsAt;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
    if (length < 4 || std::string(data, 4) != "BZh9") {
        return false;
    }
    // Every start and end marker at any bit offset after the stream header.
    const std::size_t mostBlocks = 2 + maxOutput / LEAST_BLOCK_OUTPUT;
    std::vector<std::uint64_t> starts;
    std::vector<std::uint64_t> ends;
    std::uint64_t window = 0;
    for (std::size_t i = 0; i < length; ++i) {
        window = window << 8 | bytes[i];
        const std::uint64_t bitsRead = (std::uint64_t(i) + 1) * 8;
        for (unsigned after = 8; after-- > 0;) {
            if (bitsRead < HEADER_BITS + MAGIC_BITS + after) {
                continue;
            }
            const std::uint64_t marker = (window >> after) & MAGIC_MASK;
            const std::uint64_t at = bitsRead - after - MAGIC_BITS;
            if (marker == bzip2bits::BLOCK_MAGIC) {
                starts.push_back(at);
            } else if (marker == bzip2bits::END_MAGIC) {
                ends.push_back(at);
            }
        }
        if (starts.size() > mostBlocks || ends.size() > 1) {
            return false;
        }
    }
    // One stream, its blocks back to back from the header on, its end marker after the last
    // block, then the stream CRC and at most 7 zero bits of padding to the end of the input.
    const std::uint64_t totalBits = std::uint64_t(length) * 8;
    if (starts.size() < 2 || starts.front() != HEADER_BITS || ends.size() != 1 ||
        ends.front() <= starts.back() + MAGIC_BITS + CRC_BITS) {
        return false;
    }
    const std::uint64_t streamEnd = ends.front();
    const std::uint64_t trailerEnd = streamEnd + MAGIC_BITS + CRC_BITS;
    if (trailerEnd > totalBits || totalBits - trailerEnd >= 8 ||
        (totalBits > trailerEnd &&
         bitsAt(bytes, trailerEnd, static_cast<unsigned>(totalBits - trailerEnd)) != 0)) {
        return false;
    }
    std::uint32_t combinedCRC = 0;
    for (std::uint64_t start : starts) {
        const std::uint32_t blockCRC =
            static_cast<std::uint32_t>(bitsAt(bytes, start + MAGIC_BITS, CRC_BITS));
        combinedCRC = (combinedCRC << 1 | combinedCRC >> 31) ^ blockCRC;
    }
    if (combinedCRC != bitsAt(bytes, streamEnd + MAGIC_BITS, CRC_BITS)) {
        return false;
    }
    starts.push_back(streamEnd);

    // Blocks are decoded a pool's width ahead of the one appended, so that no more than that
    // many are held at once.
    const std::size_t blocks = starts.size() - 1;
    const std::size_t ahead = pool.size();
    const std::size_t workerLimit =
        maxOutput < WORKER_OUTPUT_LIMIT ? maxOutput : WORKER_OUTPUT_LIMIT;
    const std::uint64_t turn = WorkerPool::takeTurn();
    PieceResults<DecodedPiece> pieces;
    std::size_t posted = 0;
    out.clear();
    for (std::size_t next = 0; next < blocks; ++next) {
        for (; posted < blocks && posted < next + ahead; ++posted) {
            const std::uint64_t from = starts[posted];
            const std::uint64_t to = starts[posted + 1];
            pieces.start(pool, turn, [bytes, from, to, workerLimit]() {
                return decodePiece(bytes, from, to, workerLimit);
            });
        }
        DecodedPiece piece = pieces.takeOldest();
        if (piece.outcome == DecodedPiece::TOO_LARGE && workerLimit < maxOutput - out.size()) {
            piece = decodePiece(bytes, starts[next], starts[next + 1], maxOutput - out.size());
        }
        if (piece.outcome != DecodedPiece::DECODED || piece.bytes.size() > maxOutput - out.size()) {
            return false;
        }
        out += piece.bytes;
    }
    return true;
}

}  // namespace Tavri
