#pragma once

#include <cstddef>
#include <cstdint>

#include "jni/volblur/Convol.h"

// One-dimensional filter of lines with replicated edges, the building block of every
// smoothing operation. It holds the broadcast kernel and the line buffers (32-byte aligned)
// for the span of one operation, and uses the routines of one level throughout.
//
// The value for position i of a line of N samples is
//   sum over k of sample(clamp(i + k - h, 0, N - 1)) * kernel[k]
// with h the centre offset, each sum from 0 in the order of k. Byte samples are
// sign-extended; byte results are clamped to [-128, 127], truncated toward zero, and
// not-a-number gives 0.
class RowFilter {
public:
    explicit RowFilter(int level);
    // The given routines of one level (benchmarks compare forms with it).
    RowFilter(MapKernelFunction map, ConvolFunction convol, ConvolColumnsFunction columns);
    ~RowFilter();
    RowFilter(const RowFilter&) = delete;
    RowFilter& operator=(const RowFilter&) = delete;

    // Broadcasts `kernel` (length >= 1, kept by pointer) and makes the buffers for rows() with
    // lines of up to maxLine samples. Returns false when the heap cannot supply them.
    bool prepareRows(const float* kernel, int length, int maxLine);

    // As prepareRows, for columns() through `depth` slices.
    bool prepareColumns(const float* kernel, int length, int depth);

    // For rows r in [rowStart, rowEnd) of src (row r at r * rowLength) and i in [start, end):
    // dst[r + (i - start) * dstStride] = filtered value, centre offset length / 2.
    // Needs 1 <= rowLength <= maxLine and 0 <= start <= end <= rowLength.
    template <typename T>
    void rows(const T* src, T* dst, int rowLength, int dstStride, int start, int end, int rowStart,
              int rowEnd) const;

    // As prepareRows, for being the y filter of slice() on slices of `width` columns: a
    // ring of `length` x-filtered rows.
    bool prepareRing(const float* kernel, int length, int width);

    // X then Y within one slice of width * height samples, in place: this filter (prepared
    // with prepareRows for lines of width) along x, fy (prepareRing) along y. Rows are
    // x-filtered just ahead of the y filter, so the slice streams through once.
    template <typename T>
    void slice(T* data, int width, int height, const RowFilter& fy) const;

    // Along z through the `depth` slices, centre offset `centre` in [0, length - 1], for
    // elements y * width + x with y in [rowStart, rowEnd), x in [0, width); each result goes
    // back to its slice at the same element, other elements are not touched.
    template <typename T>
    void columns(T* const* slices, int depth, int width, int centre, int rowStart,
                 int rowEnd) const;

private:
    bool prepare(const float* kernel, int length, std::uint64_t paddedFloats,
                 std::uint64_t filteredFloats, std::uint64_t lineStarts);

    MapKernelFunction map_;
    ConvolFunction convol_;
    ConvolColumnsFunction columns_;
    const float* kernel_ = nullptr;
    int length_ = 0;
    int pitch_ = 0;  // floats between the filtered lines of a row block
    float* broadcast_ = nullptr;
    // Padded line, converted byte samples of a column chunk, or the ring of slice().
    float* padded_ = nullptr;
    // Filtered lines of a row block or a column chunk, or one output row of slice().
    float* filtered_ = nullptr;
    const float** lineStarts_ = nullptr;
};

// The row filter of one call at the level in force. Returns false, writing nothing, when the
// heap cannot supply the work buffers. Requirements as RowFilter::rows, and length >= 1.
bool applyKernelTransposeXYFloat(const float* src, float* dst, const float* kernel, int length,
                                 int rowLength, int dstStride, int start, int end, int rowStart,
                                 int rowEnd);
bool applyKernelTransposeXYByte(const std::int8_t* src, std::int8_t* dst, const float* kernel,
                                int length, int rowLength, int dstStride, int start, int end,
                                int rowStart, int rowEnd);
