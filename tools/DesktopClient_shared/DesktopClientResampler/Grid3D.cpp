#include "DesktopClientResampler/Grid3D.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <exception>
#include <new>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

// Extents below 1 are outside the data model; the size test would divide by zero.
void check_extents(const char* who, int nx, int ny, int nz) {
    if (nx < 1 || ny < 1 || nz < 1) {
        std::ostringstream text;
        text << who << " The extents must be at least 1 (nx=" << nx << ", ny=" << ny
             << ", nz=" << nz << ")";
        throw std::invalid_argument(text.str());
    }
    if (Grid3D<float>::too_large(nx, ny, nz)) {
        std::ostringstream text;
        text << who << " A grid of " << nx << " x " << ny << " x " << nz
             << " voxels exceeds the largest grid of " << Grid3D<float>::max_voxels << " voxels";
        throw std::length_error(text.str());
    }
}

// Grids of several huge pages start on a huge-page boundary, so that a system which backs
// memory with transparent huge pages unasked can do so from the first voxel on: a fresh grid
// then costs one page fault per 2 MB instead of per 4 kB. The grid does not ask for them
// (madvise): where the system compacts memory for such a request, the first fault of a fresh
// process can stall for most of a second, far longer than the small faults it saves.
constexpr std::size_t huge_page = std::size_t{2} << 20;

std::align_val_t alignment_of(std::size_t bytes) {
    return std::align_val_t(bytes >= 4 * huge_page ? huge_page : 64);
}

float* allocate_values(std::size_t count) {
    return static_cast<float*>(
        ::operator new[](count * sizeof(float), alignment_of(count * sizeof(float))));
}

void release_values(float* values, std::size_t count) {
    ::operator delete[](values, alignment_of(count * sizeof(float)));
}

}  // namespace

bool Grid3D<float>::too_large(int nx, int ny, int nz) {
    // Same as nx * ny * nz > 2147483647, without overflowing 32 bits.
    return 2147483647 / nx < static_cast<std::int64_t>(ny) * nz;
}

Grid3D<float>::Grid3D(int nx_, int ny_, int nz_)
    : nx(nx_), ny(ny_), nz(nz_), count(0), values(nullptr), rows(nullptr), slices(nullptr) {
    allocate();
    std::memset(values, 0, sizeof(float) * size());
}

Grid3D<float>::Grid3D(int nx_, int ny_, int nz_, unfilled_t)
    : nx(nx_), ny(ny_), nz(nz_), count(0), values(nullptr), rows(nullptr), slices(nullptr) {
    allocate();
}

Grid3D<float>::Grid3D(const Grid3D& other)
    : nx(other.nx),
      ny(other.ny),
      nz(other.nz),
      count(0),
      values(nullptr),
      rows(nullptr),
      slices(nullptr) {
    allocate();
    std::memcpy(values, other.values, sizeof(float) * size());
}

Grid3D<float>& Grid3D<float>::operator=(const Grid3D& other) {
    if (this != &other) {
        Grid3D copy(other);
        std::swap(nx, copy.nx);
        std::swap(ny, copy.ny);
        std::swap(nz, copy.nz);
        std::swap(count, copy.count);
        std::swap(values, copy.values);
        std::swap(rows, copy.rows);
        std::swap(slices, copy.slices);
    }
    return *this;
}

Grid3D<float>::~Grid3D() {
    release();
}

void Grid3D<float>::allocate() {
    check_extents("Grid3D<float>::allocate", nx, ny, nz);
    const std::size_t n_rows = static_cast<std::size_t>(ny) * static_cast<std::size_t>(nz);
    const std::size_t n_values = n_rows * static_cast<std::size_t>(nx);
    try {
        slices = new float**[nz];
        rows = new float*[n_rows];
        values = allocate_values(n_values);
    } catch (...) {
        release();
        throw;
    }
    count = static_cast<std::int32_t>(n_values);
    for (std::size_t z = 0; z < static_cast<std::size_t>(nz); ++z) {
        slices[z] = rows + static_cast<std::size_t>(ny) * z;
    }
    for (std::size_t r = 0; r < n_rows; ++r) {
        rows[r] = values + r * static_cast<std::size_t>(nx);
    }
}

void Grid3D<float>::release() {
    delete[] slices;
    delete[] rows;
    if (values != nullptr) {
        release_values(values, size());
    }
    slices = nullptr;
    rows = nullptr;
    values = nullptr;
}

void Grid3D<float>::fill(float value) {
    std::fill(values, values + size(), value);
}

Grid3D<bool>::Grid3D(int nx_, int ny_, int nz_) : nx(nx_), ny(ny_), nz(nz_) {
    check_extents("Grid3D<bool>", nx, ny, nz);
    slices.assign(static_cast<std::size_t>(nz), std::vector<word_type>(words_per_slice(), 0u));
}

Grid3D<bool>::~Grid3D() = default;

std::size_t Grid3D<bool>::count_set() const {
    std::size_t n = 0;
    for (const auto& slice : slices) {
        for (word_type w : slice) {
            n += std::bitset<bits_per_word>(w).count();
        }
    }
    return n;
}
