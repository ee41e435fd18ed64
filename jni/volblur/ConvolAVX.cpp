// Built with -mavx and without FMA. Only intrinsics and this file's own code may appear here:
// an inline function shared with other files could be merged with this file's copy and then
// run AVX code on a processor without it.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "jni/volblur/AlignedMemory.h"
#include "jni/volblur/Convol.h"

// Repeats each tap across a full vector, so the kernels load a tap with one aligned load instead
// of broadcasting it in the inner loop. The caller owns the result.
float* mapKernelAVX(const float* kernel, int length) {
    if (length < 1) {
        return nullptr;
    }
    // Widening length first keeps the byte count out of int arithmetic. The 32-byte alignment is
    // required by the aligned store below and by the aligned loads in both kernels, which would
    // fault without it.
    float* b = static_cast<float*>(
        aligned_malloc(static_cast<std::uint64_t>(length) * 8 * sizeof(float), 32));
    if (b == nullptr) {
        return nullptr;
    }
    for (int k = 0; k < length; ++k) {
        _mm256_store_ps(b + 8 * k, _mm256_set1_ps(kernel[k]));
    }
    return b;
}

void avxConvol(const float* src, float* dst, int start, int end, const float* kernel,
               const float* broadcast, int length) {
    // Groups of 32, 16 and 8 outputs are followed by single ones. A range of 61 outputs runs as 32
    // + 16 + 8 + 5; an empty range writes nothing.
    int i = start;
    // Several groups per step share the tap loads; each lane still sums in the order of k.
    for (; end - i > 31; i += 32) {
        __m256 sum0 = _mm256_setzero_ps();
        __m256 sum1 = _mm256_setzero_ps();
        __m256 sum2 = _mm256_setzero_ps();
        __m256 sum3 = _mm256_setzero_ps();
        for (int k = 0; k < length; ++k) {
            // Tap k fills floats 8k to 8k + 7 of the broadcast copy, so a copy made for 4 lanes
            // cannot be used here.
            const __m256 tap = _mm256_load_ps(broadcast + 8 * k);
            // The window moves by one float per tap, so these addresses are mostly not 32-byte
            // aligned and need unaligned loads.
            const float* in = src + i + k;
            sum0 = _mm256_add_ps(sum0, _mm256_mul_ps(_mm256_loadu_ps(in), tap));
            sum1 = _mm256_add_ps(sum1, _mm256_mul_ps(_mm256_loadu_ps(in + 8), tap));
            sum2 = _mm256_add_ps(sum2, _mm256_mul_ps(_mm256_loadu_ps(in + 16), tap));
            sum3 = _mm256_add_ps(sum3, _mm256_mul_ps(_mm256_loadu_ps(in + 24), tap));
        }
        // dst is indexed by i itself, not by i - start, so elements below start stay untouched.
        _mm256_storeu_ps(dst + i, sum0);
        _mm256_storeu_ps(dst + i + 8, sum1);
        _mm256_storeu_ps(dst + i + 16, sum2);
        _mm256_storeu_ps(dst + i + 24, sum3);
    }
    // Fewer than 32 outputs are left here, so this loop and the next each run at most once.
    for (; end - i > 15; i += 16) {
        __m256 sum0 = _mm256_setzero_ps();
        __m256 sum1 = _mm256_setzero_ps();
        for (int k = 0; k < length; ++k) {
            const __m256 tap = _mm256_load_ps(broadcast + 8 * k);
            sum0 = _mm256_add_ps(sum0, _mm256_mul_ps(_mm256_loadu_ps(src + i + k), tap));
            sum1 = _mm256_add_ps(sum1, _mm256_mul_ps(_mm256_loadu_ps(src + i + k + 8), tap));
        }
        _mm256_storeu_ps(dst + i, sum0);
        _mm256_storeu_ps(dst + i + 8, sum1);
    }
    for (; end - i > 7; i += 8) {
        __m256 sum = _mm256_setzero_ps();
        for (int k = 0; k < length; ++k) {
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(src + i + k),
                                                   _mm256_load_ps(broadcast + 8 * k)));
        }
        _mm256_storeu_ps(dst + i, sum);
    }
    // The last 0 to 7 outputs use the plain kernel. Multiply and add stay separate operations in
    // the order of k, starting from zero, because this must round exactly as a vector lane does.
    for (; i < end; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < length; ++k) {
            sum = sum + src[i + k] * kernel[k];
        }
        dst[i] = sum;
    }
}

