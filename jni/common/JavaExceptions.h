#pragma once

#include <jni.h>

// Java exceptions raised by the native entries. Each helper leaves the exception pending and
// returns; the entry must return to Java without calling further JNI functions that are not
// allowed with an exception pending. Nothing may be pinned critically when they are called.
namespace javaexceptions {

void throwIllegalArgument(JNIEnv* env, const char* message);
void throwIndexOutOfBounds(JNIEnv* env, const char* message);
void throwOutOfMemory(JNIEnv* env, const char* message);

}  // namespace javaexceptions
