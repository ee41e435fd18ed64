/*
 * Smooths float and byte data by one-dimensional correlation, extending each line with copies of
 * its end samples. A RowFilter holds three kernel functions and scratch buffers, which one prepare
 * method sizes for one use: prepareRows for rows and for the x pass of slice, prepareRing for the
 * y filter handed to slice, prepareColumns for columns. rows writes its results transposed, while
 * slice and columns work in place and order their reads and writes so that no sample is
 * overwritten before its last use. The two exported functions build a filter, prepare it and run
 * rows once.
 */
#include "jni/volblur/RowFilter.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "jni/volblur/AlignedMemory.h"
#include "jni/volblur/VolblurCapability.h"

namespace {

// Rows filtered before their transposed results are stored: a block fills whole cache lines
// of the destination instead of touching one element per line and row.
constexpr int ROW_BLOCK = 16;
// Neighbouring elements filtered side by side across lines: one contiguous run per line.
constexpr int COLUMN_CHUNK = 128;

inline float toFloat(float v) {
    return v;
}
inline float toFloat(std::int8_t v) {
    return static_cast<float>(v);
}

template <typename T>
T fromFloat(float v);

template <>
inline float fromFloat<float>(float v) {
    return v;
}

// Saturates to the byte range and drops the fraction towards zero: 200 gives 127, 3.7 gives 3 and
// -3.7 gives -3.
template <>
inline std::int8_t fromFloat<std::int8_t>(float v) {
    if (v > 127.0f) {
        return 127;
    }
    if (v < -128.0f) {
        return -128;
    }
    // NaN fails both comparisons above and reaches this test; converting it to int would be
    // undefined.
    if (v != v) {
        return 0;
    }
    return static_cast<std::int8_t>(static_cast<int>(v));
}

// h copies of the first sample, the line, then `tail` copies of the last sample.
inline void pad(const float* line, int n, int h, int tail, float* out) {
    // n must be at least 1, since the first and last samples are read. out receives h + n + tail
    // floats.
    std::fill(out, out + h, line[0]);
    std::memcpy(out + h, line, static_cast<std::size_t>(n) * sizeof(float));
    std::fill(out + h + n, out + h + n + tail, line[n - 1]);
}

inline void pad(const std::int8_t* line, int n, int h, int tail, float* out) {
    std::fill(out, out + h, static_cast<float>(line[0]));
    for (int j = 0; j < n; ++j) {
        out[h + j] = static_cast<float>(line[j]);
    }
    std::fill(out + h + n, out + h + n + tail, static_cast<float>(line[n - 1]));
}

inline int clampIndex(int j, int last) {
    return j < 0 ? 0 : j > last ? last : j;
}

}  // namespace

RowFilter::RowFilter(int level)
    : RowFilter(getMapFunction(level), getConvolFunction(level), getConvolColumnsFunction(level)) {}

// The three functions must belong to one instruction set, because the kernels read the broadcast
// taps in the layout map produced.
RowFilter::RowFilter(MapKernelFunction map, ConvolFunction convol, ConvolColumnsFunction columns)
    : map_(map), convol_(convol), columns_(columns) {}

RowFilter::~RowFilter() {
    aligned_free(broadcast_);
    aligned_free(padded_);
    aligned_free(filtered_);
    aligned_free(lineStarts_);
}

// Meant to be called once per object, as it overwrites the buffer pointers. The kernel is kept by
// pointer and must outlive the filtering. After a failure the buffers that were obtained stay in
// the members for the destructor to free.
bool RowFilter::prepare(const float* kernel, int length, std::uint64_t paddedFloats,
                        std::uint64_t filteredFloats, std::uint64_t lineStarts) {
    kernel_ = kernel;
    length_ = length;
    broadcast_ = map_(kernel, length);
    padded_ = static_cast<float*>(aligned_malloc(paddedFloats * sizeof(float), 32));
    filtered_ = static_cast<float*>(aligned_malloc(filteredFloats * sizeof(float), 32));
    if (lineStarts > 0) {
        lineStarts_ = static_cast<const float**>(aligned_malloc(lineStarts * sizeof(float*), 32));
    }
    return broadcast_ != nullptr && padded_ != nullptr && filtered_ != nullptr &&
           (lineStarts == 0 || lineStarts_ != nullptr);
}

