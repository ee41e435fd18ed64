/*
 * Samples a volume at arbitrary points by trilinear interpolation, one point at a time. Each
 * coordinate is first turned into two neighbouring indices and a fraction; the eight samples at
 * those indices are then blended along x, y and z in that order.
 */
#include "jni/volsample/Interp.h"

#include <cmath>
#include <cstddef>

namespace {

struct Cell {
    int i0, i1;
    float f;
};

inline Cell cell(float v, int d) {
    const float top = static_cast<float>(d - 1);
    v = v > 0.0f ? v : 0.0f;  // also maps not-a-number to 0, as the vector maximum does
    v = v < top ? v : top;
    // With one sample top is 0, so v is 0 as well; both indices name that sample and the blend
    // returns it.
    if (d < 2) {
        return {0, 0, v};
    }
    int i0 = static_cast<int>(std::floor(v));
    // At the upper edge the cell steps back so that i0 + 1 stays inside: for d = 4 and v = 3, i0
    // becomes 2 and the fraction 1, which selects sample 3.
    if (i0 > d - 2) {
        i0 = d - 2;
    }
    return {i0, i0 + 1, v - static_cast<float>(i0)};
}

// Another algebraic form, such as a * (1 - t) + b * t, would round differently and break bit
// equality.
inline float lerp(float a, float b, float t) {
    return (b - a) * t + a;
}

}  // namespace

template <typename T>
void interp(const int* dims, const T* const* slices, const float* x, const float* y, const float* z,
            float* out, int count) {
    const int nx = dims[0], ny = dims[1], nz = dims[2];
    for (int i = 0; i < count; ++i) {
        const Cell cx = cell(x[i], nx);
        const Cell cy = cell(y[i], ny);
        const Cell cz = cell(z[i], nz);
        const T* s0 = slices[cz.i0];
        const T* s1 = slices[cz.i1];
        // Widened before the multiplication, so row offsets in large slices do not overflow int.
        const std::ptrdiff_t r0 = static_cast<std::ptrdiff_t>(cy.i0) * nx;
        const std::ptrdiff_t r1 = static_cast<std::ptrdiff_t>(cy.i1) * nx;
        const float p00 =
            lerp(static_cast<float>(s0[r0 + cx.i0]), static_cast<float>(s0[r0 + cx.i1]), cx.f);
        const float p10 =
            lerp(static_cast<float>(s0[r1 + cx.i0]), static_cast<float>(s0[r1 + cx.i1]), cx.f);
        const float p01 =
            lerp(static_cast<float>(s1[r0 + cx.i0]), static_cast<float>(s1[r0 + cx.i1]), cx.f);
        const float p11 =
            lerp(static_cast<float>(s1[r1 + cx.i0]), static_cast<float>(s1[r1 + cx.i1]), cx.f);
        const float q0 = lerp(p00, p10, cy.f);
        const float q1 = lerp(p01, p11, cy.f);
        out[i] = lerp(q0, q1, cz.f);
    }
}

// The template body is visible only here, so these instantiations supply the code for the types
// the header declares extern.
template void interp<float>(const int*, const float* const*, const float*, const float*,
                            const float*, float*, int);
template void interp<short>(const int*, const short* const*, const float*, const float*,
                            const float*, float*, int);
