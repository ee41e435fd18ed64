#pragma once

#include <jni.h>

#include <cstdlib>
#include <limits>

#include "jni/common/JavaExceptions.h"

// Bookkeeping of a two-dimensional Java array for one call: the element references, their
// lengths and, once pinned, their addresses. References and lengths are fetched before the
// first critical pin, since no other JNI function may run while an array is pinned critically.
template <typename T>
class PinnedRows {
public:
    PinnedRows() = default;
    PinnedRows(const PinnedRows&) = delete;
    PinnedRows& operator=(const PinnedRows&) = delete;
    ~PinnedRows() {
        std::free(refs_);
        std::free(lengths_);
        std::free(addresses_);
    }

    // Fetches rows [first, first + count) of `array`, which must exist. Returns false with a
    // Java exception pending: OutOfMemoryError when the bookkeeping cannot be allocated,
    // IllegalArgumentException (text `nullRowMessage`) when a row is null.
    bool fetch(JNIEnv* env, jobjectArray array, jsize first, jsize count,
               const char* nullRowMessage) {
        if (count <= 0) {
            return true;
        }
        const std::size_t n = static_cast<std::size_t>(count);
        refs_ = static_cast<jarray*>(std::calloc(n, sizeof(jarray)));
        lengths_ = static_cast<jsize*>(std::calloc(n, sizeof(jsize)));
        addresses_ = static_cast<T**>(std::calloc(n, sizeof(T*)));
        if (refs_ == nullptr || lengths_ == nullptr || addresses_ == nullptr ||
            env->EnsureLocalCapacity(count) != 0) {
            javaexceptions::throwOutOfMemory(env, "no native memory for the row bookkeeping");
            return false;
        }
        count_ = count;
        for (jsize i = 0; i < count; ++i) {
            refs_[i] = static_cast<jarray>(env->GetObjectArrayElement(array, first + i));
            if (env->ExceptionCheck()) {
                return false;
            }
            if (refs_[i] == nullptr) {
                javaexceptions::throwIllegalArgument(env, nullRowMessage);
                return false;
            }
            lengths_[i] = env->GetArrayLength(refs_[i]);
        }
        return true;
    }

    jsize count() const { return count_; }

    // Length of the shortest row; the largest jsize when there is none.
    jsize shortestLength() const {
        jsize shortest = std::numeric_limits<jsize>::max();
        for (jsize i = 0; i < count_; ++i) {
            if (lengths_[i] < shortest) {
                shortest = lengths_[i];
            }
        }
        return shortest;
    }

    // Pins every row. On a refused pin releases the rows pinned so far and returns false with
    // OutOfMemoryError pending; the caller must release its other pins before returning.
    bool pin(JNIEnv* env) {
        for (jsize i = 0; i < count_; ++i) {
            addresses_[i] = static_cast<T*>(env->GetPrimitiveArrayCritical(refs_[i], nullptr));
            if (addresses_[i] == nullptr) {
                release(env, JNI_ABORT);
                return false;
            }
            pinned_ = i + 1;
        }
        return true;
    }

    // Releases every pinned row with `mode` (0 copies back, JNI_ABORT does not). Idempotent.
    void release(JNIEnv* env, jint mode) {
        for (jsize i = 0; i < pinned_; ++i) {
            env->ReleasePrimitiveArrayCritical(refs_[i], addresses_[i], mode);
            addresses_[i] = nullptr;
        }
        pinned_ = 0;
    }

    // Reference of row i, for callers that pin rows one at a time.
    jarray ref(jsize i) const { return refs_[i]; }

    T* const* addresses() const { return addresses_; }
    T* operator[](jsize i) const { return addresses_[i]; }

private:
    jarray* refs_ = nullptr;
    jsize* lengths_ = nullptr;
    T** addresses_ = nullptr;
    jsize count_ = 0;
    jsize pinned_ = 0;
};
