#pragma once

#include "jni/volblur/RowFilter.h"

// Separable smoothing of volumes held as arrays of slices of width * height samples, (x, y)
// at x + width * y. T is float or std::int8_t; byte results are clamped after each pass.

// X then Y within one slice, in place; fx is prepared with prepareRows for lines of width,
// fy with prepareRing for a width of width.
template <typename T>
void smoothSliceXY(T* slice, int width, int height, const RowFilter& fx, const RowFilter& fy);

// X then Y in slices [first, end) at the level in force. Kernels of length >= 1.
// Returns false, leaving the slices untouched, when the heap cannot supply the work memory.
template <typename T>
bool smoothXY(T* const* slices, int first, int end, int width, int height, const float* kernelX,
              int lengthX, const float* kernelY, int lengthY);

// Along z through `depth` slices for rows [rowStart, rowEnd) of `width` elements, centre
// offset `centre` in [0, length - 1], at the level in force. Returns false, leaving the
// slices untouched, when the heap cannot supply the work memory.
template <typename T>
bool smoothZ(T* const* slices, int depth, int width, const float* kernel, int length, int centre,
             int rowStart, int rowEnd);
