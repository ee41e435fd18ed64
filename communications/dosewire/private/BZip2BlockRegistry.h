#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Tavri {

// The blocks being compressed for the bodies in flight, found by their input bytes: where two
// bodies hold the same bytes between the same cut points (two requests carrying one patient's
// grid), the block compressed for the first serves the second. A match is decided by comparing
// the bytes; the hash only narrows the search. An entry points into the bytes of the body that
// registered it and is withdrawn before that body's compression ends, so the registry holds no
// more than the blocks of the bodies being compressed.
class BZip2BlockRegistry {
public:
    typedef std::function<std::uint64_t(const char*, std::size_t)> Hash;
    typedef std::shared_future<std::string> Block;  // one complete single-block stream

    BZip2BlockRegistry();
    explicit BZip2BlockRegistry(Hash hash);
    BZip2BlockRegistry(const BZip2BlockRegistry&) = delete;
    BZip2BlockRegistry& operator=(const BZip2BlockRegistry&) = delete;

    // The registry of the process's body compression.
    static BZip2BlockRegistry& shared();

    std::uint64_t hashOf(const char* data, std::size_t length) const;

    // The block of another body whose bytes equal data[0, length), if one is registered (true);
    // else `own`, the caller's block of them, is registered under `hash` and `found` is left
    // alone (false). The caller withdraws what it registered with withdraw().
    bool claim(const char* data, std::size_t length, std::uint64_t hash, const Block& own,
               Block& found);
    void withdraw(const char* data, std::uint64_t hash);

    // Blocks that served a body other than the one that registered them, since construction.
    std::uint64_t blocksShared() const;

private:
    struct Entry {
        const char* data;
        std::size_t length;
        Block block;
    };

    const Hash hash;
    mutable std::mutex mutex;  // guards entries and shared
    std::unordered_multimap<std::uint64_t, Entry> entries;
    std::uint64_t shared_;
};

}  // namespace Tavri
