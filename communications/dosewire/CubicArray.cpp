/*
 * Implements the memory handling and archiving of the voxel volume. Construction, copying and
 * loading share one path: the dimensions are multiplied with an overflow check, buildArray()
 * allocates, and the values are then filled in. Replacing contents of another shape, by assignment
 * or loading, goes through a temporary and swap(), so that a failure leaves the old volume in
 * place.
 */
#include "dosewire/CubicArray.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"

namespace Tavri {

namespace {

// width * height * depth, or the largest size_t when the product (or its byte count) does not
// fit, so that the allocation fails with std::bad_alloc instead of returning a short block.
std::size_t checkedVoxelCount(std::size_t w, std::size_t h, std::size_t d, std::size_t elem) {
    // Dividing the limit avoids forming a product that could wrap. With a 64-bit size_t and 4-byte
    // elements maxCount is 2^62 - 1; for w = h = 2^31 the quotient is 2^31 - 1, w exceeds it, and
    // the volume is refused.
    const std::size_t maxCount = std::numeric_limits<std::size_t>::max() / elem;
    // Must precede the divisions below, which would otherwise divide by zero.
    if (w == 0 || h == 0 || d == 0) {
        return 0;
    }
    if (w > maxCount / h) {
        return std::numeric_limits<std::size_t>::max();
    }
    const std::size_t wh = w * h;
    if (wh > maxCount / d) {
        return std::numeric_limits<std::size_t>::max();
    }
    return wh * d;
}

}  // namespace

template <class T>
CubicArray<T>::CubicArray()
    : width_(0), height_(0), depth_(0), size_(0), begin_(nullptr), end_(nullptr) {}

template <class T>
CubicArray<T>::CubicArray(std::size_t width, std::size_t height, std::size_t depth, const T& value)
    : width_(width), height_(height), depth_(depth), size_(0), begin_(nullptr), end_(nullptr) {
    // size_ and the pointers are already empty here, so a throw from the allocation leaves nothing
    // to free. With a zero dimension both pointers stay null and the fill does nothing.
    buildArray();
    std::fill(begin_, end_, value);
}

template <class T>
CubicArray<T>::CubicArray(const CubicArray& other)
    : width_(other.width_),
      height_(other.height_),
      depth_(other.depth_),
      size_(0),
      begin_(nullptr),
      end_(nullptr) {
    buildArray();
    fillWith(other.begin_);
}

template <class T>
CubicArray<T>& CubicArray<T>::operator=(const CubicArray& other) {
    // Besides saving work, this keeps std::copy from being given its own source as destination.
    if (this == &other) {
        return *this;
    }
    // Equal dimensions imply equal size_, which fillWith() relies on. Pointers into the target
    // stay valid on this path, but not on the one that swaps.
    if (width_ == other.width_ && height_ == other.height_ && depth_ == other.depth_) {
        fillWith(other.begin_);
        return *this;
    }
    CubicArray copy(other);
    swap(copy);
    return *this;
}

template <class T>
CubicArray<T>::~CubicArray() {
    release();
}

// Exchanges only the bookkeeping, no voxels, so it cannot fail; pointers obtained earlier follow
// their block into the other object.
template <class T>
void CubicArray<T>::swap(CubicArray& other) noexcept {
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(depth_, other.depth_);
    std::swap(size_, other.size_);
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
}

template <class T>
void CubicArray<T>::buildArray() {
    const std::size_t count = checkedVoxelCount(width_, height_, depth_, sizeof(T));
    if (count == 0) {
        size_ = 0;
        begin_ = end_ = nullptr;
        return;
    }
    if (count == std::numeric_limits<std::size_t>::max()) {
        // Derived from std::bad_alloc, so callers need to catch only that. For float the marker
        // cannot be a real count, which is at most a quarter of it.
        throw std::bad_array_new_length();
    }
    begin_ = new T[count];
    size_ = count;
    end_ = begin_ + count;
}

// The source must hold at least size_ values; the size test spares std::copy the null pointers of
// an empty volume.
template <class T>
void CubicArray<T>::fillWith(const T* source) {
    if (size_ != 0) {
        std::copy(source, source + size_, begin_);
    }
}

template <class T>
void CubicArray<T>::release() noexcept {
    delete[] begin_;
    begin_ = end_ = nullptr;
    size_ = 0;
}

template <class T>
template <class Archive>
void CubicArray<T>::serialize(Archive& ar, const unsigned int) {
    // The branch not taken is discarded at compile time, so an archive has to offer only the calls
    // of its own direction.
    if constexpr (Archive::is_saving::value) {
        ar << width_ << height_ << depth_;
        ar.saveFloats(begin_, size_);
    } else {
        std::size_t w = 0;
        std::size_t h = 0;
        std::size_t d = 0;
        ar >> w >> h >> d;
        // Dimensions from outside: no allocation unless that many values can still follow.
        const std::size_t count = checkedVoxelCount(w, h, d, sizeof(T));
        if (count == std::numeric_limits<std::size_t>::max()) {
            throw boost::archive::archive_exception(
                boost::archive::archive_exception::input_stream_error);
        }
        ar.requireAvailable(count, sizeof(T));
        // Reads into a local volume and swaps at the end, so a stream that breaks off midway
        // leaves this one as it was.
        CubicArray loaded(w, h, d, T());
        ar.loadFloats(loaded.begin_, loaded.size_);
        swap(loaded);
    }
}

template class CubicArray<float>;
// Instantiating the class does not instantiate its member templates, so serialize() needs a line
// for each archive.
template void CubicArray<float>::serialize(portable_binary_oarchive&, const unsigned int);
template void CubicArray<float>::serialize(portable_binary_iarchive&, const unsigned int);

}  // namespace Tavri
