/*
 * Looks up compressed blocks by the bytes they came from, in a mutex-guarded multimap keyed by a
 * hash. A caller gets the key from hashOf(), offers its own block with claim() and later passes
 * the same key to withdraw(). Hashing runs outside the lock.
 */
#include "dosewire/private/BZip2BlockRegistry.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace Tavri {

namespace {

std::uint64_t bytesHash(const char* data, std::size_t length) {
    return std::hash<std::string_view>()(std::string_view(data, length));
}

}  // namespace

BZip2BlockRegistry::BZip2BlockRegistry() : BZip2BlockRegistry(bytesHash) {}

BZip2BlockRegistry::BZip2BlockRegistry(Hash hash) : hash(std::move(hash)), shared_(0) {}

BZip2BlockRegistry& BZip2BlockRegistry::shared() {
    static BZip2BlockRegistry registry;
    return registry;
}

std::uint64_t BZip2BlockRegistry::hashOf(const char* data, std::size_t length) const {
    return hash(data, length);
}

bool BZip2BlockRegistry::claim(const char* data, std::size_t length, std::uint64_t key,
                               const Block& own, Block& found) {
    // Search and insertion share one lock, so of two threads claiming equal bytes at once, one
    // registers and the other finds that entry.
    std::lock_guard<std::mutex> lock(mutex);
    const auto range = entries.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        const Entry& e = it->second;
        if (e.length == length && std::memcmp(e.data, data, length) == 0) {
            found = e.block;
            ++shared_;
            return true;
        }
    }
    entries.emplace(key, Entry{data, length, own});
    return false;
}

void BZip2BlockRegistry::withdraw(const char* data, std::uint64_t key) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto range = entries.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        // The address tells the caller's entry from others whose hash or bytes are the same.
        if (it->second.data == data) {
            entries.erase(it);
            return;
        }
    }
}

std::uint64_t BZip2BlockRegistry::blocksShared() const {
    std::lock_guard<std::mutex> lock(mutex);
    return shared_;
}

}  // namespace Tavri
