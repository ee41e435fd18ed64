/*
 * Fills closed outlines of a mask one z slice at a time. prepare copies the input mask into the
 * output and narrows the work to the slices that hold set voxels, then structure_in_parallel
 * handles a range of those slices. On each slice a scratch copy of the bits is first flooded from
 * the border of the outline's rectangle, so that what stays unset is enclosed. Seeds picked from
 * the enclosed pixels are then flooded again, this time also setting voxels in the output. The
 * outside flood must come before the seed search, and the seed search before the filling.
 */
#include "DesktopClientResampler/floodfill.h"

#include <stdexcept>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/core_access.h"

namespace resample3d {

// A private copy of one output slice; "set" means outline, outside or already filled.
class floodfill::working_slice {
public:
    working_slice(const Grid3D<bool>& grid, std::int32_t z)
        : nx_(grid.nx), bits_(detail::copy_slice_bits(grid, z)) {}

    // Pixels are packed 32 to a word, row after row: with nx_ = 10, pixel (3, 4) is bit 43, which
    // is bit 11 of word 1. Coordinates are not checked, and an x outside the row would address a
    // pixel of a neighbouring row.
    bool is_set(std::int32_t x, std::int32_t y) const {
        const std::uint32_t b = static_cast<std::uint32_t>(x + y * nx_);
        return (bits_[b / 32] >> (b % 32)) & 1u;
    }
    void set(std::int32_t x, std::int32_t y) {
        const std::uint32_t b = static_cast<std::uint32_t>(x + y * nx_);
        bits_[b / 32] |= 1u << (b % 32);
    }

private:
    std::int32_t nx_;
    std::vector<std::uint32_t> bits_;
};

floodfill::floodfill(boost::shared_ptr<algorithm<image_stack<bool>>> input, int max_depth)
    : input(std::move(input)), max_depth(static_cast<std::uint32_t>(max_depth)) {
    // With a depth of zero fill_recursive would put every pixel back on the overflow list without
    // setting it, and fill_region would never finish.
    if (max_depth == 0) {
        throw std::runtime_error(
            "floodfill: Maximum recursion depth of zero renders floodfill unable to work");
    }
}

prepared_work<floodfill::state_type> floodfill::prepare() {
    const auto in = input->raw_result();
    // The output starts as the input mask, so the outline is already in it and the filling only
    // has to add voxels.
    auto grid = boost::make_shared<Grid3D<bool>>(*in->grid());
    prepared_work<state_type> work;
    work.state = boost::make_shared<image_stack<bool>>(grid, in->coordinate_system());
    bool found = false;
    for (std::int32_t z = 0; z < grid->nz; ++z) {
        if (detail::slice_has_set_bit(*grid, z)) {
            if (!found) {
                work.from = static_cast<std::uint32_t>(z);
                found = true;
            }
            // The end is exclusive and moves with each set slice: set bits in slices 3 and 7 give
            // the range 3 to 8, and empty slices in between are skipped later.
            work.to = static_cast<std::uint32_t>(z) + 1;
        }
    }
    return work;
}

void floodfill::structure_in_parallel(std::uint32_t from, std::uint32_t to,
                                      state_type state) const {
    Grid3D<bool>& out = *state->grid();
    for (std::uint32_t zu = from; zu < to; ++zu) {
        const std::int32_t z = static_cast<std::int32_t>(zu);
        working_slice slice(out, z);
        // The rectangle starts inverted, so the first set pixel defines all four sides; an xmax
        // still at -1 means the slice is empty.
        slice_rectangle rect{out.nx, -1, out.ny, -1, z};
        for (std::int32_t y = 0; y < out.ny; ++y) {
            for (std::int32_t x = 0; x < out.nx; ++x) {
                if (slice.is_set(x, y)) {
                    rect.xmin = std::min(rect.xmin, x);
                    rect.xmax = std::max(rect.xmax, x);
                    rect.ymin = std::min(rect.ymin, y);
                    rect.ymax = std::max(rect.ymax, y);
                }
            }
        }
        if (rect.xmax < 0) {
            continue;
        }
        // Everything connected to the rectangle's border through unset pixels is outside.
        for (std::int32_t x = rect.xmin; x <= rect.xmax; ++x) {
            // No marks are passed, so the outside is set only in the working slice and never
            // reaches the output. Starting points on the outline itself are already set and return
            // at once.
            fill_region(slice, rect, {x, rect.ymin}, nullptr);
            fill_region(slice, rect, {x, rect.ymax}, nullptr);
        }
        for (std::int32_t y = rect.ymin; y <= rect.ymax; ++y) {
            fill_region(slice, rect, {rect.xmin, y}, nullptr);
            fill_region(slice, rect, {rect.xmax, y}, nullptr);
        }
        // A seed right behind an outline two pixels thick would lie in a hole behind a
        // double wall, so it is not taken. The output still holds the outline here.
        const auto outline = [&out, z](std::int32_t x, std::int32_t y) {
            return detail::voxel_value(out, x, y, z);
        };
        // All seeds are collected before any filling, because the wall test reads the output and
        // would take filled voxels for outline.
        std::vector<point> seeds;
        for (std::int32_t x = rect.xmin; x <= rect.xmax; ++x) {
            for (std::int32_t y = rect.ymin; y <= rect.ymax; ++y) {
                if (!slice.is_set(x, y)) {
                    // The first unset pixel lies directly behind the wall, so y - 2 tells its
                    // thickness. With outline at 5 only, pixel 6 is a seed as 4 is clear; with
                    // outline at 5 and 6, pixel 7 is refused as 5 is set.
                    if (!(y - 2 >= rect.ymin && outline(x, y - 2))) {
                        seeds.emplace_back(x, y);
                    }
                    break;
                }
            }
            for (std::int32_t y = rect.ymax; y >= rect.ymin; --y) {
                if (!slice.is_set(x, y)) {
                    if (!(y + 2 <= rect.ymax && outline(x, y + 2))) {
                        seeds.emplace_back(x, y);
                    }
                    break;
                }
            }
        }
        for (std::int32_t y = rect.ymin; y <= rect.ymax; ++y) {
            for (std::int32_t x = rect.xmin; x <= rect.xmax; ++x) {
                if (!slice.is_set(x, y)) {
                    if (!(x - 2 >= rect.xmin && outline(x - 2, y))) {
                        seeds.emplace_back(x, y);
                    }
                    break;
                }
            }
            for (std::int32_t x = rect.xmax; x >= rect.xmin; --x) {
                if (!slice.is_set(x, y)) {
                    if (!(x + 2 <= rect.xmax && outline(x + 2, y))) {
                        seeds.emplace_back(x, y);
                    }
                    break;
                }
            }
        }
        for (const point& seed : seeds) {
            // Many seeds usually lie in the same region, and the first one fills it for the
            // others.
            if (!slice.is_set(seed.first, seed.second)) {
                fill_region(slice, rect, seed, &out);
            }
        }
    }
}

void floodfill::fill_region(working_slice& slice, const slice_rectangle& rect, point start,
                            Grid3D<bool>* marks) const {
    // Pixels that lie too deep for the recursion wait in this list and restart at depth 0. The
    // loop runs by index and copies the point, because fill_recursive appends to the list while it
    // is walked and may reallocate it.
    std::vector<point> overflow;
    fill_recursive(slice, rect, start.first, start.second, 0, marks, overflow);
    for (std::size_t i = 0; i < overflow.size(); ++i) {
        const point p = overflow[i];
        fill_recursive(slice, rect, p.first, p.second, 0, marks, overflow);
    }
}

void floodfill::fill_recursive(working_slice& slice, const slice_rectangle& rect, std::int32_t x,
                               std::int32_t y, std::uint32_t depth, Grid3D<bool>* marks,
                               std::vector<point>& overflow) const {
    if (slice.is_set(x, y)) {
        return;
    }
    ++depth;
    // The pixel stays unset when it is postponed, so the later restart from fill_region still
    // finds it open. It may be listed more than once; the repeats end at the is_set test.
    if (depth > max_depth) {
        overflow.emplace_back(x, y);
        return;
    }
    // Setting the pixel before visiting its neighbours stops them from coming back to it. Only the
    // four edge neighbours are followed, so a diagonal outline holds the fill.
    slice.set(x, y);
    if (marks != nullptr) {
        detail::set_voxel(*marks, x, y, rect.z, true);
    }
    // A set neighbour would return at once; testing it here saves the call.
    if (x < rect.xmax && !slice.is_set(x + 1, y)) {
        fill_recursive(slice, rect, x + 1, y, depth, marks, overflow);
    }
    if (x > rect.xmin && !slice.is_set(x - 1, y)) {
        fill_recursive(slice, rect, x - 1, y, depth, marks, overflow);
    }
    if (y < rect.ymax && !slice.is_set(x, y + 1)) {
        fill_recursive(slice, rect, x, y + 1, depth, marks, overflow);
    }
    if (y > rect.ymin && !slice.is_set(x, y - 1)) {
        fill_recursive(slice, rect, x, y - 1, depth, marks, overflow);
    }
}

}  // namespace resample3d
