// Built with -mavx2 and without FMA. Only intrinsics and this file's own internal helpers may
// appear here: an inline function shared with other files could be merged with this file's
// copy and then run AVX2 code on a processor without it.
#include <immintrin.h>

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
    int i = 0;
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
        alignas(32) float c[8][8];
        for (int l = 0; l < 8; ++l) {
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
        const __m256 p00 = lerp(_mm256_load_ps(c[0]), _mm256_load_ps(c[1]), cx.f);
        const __m256 p10 = lerp(_mm256_load_ps(c[2]), _mm256_load_ps(c[3]), cx.f);
        const __m256 p01 = lerp(_mm256_load_ps(c[4]), _mm256_load_ps(c[5]), cx.f);
        const __m256 p11 = lerp(_mm256_load_ps(c[6]), _mm256_load_ps(c[7]), cx.f);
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
