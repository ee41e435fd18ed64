#pragma once

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/tick_remainder.h"

namespace resample3d {

// One axis of a voxel grid: strictly ascending tick positions in mm, the voxel centres.
// Immutable once built and shared through boost::shared_ptr; operations that change an axis
// return a new range.
class range : private boost::noncopyable {
public:
    static constexpr unsigned default_interval = 0xFFFFFFFFu;

    virtual ~range();
    virtual double origin() const = 0;
    virtual double end() const = 0;
    // Width of interval i; a regular range ignores i, an irregular one needs it.
    virtual double spacing(unsigned i = default_interval) const = 0;
    virtual unsigned number_of_intervals() const = 0;
    virtual unsigned number_of_ticks() const = 0;
    virtual double tick(unsigned i) const = 0;
    // Positions outside [origin(), end()] throw std::out_of_range.
    virtual tick_remainder lowertickndx_spacing_remainder(double x) const = 0;
    virtual unsigned nearest_tickndx(double x) const = 0;

    // The same as nearest_tickndx, under the name the node code uses.
    unsigned nearest_tick(double x) const { return nearest_tickndx(x); }
};

using range_ptr = boost::shared_ptr<range>;

}  // namespace resample3d
