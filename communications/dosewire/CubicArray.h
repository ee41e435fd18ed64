#pragma once

#include <cstddef>

#include <boost/serialization/tracking.hpp>

#include "dosewire/DosewireExport.h"

namespace Tavri {

// Owning voxel volume; voxel (i, j, k) lies at i + width * (j + height * k). The library
// provides the float instance; every allocation and release is compiled into dosewire.
template <class T>
class DOSEWIRE_API CubicArray {
public:
    CubicArray();
    CubicArray(std::size_t width, std::size_t height, std::size_t depth, const T& value);
    CubicArray(const CubicArray& other);
    // Reuses the existing block when the dimensions match; otherwise copies and swaps, so the
    // target keeps its old contents if the allocation fails.
    CubicArray& operator=(const CubicArray& other);
    ~CubicArray();

    void swap(CubicArray& other) noexcept;

    // No range checks: callers keep i < width, j < height, k < depth, n < size.
    T& operator()(std::size_t i, std::size_t j, std::size_t k) {
        return begin_[i + width_ * (j + height_ * k)];
    }
    const T& operator()(std::size_t i, std::size_t j, std::size_t k) const {
        return begin_[i + width_ * (j + height_ * k)];
    }
    T& at(std::size_t i, std::size_t j, std::size_t k) { return (*this)(i, j, k); }
    const T& at(std::size_t i, std::size_t j, std::size_t k) const { return (*this)(i, j, k); }
    T& operator[](std::size_t n) { return begin_[n]; }
    const T& operator[](std::size_t n) const { return begin_[n]; }
    T& at(std::size_t n) { return begin_[n]; }
    const T& at(std::size_t n) const { return begin_[n]; }

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    std::size_t depth() const { return depth_; }
    std::size_t size() const { return size_; }

    T* begin() { return begin_; }
    const T* begin() const { return begin_; }
    T* end() { return end_; }
    const T* end() const { return end_; }

    // Dimensions as integers, then the values as one raw block (defined for the two portable
    // binary archives).
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    // Sets size_ from the dimensions and allocates the block (values unset).
    void buildArray();
    void fillWith(const T* source);
    void release() noexcept;

    std::size_t width_;
    std::size_t height_;
    std::size_t depth_;
    std::size_t size_;
    T* begin_;
    T* end_;
};

}  // namespace Tavri

BOOST_CLASS_TRACKING(Tavri::CubicArray<float>, boost::serialization::track_never)