void avxConvolColumns(const float* const* rows, float* dst, int dstPitch, int count, int lanes,
                      const float* kernel, const float* broadcast, int length) {
    // Each output line takes its own window of line pointers, so rows must hold count + length - 1
    // of them.
    for (int i = 0; i < count; ++i) {
        // Moving the window by one line only advances the pointer table; no samples are copied.
        const float* const* in = rows + i;
        // The offset is computed in ptrdiff_t because i * dstPitch could exceed int.
        float* out = dst + static_cast<std::ptrdiff_t>(i) * dstPitch;
        int x = 0;
        // Here the vector runs along x within a line while k walks over the lines. A run of 44
        // lanes is handled as 32 + 8 + 4.
        for (; lanes - x > 31; x += 32) {
            __m256 sum0 = _mm256_setzero_ps();
            __m256 sum1 = _mm256_setzero_ps();
            __m256 sum2 = _mm256_setzero_ps();
            __m256 sum3 = _mm256_setzero_ps();
            for (int k = 0; k < length; ++k) {
                const __m256 tap = _mm256_load_ps(broadcast + 8 * k);
                // The lines need not be adjacent or aligned in memory, and one pointer may appear
                // several times, which is how callers repeat an edge line.
                const float* line = in[k] + x;
                sum0 = _mm256_add_ps(sum0, _mm256_mul_ps(_mm256_loadu_ps(line), tap));
                sum1 = _mm256_add_ps(sum1, _mm256_mul_ps(_mm256_loadu_ps(line + 8), tap));
                sum2 = _mm256_add_ps(sum2, _mm256_mul_ps(_mm256_loadu_ps(line + 16), tap));
                sum3 = _mm256_add_ps(sum3, _mm256_mul_ps(_mm256_loadu_ps(line + 24), tap));
            }
            _mm256_storeu_ps(out + x, sum0);
            _mm256_storeu_ps(out + x + 8, sum1);
            _mm256_storeu_ps(out + x + 16, sum2);
            _mm256_storeu_ps(out + x + 24, sum3);
        }
        for (; lanes - x > 15; x += 16) {
            __m256 sum0 = _mm256_setzero_ps();
            __m256 sum1 = _mm256_setzero_ps();
            for (int k = 0; k < length; ++k) {
                const __m256 tap = _mm256_load_ps(broadcast + 8 * k);
                sum0 = _mm256_add_ps(sum0, _mm256_mul_ps(_mm256_loadu_ps(in[k] + x), tap));
                sum1 = _mm256_add_ps(sum1, _mm256_mul_ps(_mm256_loadu_ps(in[k] + x + 8), tap));
            }
            _mm256_storeu_ps(out + x, sum0);
            _mm256_storeu_ps(out + x + 8, sum1);
        }
        // One vector at a time for what remains below 16 lanes; nothing is read past position
        // lanes - 1 of a line.
        for (; lanes - x > 7; x += 8) {
            __m256 sum = _mm256_setzero_ps();
            for (int k = 0; k < length; ++k) {
                sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(in[k] + x),
                                                       _mm256_load_ps(broadcast + 8 * k)));
            }
            _mm256_storeu_ps(out + x, sum);
        }
        // Up to 7 positions remain, summed over the lines in the same order as a vector lane.
        for (; x < lanes; ++x) {
            float sum = 0.0f;
            for (int k = 0; k < length; ++k) {
                sum = sum + in[k][x] * kernel[k];
            }
            out[x] = sum;
        }
    }
}
