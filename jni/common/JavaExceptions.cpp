/*
 * Raises Java exceptions from native code through one helper. Throwing only marks the exception as
 * pending and C++ carries on, so callers have to return afterwards.
 */
#include "jni/common/JavaExceptions.h"

namespace javaexceptions {

namespace {

void raise(JNIEnv* env, const char* className, const char* message) {
    // An earlier exception is kept, and FindClass must not be called while one is pending.
    if (env->ExceptionCheck()) {
        return;
    }
    jclass cls = env->FindClass(className);
    if (cls != nullptr) {  // otherwise FindClass left its own error pending
        env->ThrowNew(cls, message);
        env->DeleteLocalRef(cls);
    }
}

}  // namespace

void throwIllegalArgument(JNIEnv* env, const char* message) {
    raise(env, "java/lang/IllegalArgumentException", message);
}

void throwIndexOutOfBounds(JNIEnv* env, const char* message) {
    raise(env, "java/lang/ArrayIndexOutOfBoundsException", message);
}

void throwOutOfMemory(JNIEnv* env, const char* message) {
    raise(env, "java/lang/OutOfMemoryError", message);
}

}  // namespace javaexceptions
