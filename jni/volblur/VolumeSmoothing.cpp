/*
 * Runs the separable passes over a volume and leaves the arithmetic to RowFilter. The XY pass
 * prepares one filter per axis and reuses the pair from slice to slice, while the Z pass sends one
 * filter through the whole stack. Preparation comes before any sample is written, so a heap
 * failure returns false with the data untouched.
 */
#include "jni/volblur/VolumeSmoothing.h"

#include <cstdint>

#include "jni/volblur/VolblurCapability.h"

template <typename T>
void smoothSliceXY(T* slice, int width, int height, const RowFilter& fx, const RowFilter& fy) {
    fx.slice(slice, width, height, fy);
}

template <typename T>
bool smoothXY(T* const* slices, int first, int end, int width, int height, const float* kernelX,
              int lengthX, const float* kernelY, int lengthY) {
    // One read serves both filters, because fx.slice combines them and their broadcast layouts
    // must match.
    const int level = currentSmoothingLevel();
    RowFilter fx(level), fy(level);
    if (!fx.prepareRows(kernelX, lengthX, width) || !fy.prepareRing(kernelY, lengthY, width)) {
        return false;
    }
    for (int s = first; s < end; ++s) {
        smoothSliceXY(slices[s], width, height, fx, fy);
    }
    return true;
}

template <typename T>
bool smoothZ(T* const* slices, int depth, int width, const float* kernel, int length, int centre,
             int rowStart, int rowEnd) {
    RowFilter fz(currentSmoothingLevel());
    if (!fz.prepareColumns(kernel, length, depth)) {
        return false;
    }
    fz.columns(slices, depth, width, centre, rowStart, rowEnd);
    return true;
}

// The template bodies are visible only in this file, so callers elsewhere link against these
// instances.
template void smoothSliceXY<float>(float*, int, int, const RowFilter&, const RowFilter&);
template void smoothSliceXY<std::int8_t>(std::int8_t*, int, int, const RowFilter&,
                                         const RowFilter&);
template bool smoothXY<float>(float* const*, int, int, int, int, const float*, int, const float*,
                              int);
template bool smoothXY<std::int8_t>(std::int8_t* const*, int, int, int, int, const float*, int,
                                    const float*, int);
template bool smoothZ<float>(float* const*, int, int, const float*, int, int, int, int);
template bool smoothZ<std::int8_t>(std::int8_t* const*, int, int, const float*, int, int, int, int);