bool RowFilter::prepareRows(const float* kernel, int length, int maxLine) {
    // A padded line has length - 1 extra samples: 5 taps and a line of 10 need 14 floats, and the
    // pitch becomes 16.
    const std::uint64_t line = static_cast<std::uint64_t>(length) + maxLine - 1;
    const std::uint64_t pitch = (line + 7) / 8 * 8;  // keeps every filtered line 32-byte aligned
    // pitch_ is an int, so a larger pitch is refused before the narrowing below.
    if (pitch > static_cast<std::uint64_t>(INT32_MAX)) {
        return false;
    }
    pitch_ = static_cast<int>(pitch);
    return prepare(kernel, length, line, pitch * ROW_BLOCK, 0);
}

bool RowFilter::prepareRing(const float* kernel, int length, int width) {
    const std::uint64_t pitch = (static_cast<std::uint64_t>(width) + 7) / 8 * 8;
    if (pitch > static_cast<std::uint64_t>(INT32_MAX)) {
        return false;
    }
    pitch_ = static_cast<int>(pitch);
    // padded_ serves as a ring of length rows, filtered_ as one output row, and lineStarts_ has
    // one pointer per tap.
    return prepare(kernel, length, pitch * static_cast<std::uint64_t>(length), pitch,
                   static_cast<std::uint64_t>(length));
}

bool RowFilter::prepareColumns(const float* kernel, int length, int depth) {
    // Both buffers hold one chunk of every slice. The pointer table has length - 1 extra entries
    // for the repeated edge slices.
    const std::uint64_t block = static_cast<std::uint64_t>(depth) * COLUMN_CHUNK;
    return prepare(kernel, length, block, block, static_cast<std::uint64_t>(length) + depth - 1);
}

// Output i of row r goes to dst[r + (i - start) * dstStride]. rowLength must be at least 1 and no
// more than the maxLine given to prepareRows. Although const, the method writes to the scratch
// buffers, so one filter cannot serve two calls at once.
template <typename T>
void RowFilter::rows(const T* src, T* dst, int rowLength, int dstStride, int start, int end,
                     int rowStart, int rowEnd) const {
    if (rowStart >= rowEnd) {
        return;
    }
    // An even length puts the extra sample on the left: 5 taps pad 2 and 2, 4 taps pad 2 and 1.
    const int h = length_ / 2;
    const int tail = length_ - 1 - h;
    // Blocks must not change which write lands last where destinations coincide: rows of one
    // block write distinct elements only while |dstStride| >= block size, and a destination
    // overlapping the source must see the rows written one at a time.
    const std::int64_t span =
        static_cast<std::int64_t>(end > start ? end - 1 - start : 0) * dstStride;
    const auto at = [](const T* p) { return reinterpret_cast<std::uintptr_t>(p); };
    // A negative span wraps in unsigned arithmetic and still yields the right lower address once
    // added to dst. The bounds are the addresses of the first and last elements, both included.
    const std::uintptr_t dstLow =
        at(dst) + static_cast<std::uintptr_t>(rowStart + (span < 0 ? span : 0)) * sizeof(T);
    const std::uintptr_t dstHigh =
        at(dst) + static_cast<std::uintptr_t>(rowEnd - 1 + (span > 0 ? span : 0)) * sizeof(T);
    const std::uintptr_t srcLow = at(src) + static_cast<std::uintptr_t>(rowStart) *
                                                static_cast<std::uintptr_t>(rowLength) * sizeof(T);
    const std::uintptr_t srcHigh =
        at(src) +
        (static_cast<std::uintptr_t>(rowEnd) * static_cast<std::uintptr_t>(rowLength) - 1) *
            sizeof(T);
    const bool overlap = !(dstHigh < srcLow || srcHigh < dstLow);
    const std::int64_t stride = dstStride < 0 ? -static_cast<std::int64_t>(dstStride) : dstStride;
    // Stride 10 gives blocks of 10 rows. Stride 0 gives blocks of 1, which also keeps the loop
    // below advancing.
    const int block = overlap              ? 1
                      : stride < ROW_BLOCK ? (stride < 1 ? 1 : static_cast<int>(stride))
                                           : ROW_BLOCK;

    for (int r0 = rowStart; r0 < rowEnd; r0 += block) {
        const int rows = rowEnd - r0 < block ? rowEnd - r0 : block;
        for (int b = 0; b < rows; ++b) {
            const T* row = src + static_cast<std::ptrdiff_t>(r0 + b) * rowLength;
            float* p = padded_;
            const float first = toFloat(row[0]);
            for (int j = 0; j < h; ++j) {
                *p++ = first;
            }
            for (int j = 0; j < rowLength; ++j) {
                *p++ = toFloat(row[j]);
            }
            const float last = toFloat(row[rowLength - 1]);
            for (int j = 0; j < tail; ++j) {
                *p++ = last;
            }
            // The padding shifts the line by h, so output i is centred on sample i of the row.
            convol_(padded_, filtered_ + static_cast<std::ptrdiff_t>(b) * pitch_, start, end,
                    kernel_, broadcast_, length_);
        }
        // One output position is taken from all rows of the block before the next, so each pass
        // writes a contiguous run of dst.
        for (int i = start; i < end; ++i) {
            T* out = dst + r0 + static_cast<std::ptrdiff_t>(i - start) * dstStride;
            const float* in = filtered_ + i;
            for (int b = 0; b < rows; ++b) {
                out[b] = fromFloat<T>(in[static_cast<std::ptrdiff_t>(b) * pitch_]);
            }
        }
    }
}

