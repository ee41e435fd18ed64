#pragma once

// Correlation kernels of the smoothing library. For every i in [start, end):
//   dst[i] = sum over k = 0 .. L - 1 of src[i + k] * kernel[k]
// with each sum starting at 0 and adding in the order of k, in single precision and without
// fused multiply-add, so that vector lanes, the scalar remainder and both forms give the same
// bits. src must hold end + L - 1 elements. `broadcast` is the kernel as made by the matching
// map function (4 lanes per tap for SSE, 8 for AVX), released with aligned_free.

// The same correlation across lines: `lanes` neighbouring positions side by side, line j
// starting at rows[j]. For every i in [0, count) and x in [0, lanes):
//   dst[i * dstPitch + x] = sum over k of rows[i + k][x] * kernel[k]
// in the same order as above, so each output has the bits a line of its own would give.
using ConvolColumnsFunction = void (*)(const float* const* rows, float* dst, int dstPitch,
                                       int count, int lanes, const float* kernel,
                                       const float* broadcast, int length);

using MapKernelFunction = float* (*)(const float* kernel, int length);
using ConvolFunction = void (*)(const float* src, float* dst, int start, int end,
                                const float* kernel, const float* broadcast, int length);

// 16-byte aligned, 4 copies of each tap; null when length < 1 or the heap is exhausted.
float* mapKernelSSE(const float* kernel, int length);
void sseConvol(const float* src, float* dst, int start, int end, const float* kernel,
               const float* broadcast, int length);
void sseConvolColumns(const float* const* rows, float* dst, int dstPitch, int count, int lanes,
                      const float* kernel, const float* broadcast, int length);

// 32-byte aligned, 8 copies of each tap; null when length < 1 or the heap is exhausted.
float* mapKernelAVX(const float* kernel, int length);
void avxConvol(const float* src, float* dst, int start, int end, const float* kernel,
               const float* broadcast, int length);
void avxConvolColumns(const float* const* rows, float* dst, int dstPitch, int count, int lanes,
                      const float* kernel, const float* broadcast, int length);
