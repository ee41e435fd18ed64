// Built with -msse4.1. Only intrinsics and this file's own internal helpers may appear here:
// an inline function shared with other files could be merged with this file's copy and then
// run SSE4.1 code on a processor without it.
#include <smmintrin.h>

#include "jni/volsample/Interp.h"

namespace {

// One point's place along one axis for four points at once: i0 is the lower corner of the cell and
// f the distance from it, from 0 up to and including 1.
struct Cells {
    __m128i i0;
    __m128 f;
};

// The axis needs at least 2 samples; with 1, lastCell would be -1 and i0 negative.
inline Cells cells(__m128 v, __m128 top, __m128i lastCell) {
    v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), top);  // maximum first: NaN becomes 0
    // The cap keeps i0 + 1 on the axis. With 5 samples, v = 4 floors to 4, is capped to 3 and gets
    // fraction 1.
    const __m128i i0 = _mm_min_epi32(_mm_cvttps_epi32(_mm_floor_ps(v)), lastCell);
    return {i0, _mm_sub_ps(v, _mm_cvtepi32_ps(i0))};
}

// Keep the order subtract, multiply, add: the tests compare bits, and an equivalent formula rounds
// differently.
inline __m128 lerp(__m128 a, __m128 b, __m128 t) {
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(b, a), t), a);
}

}  // namespace

// Full groups of four run here and the rest goes to interp: 7 points make one group and a call for
// 3. A count of 0 or less writes nothing.
template <typename T>
void interpSSE4(const int* dims, const T* const* slices, const float* x, const float* y,
                const float* z, float* out, int count) {
    const int nx = dims[0], ny = dims[1], nz = dims[2];
    const __m128 topX = _mm_set1_ps(static_cast<float>(nx - 1));
    const __m128 topY = _mm_set1_ps(static_cast<float>(ny - 1));
    const __m128 topZ = _mm_set1_ps(static_cast<float>(nz - 1));
    const __m128i lastX = _mm_set1_epi32(nx - 2);
    const __m128i lastY = _mm_set1_epi32(ny - 2);
    const __m128i lastZ = _mm_set1_epi32(nz - 2);
    const __m128i rowLength = _mm_set1_epi32(nx);
    int i = 0;
    for (; count - i >= 4; i += 4) {
        const Cells cx = cells(_mm_loadu_ps(x + i), topX, lastX);
        const Cells cy = cells(_mm_loadu_ps(y + i), topY, lastY);
        const Cells cz = cells(_mm_loadu_ps(z + i), topZ, lastZ);
        // Index of corner (x0, y0) within a slice; it is below nx * ny, so it fits 32 bits.
        alignas(16) int base[4];
        alignas(16) int slice[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(base),
                        _mm_add_epi32(_mm_mullo_epi32(cy.i0, rowLength), cx.i0));
        _mm_store_si128(reinterpret_cast<__m128i*>(slice), cz.i0);
        // First index is the corner, second the point. In the corner number bit 0 steps x, bit 1
        // steps y and bit 2 steps z.
        alignas(16) float c[8][4];
        for (int l = 0; l < 4; ++l) {
            const T* s0 = slices[slice[l]];
            const T* s1 = slices[slice[l] + 1];
            const int a = base[l];
            const int b = a + nx;
            c[0][l] = static_cast<float>(s0[a]);
            c[1][l] = static_cast<float>(s0[a + 1]);
            c[2][l] = static_cast<float>(s0[b]);
            c[3][l] = static_cast<float>(s0[b + 1]);
            c[4][l] = static_cast<float>(s1[a]);
            c[5][l] = static_cast<float>(s1[a + 1]);
            c[6][l] = static_cast<float>(s1[b]);
            c[7][l] = static_cast<float>(s1[b + 1]);
        }
        // Eight corners shrink to four along x, two along y and one along z.
        const __m128 p00 = lerp(_mm_load_ps(c[0]), _mm_load_ps(c[1]), cx.f);
        const __m128 p10 = lerp(_mm_load_ps(c[2]), _mm_load_ps(c[3]), cx.f);
        const __m128 p01 = lerp(_mm_load_ps(c[4]), _mm_load_ps(c[5]), cx.f);
        const __m128 p11 = lerp(_mm_load_ps(c[6]), _mm_load_ps(c[7]), cx.f);
        const __m128 q0 = lerp(p00, p10, cy.f);
        const __m128 q1 = lerp(p01, p11, cy.f);
        _mm_storeu_ps(out + i, lerp(q0, q1, cz.f));
    }
    if (i < count) {
        interp<T>(dims, slices, x + i, y + i, z + i, out + i, count - i);
    }
}

// The template body is visible only here, so another sample type needs its own instantiation.
template void interpSSE4<float>(const int*, const float* const*, const float*, const float*,
                                const float*, float*, int);
template void interpSSE4<short>(const int*, const short* const*, const float*, const float*,
                                const float*, float*, int);