// Filters one slice in place, along x with this object and along y with fy. This object must come
// from prepareRows and fy from prepareRing for the same width; the buffers of both are written.
template <typename T>
void RowFilter::slice(T* data, int width, int height, const RowFilter& fy) const {
    const int h = length_ / 2;
    const int tail = length_ - 1 - h;
    const int ly = fy.length_;
    const int hy = ly / 2;
    const int tailY = ly - 1 - hy;
    const std::ptrdiff_t ringPitch = fy.pitch_;
    int ready = 0;  // rows [0, ready) are x-filtered; row r sits in ring slot r mod ly
    for (int y = 0; y < height; ++y) {
        // Row y needs input rows down to y + tailY, capped at the last row. With 5 y taps and
        // height 10, y = 0 filters rows 0 to 2 and each later y adds one row until row 9 is done.
        const int need = y + tailY < height - 1 ? y + tailY : height - 1;
        for (; ready <= need; ++ready) {
            pad(data + static_cast<std::ptrdiff_t>(ready) * width, width, h, tail, padded_);
            // The window spans ly consecutive rows, so they occupy distinct slots and a new row
            // replaces one that has left the window.
            float* slot = fy.padded_ + (ready % ly) * ringPitch;
            if (std::is_same<T, float>::value) {
                convol_(padded_, slot, 0, width, kernel_, broadcast_, length_);
            } else {
                // Byte volumes keep the x pass as bytes before the y pass reads it.
                convol_(padded_, filtered_, 0, width, kernel_, broadcast_, length_);
                for (int x = 0; x < width; ++x) {
                    // Clamping and truncating here makes the y pass see the values a stored byte
                    // slice would hold.
                    slot[x] = toFloat(fromFloat<T>(filtered_[x]));
                }
            }
        }
        // Puts the ring rows in tap order and repeats edge rows. With 5 taps and height 10, y = 0
        // uses rows 0, 0, 0, 1, 2 and y = 6 uses rows 4 to 8 from slots 4, 0, 1, 2, 3.
        for (int k = 0; k < ly; ++k) {
            fy.lineStarts_[k] = fy.padded_ + (clampIndex(y + k - hy, height - 1) % ly) * ringPitch;
        }
        // Row y is written only after every row the x pass still has to read has been read.
        T* out = data + static_cast<std::ptrdiff_t>(y) * width;
        // This is an ordinary if, so both branches must compile for both types; the cast changes
        // nothing when T is float.
        if (std::is_same<T, float>::value) {
            fy.columns_(fy.lineStarts_, reinterpret_cast<float*>(out), 0, 1, width, fy.kernel_,
                        fy.broadcast_, ly);
        } else {
            fy.columns_(fy.lineStarts_, fy.filtered_, 0, 1, width, fy.kernel_, fy.broadcast_, ly);
            for (int x = 0; x < width; ++x) {
                out[x] = fromFloat<T>(fy.filtered_[x]);
            }
        }
    }
}

