/*
 * Over-allocates with malloc, moves up to an aligned address and records the shift so that the
 * free can find the block start again.
 */
#include "jni/volblur/AlignedMemory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

void* aligned_malloc(std::uint64_t size, std::uint64_t alignment) {
    if (size == 0 || alignment == 0 || alignment > 32768 || (alignment & (alignment - 1)) != 0) {
        return nullptr;
    }
    if (size > std::numeric_limits<std::size_t>::max() - alignment - 1) {
        return nullptr;
    }
    unsigned char* block =
        static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(size + alignment + 1)));
    if (block == nullptr) {
        return nullptr;
    }
    // First multiple of the alignment that leaves two bytes for the distance below it.
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    // With alignment 32 and a block at 0x1008 this gives 0x1020, a distance of 24. The distance is
    // at most alignment + 1, which is the extra space requested above and fits 16 bits up to
    // alignment 32768.
    const std::uintptr_t aligned = (start + 2 + alignment - 1) & ~(alignment - 1);
    const std::uint16_t distance = static_cast<std::uint16_t>(aligned - start);
    unsigned char* result = block + distance;
    std::memcpy(result - 2, &distance, sizeof distance);
    return result;
}

void aligned_free(void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    unsigned char* p = static_cast<unsigned char*>(pointer);
    std::uint16_t distance = 0;
    std::memcpy(&distance, p - 2, sizeof distance);
    std::free(p - distance);
}
