// Built with -mavx2 and without FMA. Only intrinsics and this file's own internal helpers may
// appear here: an inline function shared with other files could be merged with this file's
// copy and then run AVX2 code on a processor without it.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "jni/volsample/Interp.h"

namespace {

struct Cells {
    __m256i i0;
    __m256 f;
};

inline Cells cells(__m256 v, __m256 top, __m256i lastCell) {
    v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), top);  // maximum first: NaN -> 0
    const __m256i i0 = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_floor_ps(v)), lastCell);
    return {i0, _mm256_sub_ps(v, _mm256_cvtepi32_ps(i0))};
}

inline __m256 lerp(__m256 a, __m256 b, __m256 t) {
    return _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(b, a), t), a);
}

// Two neighbouring samples of each of the eight points, at p[l] and p[l] + 1: first[l] and
// second[l]. The pairs are read as one 64-bit load each and sorted in registers, so no corner
// takes the way through memory (narrow stores followed by wide reloads cannot be forwarded).
inline void samplePairs(const float* const p[8], __m256& first, __m256& second) {
    const auto pair = [](const float* q) {
        return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)));
    };
    const auto twoPairs = [&pair](const float* q, const float* r) {
        return _mm_loadh_pi(pair(q), reinterpret_cast<const __m64*>(r));
    };
    // Lanes 0, 1 | 4, 5 in a and 2, 3 | 6, 7 in b: the in-lane shuffles then give lane order.
    const __m256 a =
        _mm256_insertf128_ps(_mm256_castps128_ps256(twoPairs(p[0], p[1])), twoPairs(p[4], p[5]), 1);
    const __m256 b =
        _mm256_insertf128_ps(_mm256_castps128_ps256(twoPairs(p[2], p[3])), twoPairs(p[6], p[7]), 1);
    first = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    second = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
}

// The same for 16-bit samples: one 32-bit load per pair, split and widened exactly.
inline void samplePairs(const short* const p[8], __m256& first, __m256& second) {
    std::int32_t w[8];
    for (int l = 0; l < 8; ++l) {
        std::memcpy(&w[l], p[l], sizeof w[l]);
    }
    const __m256i v = _mm256_setr_epi32(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    first = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16));
    second = _mm256_cvtepi32_ps(_mm256_srai_epi32(v, 16));
}

// Points to run one at a time before the vector loop so that as many of the four streams as
// possible (x, y, z, out) start on a 32-byte boundary; host rows are often only 8 or 16 bytes
// aligned. Short rows are not worth it.
int peelCount(const float* const streams[4], int count) {
    if (count < 64) {
        return 0;
    }
    int votes[8] = {};
    for (int s = 0; s < 4; ++s) {
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(streams[s]);
        if (address % sizeof(float) == 0) {
            ++votes[(8 - (address % 32) / sizeof(float)) % 8];
        }
    }
    int best = 0;
    for (int p = 1; p < 8; ++p) {
        if (votes[p] > votes[best]) {
            best = p;
        }
    }
    return best;
}

}  // namespace

template <typename T>
void interpAVX2(const int* dims, const T* const* slices, const float* x, const float* y,
                const float* z, float* out, int count) {
    const int nx = dims[0], ny = dims[1], nz = dims[2];
    const __m256 topX = _mm256_set1_ps(static_cast<float>(nx - 1));
    const __m256 topY = _mm256_set1_ps(static_cast<float>(ny - 1));
    const __m256 topZ = _mm256_set1_ps(static_cast<float>(nz - 1));
    const __m256i lastX = _mm256_set1_epi32(nx - 2);
    const __m256i lastY = _mm256_set1_epi32(ny - 2);
    const __m256i lastZ = _mm256_set1_epi32(nz - 2);
    const __m256i rowLength = _mm256_set1_epi32(nx);
    const float* const streams[4] = {x, y, z, out};
    int i = peelCount(streams, count);
    if (i > 0) {
        interp<T>(dims, slices, x, y, z, out, i);
    }
    for (; count - i >= 8; i += 8) {
        const Cells cx = cells(_mm256_loadu_ps(x + i), topX, lastX);
        const Cells cy = cells(_mm256_loadu_ps(y + i), topY, lastY);
        const Cells cz = cells(_mm256_loadu_ps(z + i), topZ, lastZ);
        // Index of corner (x0, y0) within a slice; it is below nx * ny, so it fits 32 bits.
        alignas(32) int base[8];
        alignas(32) int slice[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(base),
                           _mm256_add_epi32(_mm256_mullo_epi32(cy.i0, rowLength), cx.i0));
        _mm256_store_si256(reinterpret_cast<__m256i*>(slice), cz.i0);
        const T* r00[8];  // (x0, y0, z0) of each point
        const T* r10[8];  // (x0, y1, z0)
        const T* r01[8];  // (x0, y0, z1)
        const T* r11[8];  // (x0, y1, z1)
        for (int l = 0; l < 8; ++l) {
            const T* s0 = slices[slice[l]] + base[l];
            const T* s1 = slices[slice[l] + 1] + base[l];
            r00[l] = s0;
            r10[l] = s0 + nx;
            r01[l] = s1;
            r11[l] = s1 + nx;
        }
        __m256 c000, c100, c010, c110, c001, c101, c011, c111;
        samplePairs(r00, c000, c100);
        samplePairs(r10, c010, c110);
        samplePairs(r01, c001, c101);
        samplePairs(r11, c011, c111);
        const __m256 p00 = lerp(c000, c100, cx.f);
        const __m256 p10 = lerp(c010, c110, cx.f);
        const __m256 p01 = lerp(c001, c101, cx.f);
        const __m256 p11 = lerp(c011, c111, cx.f);
        const __m256 q0 = lerp(p00, p10, cy.f);
        const __m256 q1 = lerp(p01, p11, cy.f);
        _mm256_storeu_ps(out + i, lerp(q0, q1, cz.f));
    }
    if (i < count) {
        interp<T>(dims, slices, x + i, y + i, z + i, out + i, count - i);
    }
}

template void interpAVX2<float>(const int*, const float* const*, const float*, const float*,
                                const float*, float*, int);
template void interpAVX2<short>(const int*, const short* const*, const float*, const float*,
                                const float*, float*, int);
