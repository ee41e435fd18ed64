#include "RowFilter.h"

#include "AlignedMemory.h"
#include "VolblurCapability.h"

namespace {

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

template <>
inline std::int8_t fromFloat<std::int8_t>(float v) {
    if (v > 127.0f) {
        return 127;
    }
    if (v < -128.0f) {
        return -128;
    }
    if (v != v) {
        return 0;
    }
    return static_cast<std::int8_t>(static_cast<int>(v));
}

}  // namespace

RowFilter::RowFilter(int level) : map_(getMapFunction(level)), convol_(getConvolFunction(level)) {}

RowFilter::~RowFilter() {
    aligned_free(broadcast_);
    aligned_free(padded_);
    aligned_free(filtered_);
}

bool RowFilter::prepare(const float* kernel, int length, int maxLine) {
    kernel_ = kernel;
    length_ = length;
    broadcast_ = map_(kernel, length);
    const std::uint64_t line =
        (static_cast<std::uint64_t>(length) + static_cast<std::uint64_t>(maxLine) - 1) *
        sizeof(float);
    padded_ = static_cast<float*>(aligned_malloc(line, 32));
    filtered_ = static_cast<float*>(aligned_malloc(line, 32));
    return broadcast_ != nullptr && padded_ != nullptr && filtered_ != nullptr;
}

template <typename T>
void RowFilter::rows(const T* src, T* dst, int rowLength, int dstStride, int start, int end,
                     int rowStart, int rowEnd) const {
    const int h = length_ / 2;
    const int tail = length_ - 1 - h;
    for (int r = rowStart; r < rowEnd; ++r) {
        const T* row = src + static_cast<std::ptrdiff_t>(r) * rowLength;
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
        convol_(padded_, filtered_, start, end, kernel_, broadcast_, length_);
        T* out = dst + r;
        for (int i = start; i < end; ++i) {
            out[static_cast<std::ptrdiff_t>(i - start) * dstStride] = fromFloat<T>(filtered_[i]);
        }
    }
}

template <typename T>
void RowFilter::columns(T* const* slices, int depth, int width, int centre, int rowStart,
                        int rowEnd) const {
    const int padded = depth + length_ - 1;
    for (int y = rowStart; y < rowEnd; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::ptrdiff_t e = static_cast<std::ptrdiff_t>(y) * width + x;
            for (int j = 0; j < padded; ++j) {
                int s = j - centre;
                s = s < 0 ? 0 : s >= depth ? depth - 1 : s;
                padded_[j] = toFloat(slices[s][e]);
            }
            convol_(padded_, filtered_, 0, depth, kernel_, broadcast_, length_);
            for (int i = 0; i < depth; ++i) {
                slices[i][e] = fromFloat<T>(filtered_[i]);
            }
        }
    }
}

template void RowFilter::rows<float>(const float*, float*, int, int, int, int, int, int) const;
template void RowFilter::rows<std::int8_t>(const std::int8_t*, std::int8_t*, int, int, int, int,
                                           int, int) const;
template void RowFilter::columns<float>(float* const*, int, int, int, int, int) const;
template void RowFilter::columns<std::int8_t>(std::int8_t* const*, int, int, int, int, int) const;

namespace {

template <typename T>
bool applyKernelTranspose(const T* src, T* dst, const float* kernel, int length, int rowLength,
                          int dstStride, int start, int end, int rowStart, int rowEnd) {
    RowFilter filter(currentSmoothingLevel());
    if (!filter.prepare(kernel, length, rowLength)) {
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
