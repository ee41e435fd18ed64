#pragma once

#include <jni.h>

// One primitive Java array pinned with GetPrimitiveArrayCritical for the span of a call.
template <typename T>
class PinnedArray {
public:
    PinnedArray() = default;
    PinnedArray(const PinnedArray&) = delete;
    PinnedArray& operator=(const PinnedArray&) = delete;

    // Returns false with OutOfMemoryError pending when the virtual machine refuses the pin.
    bool pin(JNIEnv* env, jarray array) {
        array_ = array;
        data_ = static_cast<T*>(env->GetPrimitiveArrayCritical(array, nullptr));
        return data_ != nullptr;
    }

    // mode 0 copies back and frees, JNI_ABORT frees without copying. Idempotent.
    void release(JNIEnv* env, jint mode) {
        if (data_ != nullptr) {
            env->ReleasePrimitiveArrayCritical(array_, data_, mode);
            data_ = nullptr;
        }
    }

    T* data() const { return data_; }

private:
    jarray array_ = nullptr;
    T* data_ = nullptr;
};
