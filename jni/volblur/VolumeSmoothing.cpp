#include "VolumeSmoothing.h"

#include <cstdint>
#include <cstdlib>

#include "VolblurCapability.h"

template <typename T>
void smoothSliceXY(T* slice, T* temp, int width, int height, const RowFilter& fx,
                   const RowFilter& fy) {
    // The X pass keeps the slice layout in temp; the Y pass then filters neighbouring
    // columns side by side, so no pass stores transposed.
    fx.lines(slice, temp, width, 0, height);
    fy.vertical(temp, slice, width, height);
}

template <typename T>
bool smoothXY(T* const* slices, int first, int end, int width, int height, const float* kernelX,
              int lengthX, const float* kernelY, int lengthY) {
    const int level = currentSmoothingLevel();
    RowFilter fx(level), fy(level);
    T* temp = static_cast<T*>(std::malloc(static_cast<std::size_t>(width) *
                                          static_cast<std::size_t>(height) * sizeof(T)));
    const bool ready = temp != nullptr && fx.prepareRows(kernelX, lengthX, width) &&
                       fy.prepareColumns(kernelY, lengthY, height);
    if (ready) {
        for (int s = first; s < end; ++s) {
            smoothSliceXY(slices[s], temp, width, height, fx, fy);
        }
    }
    std::free(temp);
    return ready;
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

template void smoothSliceXY<float>(float*, float*, int, int, const RowFilter&, const RowFilter&);
template void smoothSliceXY<std::int8_t>(std::int8_t*, std::int8_t*, int, int, const RowFilter&,
                                         const RowFilter&);
template bool smoothXY<float>(float* const*, int, int, int, int, const float*, int, const float*,
                              int);
template bool smoothXY<std::int8_t>(std::int8_t* const*, int, int, int, int, const float*, int,
                                    const float*, int);
template bool smoothZ<float>(float* const*, int, int, const float*, int, int, int, int);
template bool smoothZ<std::int8_t>(std::int8_t* const*, int, int, const float*, int, int, int, int);
