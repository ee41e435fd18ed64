#pragma once

// Out-of-line members of Tavri::Array<T>. Include this in the one library source that
// instantiates the array for its element type, then TAVRI_INSTANTIATE_ARRAY(T) there.

#include <boost/serialization/vector.hpp>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "dosewire/Array.h"
#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"

namespace Tavri {

template <class T>
Array<T>::Array() : count_(0), storage_(nullptr), begin_(nullptr), end_(nullptr) {}

template <class T>
Array<T>::Array(std::size_t n, const T& value)
    : count_(0), storage_(nullptr), begin_(nullptr), end_(nullptr) {
    initAsConstant(n, value);
}

template <class T>
Array<T>::Array(const Array& other) : count_(0), storage_(nullptr), begin_(nullptr), end_(nullptr) {
    constructFrom(other.begin_, other.end_);
}

template <class T>
Array<T>& Array<T>::operator=(Array other) {
    swap(other);
    return *this;
}

template <class T>
Array<T>::~Array() {
    destructArray();
}

template <class T>
void Array<T>::swap(Array& other) noexcept {
    std::swap(count_, other.count_);
    std::swap(storage_, other.storage_);
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
}

template <class T>
void Array<T>::buildArray() {
    if (count_ == 0) {
        storage_ = begin_ = end_ = nullptr;
        return;
    }
    if (count_ > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
        count_ = 0;
        throw std::bad_array_new_length();
    }
    try {
        storage_ = static_cast<T*>(::operator new(count_ * sizeof(T)));
    } catch (...) {
        count_ = 0;
        throw;
    }
    begin_ = storage_;
    end_ = storage_ + count_;
}

template <class T>
void Array<T>::initAsConstant(std::size_t n, const T& value) {
    count_ = n;
    buildArray();
    std::size_t built = 0;
    try {
        for (; built < count_; ++built) {
            ::new (static_cast<void*>(begin_ + built)) T(value);
        }
    } catch (...) {
        count_ = built;
        destructArray();
        throw;
    }
}

template <class T>
void Array<T>::destructArray() {
    for (std::size_t i = 0; i < count_; ++i) {
        storage_[i].~T();
    }
    ::operator delete(storage_);
    count_ = 0;
    storage_ = begin_ = end_ = nullptr;
}

// Written as an object of class std::vector<T>: its preamble (except for characters and
// doubles, which carry no class information), count, item version (the class version of T)
// and elements.
template <class T>
template <class Archive>
void Array<T>::serialize(Archive& ar, const unsigned int) {
    if constexpr (Archive::is_saving::value) {
        if constexpr (std::is_class<T>::value) {
            // Elements may hold tracked objects: the view must outlive the archive, or a later
            // temporary at the same address would be written as references to these.
            auto view = std::make_shared<const std::vector<T>>(begin_, end_);
            ar << *view;
            ar.keepAlive(view);
        } else {
            const std::vector<T> view(begin_, end_);
            ar << view;
        }
    } else {
        std::vector<T> elements;
        ar >> elements;
        Array(elements.begin(), elements.end()).swap(*this);
    }
}

}  // namespace Tavri

// Compiles every member of Array<T>, its archive functions included, into this source.
#define TAVRI_INSTANTIATE_ARRAY(T)                                                           \
    template class Tavri::Array<T>;                                                          \
    template void Tavri::Array<T>::serialize(portable_binary_oarchive&, const unsigned int); \
    template void Tavri::Array<T>::serialize(portable_binary_iarchive&, const unsigned int);
