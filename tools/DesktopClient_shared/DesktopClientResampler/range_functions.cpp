/*
 * Derives new axes from existing ones and leaves the source axis unchanged. Apart from a cut that
 * keeps every tick, results are collected as a plain vector of positions and handed to make_range,
 * which chooses the regular or the irregular class. The choice is made afresh each time, so
 * cutting an irregular axis can give a regular one. Limits are compared with a tolerance before
 * ticks are looked up or counted.
 */
#include "DesktopClientResampler/range_functions.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <boost/make_shared.hpp>
#include <boost/math/special_functions/round.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include "DesktopClientResampler/Grid3D.h"
#include "DesktopClientResampler/private/message.h"
#include "DesktopClientResampler/range_with_irregular_spacing.h"
#include "DesktopClientResampler/range_with_regular_spacing.h"
#include "DesktopClientResampler/tolerant_equal.h"

namespace resample3d {

using detail::message;

namespace {

const tolerant_equal regular_step(0.001, 1e-5);
// Far tighter than the step test: it decides whether two positions are the same tick and whether a
// number of steps counts as whole.
const tolerant_equal tick_position(1e-7, 1e-10);

}  // namespace

std::vector<double> all_ticks(const range& r) {
    const unsigned n = r.number_of_ticks();
    std::vector<double> ticks;
    ticks.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        ticks.push_back(r.tick(i));
    }
    return ticks;
}

boost::shared_ptr<range> sub_range(const range& r, unsigned first, unsigned end) {
    // A span of no or one tick passes this test and is refused later by make_range.
    if (first > end || end > r.number_of_ticks()) {
        throw std::logic_error("sub_range: The ticks lie outside the range.");
    }
    std::vector<double> ticks;
    ticks.reserve(end - first);
    for (unsigned i = first; i < end; ++i) {
        ticks.push_back(r.tick(i));
    }
    return make_range(std::move(ticks));
}

boost::shared_ptr<range> make_range(std::vector<double> ticks) {
    if (ticks.size() < 2) {
        throw std::logic_error("make_range: Cannot construct a range with less than two ticks.");
    }
    // Every step is compared with the first one, not with its neighbour, so slowly growing steps
    // cannot pass as regular. A zero or negative first step is refused by the constructor of
    // either class.
    const double d = ticks[1] - ticks[0];
    bool regular = true;
    for (std::size_t i = 1; i < ticks.size() && regular; ++i) {
        regular = regular_step(ticks[i] - ticks[i - 1], d);
    }
    if (regular) {
        if (ticks.size() - 1 > 0xFFFFFFFFu) {
            throw std::length_error("make_range: Too many ticks.");
        }
        // Only the first tick, the first step and the count survive: 0, 1, 2.0005 becomes 0, 1, 2.
        return boost::make_shared<range_with_regular_spacing>(
            ticks[0], d, static_cast<unsigned>(ticks.size() - 1));
    }
    return boost::make_shared<range_with_irregular_spacing>(std::move(ticks));
}

