#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

#include "DesktopClientResampler/range.h"

namespace resample3d {

// A regular range when every step equals the first within relative 0.001 / absolute 1e-5,
// else an irregular one. Fewer than two ticks: std::logic_error.
boost::shared_ptr<range> make_range(std::vector<double> ticks);

// The part of r that covers [origin, end], widened by margin ticks on each side; r itself when
// that keeps every tick. Bounds within tolerance outside r are snapped onto its ends.
boost::shared_ptr<range> cut_range(double origin, double end, boost::shared_ptr<range> r,
                                   unsigned margin = 0);

// r lengthened by whole steps of its end interval until it reaches a limit outside it.
boost::shared_ptr<range> extend_range(double limit, boost::shared_ptr<range> r);

// r with one more tick at x; a tick already there (within tolerance) is refused.
boost::shared_ptr<range> insert_tick_into_range(double x, boost::shared_ptr<range> r);

// Ticks [first, end) of r as a range of their own (end - first >= 2, end within r).
boost::shared_ptr<range> sub_range(const range& r, unsigned first, unsigned end);

// Every tick of r in ascending order.
std::vector<double> all_ticks(const range& r);

}  // namespace resample3d
