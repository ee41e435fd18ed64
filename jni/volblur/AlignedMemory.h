#pragma once

#include <cstdint>

// Heap blocks with a chosen alignment (a power of two up to 32768). The distance from the
// block start to the returned address sits in the 16 bits just below that address.
//
// Returns null when size or alignment is 0, the alignment is not such a power of two, the
// request overflows, or the heap is exhausted.
void* aligned_malloc(std::uint64_t size, std::uint64_t alignment);

// Frees a block of aligned_malloc; null is ignored.
void aligned_free(void* pointer);
