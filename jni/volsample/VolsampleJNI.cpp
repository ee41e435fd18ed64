// JNI entries of com.quelvora.numerics.Volsample.
//
// Every argument is checked before the first pin, so a caller's mistake becomes a Java
// exception instead of a write outside an array: IllegalArgumentException for nulls and
// impossible dimensions, ArrayIndexOutOfBoundsException for arrays too short for the request.
#include <jni.h>

#include <cstdint>
#include <cstdio>

#include "com_quelvora_numerics_Volsample.h"
#include "jni/common/JavaExceptions.h"
#include "jni/common/PinnedRows.h"
#include "jni/volsample/Interp.h"
#include "jni/volsample/VolsampleCapability.h"

namespace {

using javaexceptions::throwIllegalArgument;
using javaexceptions::throwIndexOutOfBounds;
using javaexceptions::throwOutOfMemory;

// Reads nx, ny, nz and checks that each is at least 1. Returns false with an exception pending.
bool readDims(JNIEnv* env, jintArray dims, int out[3]) {
    if (dims == nullptr) {
        throwIllegalArgument(env, "dims is null");
        return false;
    }
    if (env->GetArrayLength(dims) < 3) {
        throwIndexOutOfBounds(env, "dims must hold nx, ny and nz");
        return false;
    }
    jint* d = env->GetIntArrayElements(dims, nullptr);
    if (d == nullptr) {
        return false;
    }
    out[0] = d[0];
    out[1] = d[1];
    out[2] = d[2];
    env->ReleaseIntArrayElements(dims, d, JNI_ABORT);
    if (out[0] < 1 || out[1] < 1 || out[2] < 1) {
        throwIllegalArgument(env, "every dimension must be at least 1");
        return false;
    }
    return true;
}

// Checks that `array` holds at least `rows` rows of at least `length` elements and fetches them.
template <typename T>
bool fetchRows(JNIEnv* env, jobjectArray array, jint rows, std::int64_t length, const char* name,
               PinnedRows<T>& out) {
    // Fixed buffers: no C++ exception may leave a native method.
    char message[96];
    if (array == nullptr) {
        std::snprintf(message, sizeof message, "%s is null", name);
        throwIllegalArgument(env, message);
        return false;
    }
    if (env->GetArrayLength(array) < rows) {
        std::snprintf(message, sizeof message, "%s has fewer rows than asked for", name);
        throwIndexOutOfBounds(env, message);
        return false;
    }
    std::snprintf(message, sizeof message, "%s has a null row", name);
    if (!out.fetch(env, array, 0, rows, message)) {
        return false;
    }
    if (out.shortestLength() < length) {
        std::snprintf(message, sizeof message, "%s has a row shorter than asked for", name);
        throwIndexOutOfBounds(env, message);
        return false;
    }
    return true;
}

template <typename T>
void interpolate(JNIEnv* env, jobjectArray volume, jintArray dimsArray, jobjectArray x,
                 jobjectArray y, jobjectArray z, jobjectArray result, jint rows, jint n,
                 const std::atomic<InterpFunction<T>>& selected) {
    int dims[3];
    if (!readDims(env, dimsArray, dims)) {
        return;
    }
    const jint rowCount = rows > 0 ? rows : 0;
    const std::int64_t pointCount = n > 0 ? n : 0;
    PinnedRows<T> slices;
    PinnedRows<float> xs, ys, zs, out;
    // The volume needs nz slices of nx * ny samples; x, y, z and result rows rows of n.
    if (!fetchRows(env, volume, dims[2], std::int64_t{dims[0]} * dims[1], "volume", slices) ||
        !fetchRows(env, x, rowCount, pointCount, "x", xs) ||
        !fetchRows(env, y, rowCount, pointCount, "y", ys) ||
        !fetchRows(env, z, rowCount, pointCount, "z", zs) ||
        !fetchRows(env, result, rowCount, pointCount, "result", out)) {
        return;
    }
    const bool pinned =
        slices.pin(env) && xs.pin(env) && ys.pin(env) && zs.pin(env) && out.pin(env);
    if (pinned) {
        const bool vectorOk = dims[0] >= 2 && dims[1] >= 2 && dims[2] >= 2;
        for (jint k = 0; k < rowCount; ++k) {
            const InterpFunction<T> kernel =
                vectorOk ? selected.load(std::memory_order_relaxed) : &interp<T>;
            kernel(dims, slices.addresses(), xs[k], ys[k], zs[k], out[k], n);
        }
    }
    slices.release(env, JNI_ABORT);
    xs.release(env, JNI_ABORT);
    ys.release(env, JNI_ABORT);
    zs.release(env, JNI_ABORT);
    out.release(env, 0);
    if (!pinned) {
        throwOutOfMemory(env, "the virtual machine refused to pin an array");
    }
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL
Java_com_quelvora_numerics_Volsample_interpolate___3_3F_3I_3_3F_3_3F_3_3F_3_3FII(
    JNIEnv* env, jclass, jobjectArray volume, jintArray dims, jobjectArray x, jobjectArray y,
    jobjectArray z, jobjectArray result, jint rows, jint n) {
    interpolate<float>(env, volume, dims, x, y, z, result, rows, n, interpInternalF);
}

JNIEXPORT void JNICALL
Java_com_quelvora_numerics_Volsample_interpolate___3_3S_3I_3_3F_3_3F_3_3F_3_3FII(
    JNIEnv* env, jclass, jobjectArray volume, jintArray dims, jobjectArray x, jobjectArray y,
    jobjectArray z, jobjectArray result, jint rows, jint n) {
    interpolate<short>(env, volume, dims, x, y, z, result, rows, n, interpInternalS);
}

JNIEXPORT jint JNICALL Java_com_quelvora_numerics_Volsample_setCapability(JNIEnv*, jclass,
                                                                          jint level) {
    return setCapability(level);
}

}  // extern "C"
