// JNI entries of com.quelvora.numerics.SmootherJNI.
//
// Every argument is checked before the first pin, so a caller's mistake becomes a Java
// exception instead of a write outside an array: IllegalArgumentException for nulls and
// impossible kernels, lengths or ranges, ArrayIndexOutOfBoundsException for arrays too short
// for the request. Work memory the heap cannot supply gives OutOfMemoryError once every pin
// has been released.
#include <jni.h>

#include <cstdint>
#include <limits>
#include <type_traits>

#include "com_quelvora_numerics_SmootherJNI.h"
#include "jni/common/JavaExceptions.h"
#include "jni/common/PinnedArray.h"
#include "jni/common/PinnedRows.h"
#include "jni/volblur/RowFilter.h"
#include "jni/volblur/VolblurCapability.h"
#include "jni/volblur/VolumeSmoothing.h"

namespace {

using javaexceptions::throwIllegalArgument;
using javaexceptions::throwIndexOutOfBounds;
using javaexceptions::throwOutOfMemory;

constexpr std::int64_t INT_LIMIT = std::numeric_limits<jint>::max();

// A line of `line` samples padded for a kernel of `length` taps must fit the int indices of
// the correlation.
bool paddedLineFits(std::int64_t line, std::int64_t length) {
    // A line of N samples gains length - 1 replicated edge samples: 10 samples and 5 taps make 14.
    // The parameters are 64-bit, so two large jint values add without wrapping before the
    // comparison.
    return line + length - 1 <= INT_LIMIT;
}

// Kernel length, checked to be at least 1; -1 with an exception pending otherwise.
jsize kernelLength(JNIEnv* env, jfloatArray kernel, const char* name) {
    // `name` is the whole exception message, used for a null and for an empty array alike. No
    // valid length is negative, so callers test for < 0 and return at once.
    if (kernel == nullptr) {
        throwIllegalArgument(env, name);
        return -1;
    }
    const jsize length = env->GetArrayLength(kernel);
    if (length < 1) {
        throwIllegalArgument(env, name);
        return -1;
    }
    return length;
}

// Shared body of the two row filter entries. src and dst come in as plain jarray so that float and
// byte arrays fit one signature; T says which they are.
template <typename T>
void rowFilterEntry(JNIEnv* env, jarray src, jarray dst, jfloatArray kernel, jint rowLength,
                    jint dstStride, jint start, jint end, jint rowStart, jint rowEnd) {
    if (src == nullptr || dst == nullptr) {
        throwIllegalArgument(env, "src and dst must not be null");
        return;
    }
    const jsize length = kernelLength(env, kernel, "the kernel must hold at least one tap");
    if (length < 0) {
        return;
    }
    if (rowLength < 1 || start < 0 || start > end || end > rowLength) {
        throwIllegalArgument(env, "need rowLength >= 1 and 0 <= start <= end <= rowLength");
        return;
    }
    if (!paddedLineFits(rowLength, length)) {
        throwIllegalArgument(env, "rowLength and kernel length together are too long");
        return;
    }
    // An empty or reversed row range touches no sample, so it is accepted whatever its bounds.
    // Otherwise src must hold rowEnd * rowLength samples, a product formed in 64 bits because it
    // can exceed a jint.
    if (rowStart < rowEnd) {
        if (rowStart < 0 ||
            std::int64_t{rowEnd} * rowLength > std::int64_t{env->GetArrayLength(src)}) {
            throwIndexOutOfBounds(env, "src does not hold rows [rowStart, rowEnd)");
            return;
        }
        if (start < end) {
            // Row r and position i write dst[r + (i - start) * dstStride], so the extremes lie at
            // the first or last row combined with the first or last position. span is the offset
            // of the last position. With rows [0, 3), positions [0, 5) and stride 3, span is 12
            // and the highest index 14, so dst needs 15 samples; with stride -3, span is -12 and
            // rowStart would have to be at least 12.
            const std::int64_t span = std::int64_t{end - 1 - start} * dstStride;
            const std::int64_t lowest = rowStart + (span < 0 ? span : 0);
            const std::int64_t highest = std::int64_t{rowEnd} - 1 + (span > 0 ? span : 0);
            if (lowest < 0 || highest >= env->GetArrayLength(dst)) {
                throwIndexOutOfBounds(env, "dst does not hold every index written");
                return;
            }
        }
    }
    PinnedArray<T> s, d;
    PinnedArray<float> k;
    bool ok = s.pin(env, src) && d.pin(env, dst) && k.pin(env, kernel);
    bool written = false;
    if (ok) {
        // Both arms of the conditional are compiled for either T, which is why the pointers are
        // cast. Only the arm matching T runs, and there the cast changes nothing.
        ok =
            (std::is_same<T, float>::value
                 ? applyKernelTransposeXYFloat(reinterpret_cast<const float*>(s.data()),
                                               reinterpret_cast<float*>(d.data()), k.data(), length,
                                               rowLength, dstStride, start, end, rowStart, rowEnd)
                 : applyKernelTransposeXYByte(reinterpret_cast<const std::int8_t*>(s.data()),
                                              reinterpret_cast<std::int8_t*>(d.data()), k.data(),
                                              length, rowLength, dstStride, start, end, rowStart,
                                              rowEnd));
        written = ok;
    }
    // Mode 0 copies results back if the virtual machine handed out a copy, while JNI_ABORT drops
    // that copy. A failed filter has written nothing, so dst is dropped then; src and the kernel
    // are only read, so they need no copying back.
    d.release(env, written ? 0 : JNI_ABORT);
    s.release(env, JNI_ABORT);
    k.release(env, JNI_ABORT);
    if (!ok) {
        throwOutOfMemory(env, "no native memory for the smoothing buffers");
    }
}

template <typename T>
void smoothXYEntry(JNIEnv* env, jobjectArray slicesArray, jintArray dimsArray, jfloatArray kernelX,
                   jfloatArray kernelY, jint firstSlice, jint endSlice) {
    if (slicesArray == nullptr || dimsArray == nullptr) {
        throwIllegalArgument(env, "slices and dims must not be null");
        return;
    }
    if (env->GetArrayLength(dimsArray) < 2) {
        throwIndexOutOfBounds(env, "dims must hold width and height");
        return;
    }
    jint dims[2];
    env->GetIntArrayRegion(dimsArray, 0, 2, dims);
    const jint width = dims[0], height = dims[1];
    if (width < 1 || height < 1) {
        throwIllegalArgument(env, "width and height must be at least 1");
        return;
    }
    const jsize lengthX = kernelLength(env, kernelX, "kernelX must hold at least one tap");
    if (lengthX < 0) {
        return;
    }
    const jsize lengthY = kernelLength(env, kernelY, "kernelY must hold at least one tap");
    if (lengthY < 0) {
        return;
    }
    if (!paddedLineFits(width, lengthX) || !paddedLineFits(height, lengthY)) {
        throwIllegalArgument(env, "a line and its kernel together are too long");
        return;
    }
    // An empty or reversed range gives 0, which skips the range check here and the smoothing loop
    // below.
    const jint count = endSlice > firstSlice ? endSlice - firstSlice : 0;
    if (count > 0 && (firstSlice < 0 || endSlice > env->GetArrayLength(slicesArray))) {
        throwIndexOutOfBounds(env, "slices does not hold [firstSlice, endSlice)");
        return;
    }
    PinnedRows<T> slices;
    if (!slices.fetch(env, slicesArray, firstSlice, count, "a slice is null")) {
        return;
    }
    // Comparing with the shortest slice settles the bounds for the whole range before the first
    // slice is changed.
    if (std::int64_t{width} * height > slices.shortestLength()) {
        throwIndexOutOfBounds(env, "a slice holds fewer than width * height samples");
        return;
    }
    PinnedArray<float> kx, ky;
    if (!kx.pin(env, kernelX) || !ky.pin(env, kernelY)) {
        kx.release(env, JNI_ABORT);
        throwOutOfMemory(env, "the virtual machine refused to pin a kernel");
        return;
    }
    // Both filters take their level from one read, since a setCapability call on another thread
    // between two reads could give them different broadcast layouts.
    const int level = currentSmoothingLevel();
    RowFilter fx(level), fy(level);
    // The filters keep the kernels by pointer, so kx and ky must stay pinned until the loop is
    // done. The buffers are made once here and reused from slice to slice.
    bool ok =
        fx.prepareRows(kx.data(), lengthX, width) && fy.prepareRing(ky.data(), lengthY, width);
    // Slices are pinned one at a time, as each is smoothed on its own. Mode 0 commits a slice as
    // soon as it is done, so when a later pin is refused the loop ends with the earlier slices
    // already smoothed.
    for (jint i = 0; ok && i < count; ++i) {
        PinnedArray<T> slice;
        ok = slice.pin(env, slices.ref(i));
        if (ok) {
            smoothSliceXY(slice.data(), width, height, fx, fy);
            slice.release(env, 0);
        }
    }
    kx.release(env, JNI_ABORT);
    ky.release(env, JNI_ABORT);
    if (!ok) {
        throwOutOfMemory(env, "no native memory for the smoothing buffers");
    }
}

// Shared body of the two z entries. An output sample can draw on several slices, so unlike
// smoothXYEntry this one pins the whole stack together before filtering.
template <typename T>
void smoothZEntry(JNIEnv* env, jobjectArray slicesArray, jfloatArray kernel, jint width, jint depth,
                  jint centre, jint rowStart, jint rowEnd) {
    if (slicesArray == nullptr) {
        throwIllegalArgument(env, "slices must not be null");
        return;
    }
    const jsize length = kernelLength(env, kernel, "the kernel must hold at least one tap");
    if (length < 0) {
        return;
    }
    if (centre < 0 || centre >= length || width < 0 || depth < 1) {
        throwIllegalArgument(env, "need 0 <= centre < kernel length, width >= 0, depth >= 1");
        return;
    }
    // Along z a line takes one sample from each slice, so depth stands where the row length stood.
    if (!paddedLineFits(depth, length)) {
        throwIllegalArgument(env, "depth and kernel length together are too long");
        return;
    }
    if (depth > env->GetArrayLength(slicesArray)) {
        throwIndexOutOfBounds(env, "slices holds fewer than depth slices");
        return;
    }
    PinnedRows<T> slices;
    if (!slices.fetch(env, slicesArray, 0, depth, "a slice is null")) {
        return;
    }
    // Without rows or columns to filter, the row bounds go unchecked and zeros are passed on in
    // their place, so values such as rowStart = -2 and rowEnd = -2 do not reach smoothZ.
    const bool work = rowStart < rowEnd && width > 0;
    if (work && (rowStart < 0 || std::int64_t{rowEnd} * width > slices.shortestLength())) {
        throwIndexOutOfBounds(env, "a slice does not hold rows [rowStart, rowEnd)");
        return;
    }
    PinnedArray<float> k;
    bool ok = k.pin(env, kernel) && slices.pin(env);
    bool written = false;
    if (ok) {
        ok = smoothZ(slices.addresses(), depth, work ? width : 0, k.data(), length, centre,
                     work ? rowStart : 0, work ? rowEnd : 0);
        written = ok;
    }
    // smoothZ reports failure before changing any slice, so one flag can decide for the whole
    // stack.
    slices.release(env, written ? 0 : JNI_ABORT);
    k.release(env, JNI_ABORT);
    if (!ok) {
        throwOutOfMemory(env, "no native memory for the smoothing buffers");
    }
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_quelvora_numerics_SmootherJNI_applyKernelTransposeXYFloat(
    JNIEnv* env, jclass, jfloatArray src, jfloatArray dst, jfloatArray kernel, jint rowLength,
    jint dstStride, jint start, jint end, jint rowStart, jint rowEnd) {
    rowFilterEntry<float>(env, src, dst, kernel, rowLength, dstStride, start, end, rowStart,
                          rowEnd);
}

JNIEXPORT void JNICALL Java_com_quelvora_numerics_SmootherJNI_applyKernelTransposeXYByte(
    JNIEnv* env, jclass, jbyteArray src, jbyteArray dst, jfloatArray kernel, jint rowLength,
    jint dstStride, jint start, jint end, jint rowStart, jint rowEnd) {
    rowFilterEntry<std::int8_t>(env, src, dst, kernel, rowLength, dstStride, start, end, rowStart,
                                rowEnd);
}

JNIEXPORT void JNICALL Java_com_quelvora_numerics_SmootherJNI_jackConvolXYFloat(
    JNIEnv* env, jclass, jobjectArray slices, jintArray dims, jfloatArray kernelX,
    jfloatArray kernelY, jint firstSlice, jint endSlice) {
    smoothXYEntry<float>(env, slices, dims, kernelX, kernelY, firstSlice, endSlice);
}

JNIEXPORT void JNICALL Java_com_quelvora_numerics_SmootherJNI_jackConvolXYByte(
    JNIEnv* env, jclass, jobjectArray slices, jintArray dims, jfloatArray kernelX,
    jfloatArray kernelY, jint firstSlice, jint endSlice) {
    smoothXYEntry<std::int8_t>(env, slices, dims, kernelX, kernelY, firstSlice, endSlice);
}

// The unnamed jint between depth and centre is ignored, but it must stay: arguments are matched by
// position, and without it centre and the row bounds would each take the wrong value. The number
// of taps comes from the kernel array itself.
JNIEXPORT void JNICALL Java_com_quelvora_numerics_SmootherJNI_jackConvolZFloat(
    JNIEnv* env, jclass, jobjectArray slices, jfloatArray kernel, jint width, jint depth, jint,
    jint centre, jint rowStart, jint rowEnd) {
    smoothZEntry<float>(env, slices, kernel, width, depth, centre, rowStart, rowEnd);
}

JNIEXPORT void JNICALL Java_com_quelvora_numerics_SmootherJNI_jackConvolZByte(
    JNIEnv* env, jclass, jobjectArray slices, jfloatArray kernel, jint width, jint depth, jint,
    jint centre, jint rowStart, jint rowEnd) {
    smoothZEntry<std::int8_t>(env, slices, kernel, width, depth, centre, rowStart, rowEnd);
}

// Returns the level granted, which is 0 for a request of 1 when AVX is not available. A smoothing
// call already under way keeps the level its filters were built with.
JNIEXPORT jint JNICALL Java_com_quelvora_numerics_SmootherJNI_setCapability(JNIEnv*, jclass,
                                                                            jint level) {
    return setCapability(level);
}

}  // extern "C"
