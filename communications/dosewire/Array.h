#pragma once

#include <cstddef>
#include <iterator>
#include <new>
#include <type_traits>
#include <vector>

#include <boost/mpl/int.hpp>
#include <boost/mpl/integral_c_tag.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/tracking_enum.hpp>

#include "dosewire/DosewireExport.h"

namespace Tavri {

// Owning, deep-copying sequence that crosses the library boundary. Every allocation and
// release happens in out-of-line members compiled into dosewire, so a block allocated by the
// library is always released by it, whichever deliverable holds the array. The library
// provides the members for char, double, ControlPoint, ControlPointSequence,
// MachineSpecification and CalcQueueData (see private/ArrayImpl.h).
template <class T>
class DOSEWIRE_API Array {
public:
    Array();
    Array(std::size_t n, const T& value);

    // Copies [first, last) in order. Single-pass iterators are first collected, so that the
    // count is known before the block is allocated.
    template <class InputIt>
    Array(InputIt first, InputIt last)
        : count_(0), storage_(nullptr), begin_(nullptr), end_(nullptr) {
        using Category = typename std::iterator_traits<InputIt>::iterator_category;
        if constexpr (std::is_base_of_v<std::forward_iterator_tag, Category>) {
            constructFrom(first, last);
        } else {
            std::vector<T> collected(first, last);
            constructFrom(collected.begin(), collected.end());
        }
    }

    Array(const Array& other);
    Array& operator=(Array other);
    ~Array();

    void swap(Array& other) noexcept;

    // No range check: callers keep indices below size().
    T& operator[](std::size_t i) { return begin_[i]; }
    const T& operator[](std::size_t i) const { return begin_[i]; }
    T& at(std::size_t i) { return begin_[i]; }
    const T& at(std::size_t i) const { return begin_[i]; }

    T& front() { return *begin_; }
    const T& front() const { return *begin_; }
    T& back() { return *(end_ - 1); }
    const T& back() const { return *(end_ - 1); }

    T* begin() { return begin_; }
    const T* begin() const { return begin_; }
    T* end() { return end_; }
    const T* end() const { return end_; }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    // Written as an object of class std::vector<T>; defined in private/ArrayImpl.h for the
    // two portable binary archives.
    template <class Archive>
    void serialize(Archive& ar, const unsigned int version);

private:
    template <class FwdIt>
    void constructFrom(FwdIt first, FwdIt last) {
        count_ = static_cast<std::size_t>(std::distance(first, last));
        buildArray();
        std::size_t built = 0;
        try {
            for (; built < count_; ++built, ++first) {
                ::new (static_cast<void*>(begin_ + built)) T(*first);
            }
        } catch (...) {
            count_ = built;
            destructArray();
            throw;
        }
    }

    // Allocates a raw block for count_ elements and sets the three pointers; constructs nothing.
    void buildArray();
    void initAsConstant(std::size_t n, const T& value);
    // Destroys the first count_ elements in index order, then releases the block.
    void destructArray();

    std::size_t count_;
    T* storage_;
    T* begin_;
    T* end_;
};

template <class T>
void swap(Array<T>& a, Array<T>& b) noexcept {
    a.swap(b);
}

}  // namespace Tavri

namespace boost {
namespace serialization {
// Arrays are never held through a pointer: pinned untracked for every element type.
template <class T>
struct tracking_level<Tavri::Array<T>> {
    typedef mpl::integral_c_tag tag;
    typedef mpl::int_<track_never> type;
    BOOST_STATIC_CONSTANT(int, value = track_never);
};
}  // namespace serialization
}  // namespace boost