boost::shared_ptr<range> cut_range(double a, double b, boost::shared_ptr<range> r,
                                   unsigned margin) {
    if (a > b) {
        throw std::runtime_error(
            message("cut_range: The origin (", a, ") must not be greater then the end (", b, ")"));
    }
    const double o = r->origin();
    const double e = r->end();
    // Written so that NaN bounds count as outside.
    if (!(a >= o && a <= e)) {
        // The tick lookups below throw for a position even slightly outside, so a bound off by
        // rounding must be moved onto the end first.
        if (tick_position(a, o)) {
            a = o;
        } else if (tick_position(a, e)) {
            a = e;
        } else {
            throw std::out_of_range(message("cut_range: The new origin (", a,
                                            ") does not lie in the range (origin ", o, " end ", e,
                                            ")"));
        }
    }
    if (!(b >= o && b <= e)) {
        if (tick_position(b, e)) {
            b = e;
        } else if (tick_position(b, o)) {
            b = o;
        } else {
            throw std::out_of_range(message("cut_range: The new end (", b,
                                            ") does not lie in the range (origin ", o, " end ", e,
                                            ")"));
        }
    }
    const unsigned n = r->number_of_intervals();
    // lo is the tick at or below a, hi the upper tick of the interval that holds b. For ticks 0,
    // 1, 2, 3, 4 the bounds 1.5 and 2.5 give lo = 1 and hi = 3. A bound b exactly on inner tick 2
    // also gives hi = 3. Since hi is above lo even when a equals b, at least two ticks remain.
    unsigned lo = r->lowertickndx_spacing_remainder(a).index;
    unsigned hi = r->lowertickndx_spacing_remainder(b).index + 1;
    // Each side stops at its own end of the axis, and the loop ends once both have, however large
    // the margin is.
    for (unsigned m = 0; m < margin && (hi < n || lo > 0); ++m) {
        if (hi < n) {
            ++hi;
        }
        if (lo > 0) {
            --lo;
        }
    }
    if (lo == 0 && hi == n) {
        return r;
    }
    std::vector<double> ticks;
    ticks.reserve(hi - lo + 1);
    for (unsigned i = lo; i <= hi; ++i) {
        ticks.push_back(r->tick(i));
    }
    return make_range(std::move(ticks));
}

boost::shared_ptr<range> extend_range(double x, boost::shared_ptr<range> r) {
    const double o = r->origin();
    const double e = r->end();
    if (o <= x && x <= e) {
        throw std::out_of_range(
            message("extend_range: The given limit (", x, ") is already between ", o, " and ", e));
    }
    const unsigned n = r->number_of_intervals();
    const bool above = x > e;
    const double s = above ? r->spacing(n - 1) : r->spacing(0);
    const double distance = above ? x - e : o - x;
    // With ticks 0, 1, 2 and the limit 4.5, q is 2.5 and three steps are added, up to 5. A q of
    // 2.00000001 counts as two steps, because rounding up would add a tick for mere rounding
    // error.
    const double q = distance / s;
    const double rounded = boost::math::round(q);  // rounding_error for a non-finite q
    const double k_real = tick_position(q, rounded) ? rounded : std::ceil(q);
    // numeric_cast throws when the count does not fit into unsigned, where a plain cast would give
    // a meaningless number.
    const unsigned k = boost::numeric_cast<unsigned>(k_real);
    // The new ticks come from outside data (contour planes); an axis longer than any grid could
    // be would only exhaust memory.
    if (static_cast<std::int64_t>(k) + r->number_of_ticks() > Grid3D<float>::max_voxels) {
        throw std::length_error(message("extend_range: Reaching the limit (", x,
                                        ") would need more ticks than any grid can hold (", k,
                                        " more)"));
    }
    std::vector<double> ticks;
    ticks.reserve(static_cast<std::size_t>(r->number_of_ticks()) + k);
    if (!above) {
        // Counting down puts the farthest new tick first, which keeps the vector ascending. Each
        // tick is computed from the old end, so rounding errors do not add up.
        for (unsigned j = k; j >= 1; --j) {
            ticks.push_back(o - j * s);
        }
    }
    for (unsigned i = 0; i < r->number_of_ticks(); ++i) {
        ticks.push_back(r->tick(i));
    }
    if (above) {
        for (unsigned j = 1; j <= k; ++j) {
            ticks.push_back(e + j * s);
        }
    }
    return make_range(std::move(ticks));
}

boost::shared_ptr<range> insert_tick_into_range(double x, boost::shared_ptr<range> r) {
    // x may lie outside the axis, which then grows by that one tick. Filling a gap can make the
    // axis regular, as 2 does in 0, 1, 3.
    std::vector<double> ticks = all_ticks(*r);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        if (tick_position(ticks[i], x)) {
            throw std::runtime_error(message(
                "insert_tick_into_range: The tick to be inserted is already in the range. (",
                ticks[i], " == ", x, " @ ", i, ")"));
        }
    }
    // Inserting at the sorted position equals appending and sorting; a NaN lands at the back
    // and is then refused by the range constructor instead of breaking the sort.
    ticks.insert(std::upper_bound(ticks.begin(), ticks.end(), x), x);
    return make_range(std::move(ticks));
}

}  // namespace resample3d