// Filters along the depth, in place, for the given rows of every slice. prepareColumns must have
// been called with this depth, and centre is the tap index that lines up with the output slice.
template <typename T>
void RowFilter::columns(T* const* slices, int depth, int width, int centre, int rowStart,
                        int rowEnd) const {
    if (rowStart >= rowEnd || width <= 0) {
        return;
    }
    // Rows of a slice are contiguous, so the elements of the row range form one run.
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(rowStart) * width;
    const std::ptrdiff_t stop = static_cast<std::ptrdiff_t>(rowEnd) * width;
    const int padded = depth + length_ - 1;
    for (std::ptrdiff_t e = first; e < stop; e += COLUMN_CHUNK) {
        // The last chunk may be short: 300 elements run as 128, 128 and 44.
        const int lanes = stop - e < COLUMN_CHUNK ? static_cast<int>(stop - e) : COLUMN_CHUNK;
        // Line j starts at slice clamp(j - centre); every result is kept until all are made,
        // since the slices are both source and destination.
        if (std::is_same<T, float>::value) {
            // With depth 4, 5 taps and centre 2, the eight lines map to slices 0, 0, 0, 1, 2, 3,
            // 3, 3.
            for (int j = 0; j < padded; ++j) {
                lineStarts_[j] =
                    reinterpret_cast<const float*>(slices[clampIndex(j - centre, depth - 1)]) + e;
            }
        } else {
            // The kernels read floats, so bytes are converted once per slice and chunk; repeated
            // edge lines then share the converted copy.
            for (int s = 0; s < depth; ++s) {
                const T* from = slices[s] + e;
                float* to = padded_ + static_cast<std::ptrdiff_t>(s) * COLUMN_CHUNK;
                for (int x = 0; x < lanes; ++x) {
                    to[x] = toFloat(from[x]);
                }
            }
            for (int j = 0; j < padded; ++j) {
                lineStarts_[j] =
                    padded_ +
                    static_cast<std::ptrdiff_t>(clampIndex(j - centre, depth - 1)) * COLUMN_CHUNK;
            }
        }
        // Output i goes to slice i once every output reading slice i exists: outputs up to
        // i + centre. Until then it waits in a ring of centre + 1 rows.
        const int slots = centre + 1 < depth ? centre + 1 : depth;
        const auto store = [&](int i) {
            T* to = slices[i] + e;
            const float* from = filtered_ + static_cast<std::ptrdiff_t>(i % slots) * COLUMN_CHUNK;
            for (int x = 0; x < lanes; ++x) {
                to[x] = fromFloat<T>(from[x]);
            }
        };
        // With depth 5 and centre 2 there are 3 slots: computing output 2 releases output 0, so
        // output 3 can take over slot 0.
        for (int i = 0; i < depth; ++i) {
            columns_(lineStarts_ + i,
                     filtered_ + static_cast<std::ptrdiff_t>(i % slots) * COLUMN_CHUNK, 0, 1, lanes,
                     kernel_, broadcast_, length_);
            if (i >= centre) {
                store(i - centre);
            }
        }
        // Outputs still waiting when the depth is exhausted: 3 and 4 in that example, or all of
        // them when centre is at least depth.
        for (int i = depth - centre > 0 ? depth - centre : 0; i < depth; ++i) {
            store(i);
        }
    }
}

// The template bodies are in this source file, so callers elsewhere link against these
// instantiations. Another element type needs its own lines here as well as toFloat and fromFloat.
template void RowFilter::rows<float>(const float*, float*, int, int, int, int, int, int) const;
template void RowFilter::rows<std::int8_t>(const std::int8_t*, std::int8_t*, int, int, int, int,
                                           int, int) const;
template void RowFilter::slice<float>(float*, int, int, const RowFilter&) const;
template void RowFilter::slice<std::int8_t>(std::int8_t*, int, int, const RowFilter&) const;
template void RowFilter::columns<float>(float* const*, int, int, int, int, int) const;
template void RowFilter::columns<std::int8_t>(std::int8_t* const*, int, int, int, int, int) const;

namespace {

// The filter and its buffers live for one call, so calls share no scratch memory. False means
// preparation failed, and dst is untouched then.
template <typename T>
bool applyKernelTranspose(const T* src, T* dst, const float* kernel, int length, int rowLength,
                          int dstStride, int start, int end, int rowStart, int rowEnd) {
    RowFilter filter(currentSmoothingLevel());
    if (!filter.prepareRows(kernel, length, rowLength)) {
        return false;
    }
    filter.rows(src, dst, rowLength, dstStride, start, end, rowStart, rowEnd);
    return true;
}

}  // namespace

bool applyKernelTransposeXYFloat(const float* src, float* dst, const float* kernel, int length,
                                 int rowLength, int dstStride, int start, int end, int rowStart,
                                 int rowEnd) {
    return applyKernelTranspose(src, dst, kernel, length, rowLength, dstStride, start, end,
                                rowStart, rowEnd);
}

bool applyKernelTransposeXYByte(const std::int8_t* src, std::int8_t* dst, const float* kernel,
                                int length, int rowLength, int dstStride, int start, int end,
                                int rowStart, int rowEnd) {
    return applyKernelTranspose(src, dst, kernel, length, rowLength, dstStride, start, end,
                                rowStart, rowEnd);
}
