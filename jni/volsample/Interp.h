#pragma once

// Trilinear interpolation kernels. Every form evaluates the same operations in the same order
// without fused multiply-add, so all of them give the same bits:
//   clamp each coordinate to [0, d - 1] (not-a-number counts as 0), take the cell
//   [min(floor(v), d - 2), +1] with fraction v - i0 (for d = 1 the single sample), and
//   lerp(a, b, t) = (b - a) * t + a four times along x, twice along y, once along z.
//
// dims points to nx, ny, nz; slices[z] holds nx * ny samples with (x, y) at x + nx * y; the
// point count may be below 1 (nothing happens). T is float or short (16-bit signed).

template <typename T>
using InterpFunction = void (*)(const int* dims, const T* const* slices, const float* x,
                                const float* y, const float* z, float* out, int count);

// Scalar; every dimension of 1 or more.
template <typename T>
void interp(const int* dims, const T* const* slices, const float* x, const float* y, const float* z,
            float* out, int count);

// SSE4.1, 4 points per step; every dimension at least 2.
template <typename T>
void interpSSE4(const int* dims, const T* const* slices, const float* x, const float* y,
                const float* z, float* out, int count);

// AVX2, 8 points per step; every dimension at least 2.
template <typename T>
void interpAVX2(const int* dims, const T* const* slices, const float* x, const float* y,
                const float* z, float* out, int count);

extern template void interp<float>(const int*, const float* const*, const float*, const float*,
                                   const float*, float*, int);
extern template void interp<short>(const int*, const short* const*, const float*, const float*,
                                   const float*, float*, int);
extern template void interpSSE4<float>(const int*, const float* const*, const float*, const float*,
                                       const float*, float*, int);
extern template void interpSSE4<short>(const int*, const short* const*, const float*, const float*,
                                       const float*, float*, int);
extern template void interpAVX2<float>(const int*, const float* const*, const float*, const float*,
                                       const float*, float*, int);
extern template void interpAVX2<short>(const int*, const short* const*, const float*, const float*,
                                       const float*, float*, int);
