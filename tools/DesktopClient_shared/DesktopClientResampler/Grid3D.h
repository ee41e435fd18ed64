#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Dense voxel container addressed [z][y][x]; x runs along a row, y along a column, z across
// slices. The grid carries no geometry: positions live in the coordinate system of the image
// stack that holds it. Only the float and bool instantiations exist.
template <typename T>
class Grid3D;

// Float voxels in one contiguous block, x fastest, then y, then z, so that voxel (x, y, z) is
// values[x + nx * (y + ny * z)] and also slices[z][y][x]: the row and slice tables give
// indexed access without multiplications.
template <>
class Grid3D<float> {
public:
    // Largest number of voxels a grid may hold; flat voxel indices must fit a signed int.
    static constexpr std::int64_t max_voxels = 2147483647;

    std::int32_t nx;
    std::int32_t ny;
    std::int32_t nz;
    std::int32_t count;
    float* values;
    float** rows;
    float*** slices;

    // All voxels 0. Extents below 1 throw std::invalid_argument; more than max_voxels voxels
    // std::length_error naming the extents; memory exhaustion std::bad_alloc.
    Grid3D(int nx, int ny, int nz);

    // Voxels left unwritten, for a producer that writes every one of them itself: on its
    // worker threads, so that the pages of a large grid are first touched in parallel.
    struct unfilled_t {};
    static constexpr unfilled_t unfilled{};
    Grid3D(int nx, int ny, int nz, unfilled_t);
    Grid3D(const Grid3D& other);
    Grid3D& operator=(const Grid3D& other);
    ~Grid3D();

    void fill(float value);

    // The size test of the constructors: more than max_voxels voxels (extents of at least 1).
    static bool too_large(int nx, int ny, int nz);

    std::size_t size() const { return static_cast<std::size_t>(count); }

private:
    void allocate();
    void release();
};

// One bit per voxel. Slice z holds nx * ny bits packed into 32-bit words: voxel (x, y, z) is bit
// (x + nx * y) % 32 of word (x + nx * y) / 32 of slices[z], least significant bit first; the
// last word of a slice is padded with zero bits. The word size is fixed so that mask scanners
// can work on whole words on every platform.
template <>
class Grid3D<bool> {
public:
    using word_type = std::uint32_t;
    static constexpr unsigned bits_per_word = 32;
    static constexpr std::int64_t max_voxels = 2147483647;

    std::int32_t nx;
    std::int32_t ny;
    std::int32_t nz;
    std::vector<std::vector<word_type>> slices;

    // All voxels false. Same extent checks as the float grid.
    Grid3D(int nx, int ny, int nz);
    Grid3D(const Grid3D& other) = default;
    Grid3D& operator=(const Grid3D& other) = default;
    virtual ~Grid3D();

    // Number of 32-bit words of one slice: ceil(nx * ny / 32).
    std::size_t words_per_slice() const {
        return (static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) + bits_per_word - 1) /
               bits_per_word;
    }

    bool get(int x, int y, int z) const {
        const std::size_t bit = static_cast<std::size_t>(x) + static_cast<std::size_t>(nx) * y;
        return (slices[z][bit / bits_per_word] >> (bit % bits_per_word)) & 1u;
    }

    void set(int x, int y, int z, bool value) {
        const std::size_t bit = static_cast<std::size_t>(x) + static_cast<std::size_t>(nx) * y;
        const word_type mask = word_type(1) << (bit % bits_per_word);
        word_type& word = slices[z][bit / bits_per_word];
        word = value ? (word | mask) : (word & ~mask);
    }

    // Number of true voxels.
    std::size_t count_set() const;
};
