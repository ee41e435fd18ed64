/*
 * Four-lane SSE form of the smoothing correlation, along a line and across lines. mapKernelSSE
 * first lays out each tap four times, and both kernels take that copy for their vector loops and
 * the plain kernel for the remainder. Each works through its outputs in groups of 16, 8, 4 and
 * then singly, with the additions in tap order throughout, so the group an output falls into does
 * not change its bits.
 */
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "jni/volblur/AlignedMemory.h"
#include "jni/volblur/Convol.h"

float* mapKernelSSE(const float* kernel, int length) {
    if (length < 1) {
        return nullptr;
    }
    // The 16-byte alignment is what the aligned store below and the aligned tap loads in the
    // kernels require. The size is computed in 64 bits, so a large length does not overflow int.
    float* b = static_cast<float*>(
        aligned_malloc(static_cast<std::uint64_t>(length) * 4 * sizeof(float), 16));
    if (b == nullptr) {
        return nullptr;
    }
    for (int k = 0; k < length; ++k) {
        _mm_store_ps(b + 4 * k, _mm_set1_ps(kernel[k]));
    }
    return b;
}

// Reads src up to index end + length - 2, so the caller pads the line beforehand; no edge handling
// happens here.
void sseConvol(const float* src, float* dst, int start, int end, const float* kernel,
               const float* broadcast, int length) {
    int i = start;
    // Several groups per step share the tap loads; each lane still sums in the order of k.
    for (; end - i > 15; i += 16) {
        __m128 sum0 = _mm_setzero_ps();
        __m128 sum1 = _mm_setzero_ps();
        __m128 sum2 = _mm_setzero_ps();
        __m128 sum3 = _mm_setzero_ps();
        for (int k = 0; k < length; ++k) {
            // The stride of 4 floats per tap must match mapKernelSSE; the 8-lane layout would pair
            // samples with the wrong taps.
            const __m128 tap = _mm_load_ps(broadcast + 4 * k);
            const float* in = src + i + k;
            sum0 = _mm_add_ps(sum0, _mm_mul_ps(_mm_loadu_ps(in), tap));
            sum1 = _mm_add_ps(sum1, _mm_mul_ps(_mm_loadu_ps(in + 4), tap));
            sum2 = _mm_add_ps(sum2, _mm_mul_ps(_mm_loadu_ps(in + 8), tap));
            sum3 = _mm_add_ps(sum3, _mm_mul_ps(_mm_loadu_ps(in + 12), tap));
        }
        // Stored only after all taps are summed, so each output is written once and dst never
        // holds partial sums.
        _mm_storeu_ps(dst + i, sum0);
        _mm_storeu_ps(dst + i + 4, sum1);
        _mm_storeu_ps(dst + i + 8, sum2);
        _mm_storeu_ps(dst + i + 12, sum3);
    }
    // At most 15 outputs remain, so this runs once or not at all, as does the group of 4 below. A
    // range of 31 outputs splits into 16 + 8 + 4 + 3.
    for (; end - i > 7; i += 8) {
        __m128 sum0 = _mm_setzero_ps();
        __m128 sum1 = _mm_setzero_ps();
        for (int k = 0; k < length; ++k) {
            const __m128 tap = _mm_load_ps(broadcast + 4 * k);
            sum0 = _mm_add_ps(sum0, _mm_mul_ps(_mm_loadu_ps(src + i + k), tap));
            sum1 = _mm_add_ps(sum1, _mm_mul_ps(_mm_loadu_ps(src + i + k + 4), tap));
        }
        _mm_storeu_ps(dst + i, sum0);
        _mm_storeu_ps(dst + i + 4, sum1);
    }
    for (; end - i > 3; i += 4) {
        __m128 sum = _mm_setzero_ps();
        for (int k = 0; k < length; ++k) {
            sum = _mm_add_ps(sum,
                             _mm_mul_ps(_mm_loadu_ps(src + i + k), _mm_load_ps(broadcast + 4 * k)));
        }
        _mm_storeu_ps(dst + i, sum);
    }
    // Up to 3 outputs remain. Vector loads here would read beyond the padded line, so they are
    // computed singly.
    for (; i < end; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < length; ++k) {
            sum = sum + src[i + k] * kernel[k];
        }
        dst[i] = sum;
    }
}

void sseConvolColumns(const float* const* rows, float* dst, int dstPitch, int count, int lanes,
                      const float* kernel, const float* broadcast, int length) {
    // Lines are produced one after another; with count 1 the value of dstPitch has no effect.
    for (int i = 0; i < count; ++i) {
        const float* const* in = rows + i;
        float* out = dst + static_cast<std::ptrdiff_t>(i) * dstPitch;
        int x = 0;
        // All taps are summed for 16 positions before moving along x, so the sums stay in
        // registers and dst is not read back.
        for (; lanes - x > 15; x += 16) {
            __m128 sum0 = _mm_setzero_ps();
            __m128 sum1 = _mm_setzero_ps();
            __m128 sum2 = _mm_setzero_ps();
            __m128 sum3 = _mm_setzero_ps();
            for (int k = 0; k < length; ++k) {
                const __m128 tap = _mm_load_ps(broadcast + 4 * k);
                // Tap k reads line i + k at the same positions x, so lanes never mix neighbouring
                // positions.
                const float* line = in[k] + x;
                sum0 = _mm_add_ps(sum0, _mm_mul_ps(_mm_loadu_ps(line), tap));
                sum1 = _mm_add_ps(sum1, _mm_mul_ps(_mm_loadu_ps(line + 4), tap));
                sum2 = _mm_add_ps(sum2, _mm_mul_ps(_mm_loadu_ps(line + 8), tap));
                sum3 = _mm_add_ps(sum3, _mm_mul_ps(_mm_loadu_ps(line + 12), tap));
            }
            _mm_storeu_ps(out + x, sum0);
            _mm_storeu_ps(out + x + 4, sum1);
            _mm_storeu_ps(out + x + 8, sum2);
            _mm_storeu_ps(out + x + 12, sum3);
        }
        for (; lanes - x > 7; x += 8) {
            __m128 sum0 = _mm_setzero_ps();
            __m128 sum1 = _mm_setzero_ps();
            for (int k = 0; k < length; ++k) {
                const __m128 tap = _mm_load_ps(broadcast + 4 * k);
                sum0 = _mm_add_ps(sum0, _mm_mul_ps(_mm_loadu_ps(in[k] + x), tap));
                sum1 = _mm_add_ps(sum1, _mm_mul_ps(_mm_loadu_ps(in[k] + x + 4), tap));
            }
            _mm_storeu_ps(out + x, sum0);
            _mm_storeu_ps(out + x + 4, sum1);
        }
        for (; lanes - x > 3; x += 4) {
            __m128 sum = _mm_setzero_ps();
            for (int k = 0; k < length; ++k) {
                sum = _mm_add_ps(
                    sum, _mm_mul_ps(_mm_loadu_ps(in[k] + x), _mm_load_ps(broadcast + 4 * k)));
            }
            _mm_storeu_ps(out + x, sum);
        }
        // These last positions must give the bits a vector lane would, hence the same start at
        // zero and the same tap order.
        for (; x < lanes; ++x) {
            float sum = 0.0f;
            for (int k = 0; k < length; ++k) {
                sum = sum + in[k][x] * kernel[k];
            }
            out[x] = sum;
        }
    }
}
