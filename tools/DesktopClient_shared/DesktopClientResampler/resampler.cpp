/*
 * Resamples an input image onto a target grid by averaging several interpolated sub-samples per
 * target voxel. prepare() creates the output and names the z range to fill, and sample_into() then
 * fills one z slab of it per call. For each slab block_sampling gathers the ticks, offsets, matrix
 * and sampler, and the form of the matrix picks one of two paths. sample_general() maps each
 * sub-sample in full, while sample_axis_aligned() locates source cells axis by axis beforehand
 * and, for an unpermuted map, lets row_blend reuse the y and z work along a row. Both paths write
 * their means through store().
 */
#include "DesktopClientResampler/resampler.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "DesktopClientResampler/core_access.h"
#include "DesktopClientResampler/private/axis_map.h"
#include "DesktopClientResampler/supersampling_tick_generator.h"

namespace resample3d {

namespace {

// The two vectors are indexed differently: ticks covers the whole axis and takes the absolute
// target index, while offsets covers only the block's range and takes index - first.
struct target_axis {
    std::vector<double> ticks;
    // Offsets of every index in [first, end), stored from first on.
    std::vector<std::vector<double>> offsets;
    std::uint32_t first = 0;
    std::uint32_t end = 0;
};

// Copies the axis into plain vectors once, so that the sampling loops make no calls on the range.
// first must not exceed end, because their unsigned difference sizes the reservation, and n goes
// unchanged to the tick generator.
target_axis read_axis(const range& axis, std::uint32_t first, std::uint32_t end, std::uint32_t n) {
    target_axis t;
    t.first = first;
    t.end = end;
    const std::uint32_t ticks = axis.number_of_ticks();
    const std::uint32_t intervals = axis.number_of_intervals();
    t.ticks.resize(ticks);
    for (std::uint32_t i = 0; i < ticks; ++i) {
        t.ticks[i] = axis.tick(i);
    }
    std::vector<double> spacings(intervals);
    for (std::uint32_t i = 0; i < intervals; ++i) {
        spacings[i] = axis.spacing(i);
    }
    t.offsets.reserve(end - first);
    for (std::uint32_t i = first; i < end; ++i) {
        // A spacing of 0.0 stands for the interval that is missing at either end of the axis. With
        // ticks 0, 1, 3 the spacings are 1 and 2, so index 0 gets (0, 1), index 1 gets (1, 2) and
        // index 2 gets (2, 0).
        const double left = i > 0 ? spacings[i - 1] : 0.0;
        const double right = i < intervals ? spacings[i] : 0.0;
        t.offsets.push_back(supersampling_tick_generator(n, left, right));
    }
    return t;
}

// What both paths share over one block of target slices: the target's ticks and sub-sample
// offsets, the target-to-source matrix, the source sampler and the output grid.
template <class Out, class Cast, class Interpolator>
struct block_sampling {
    // Source is deduced from the argument, so the struct needs no parameter for the input's voxel
    // type. The z offsets are built for the slab [from, to) only, the x and y offsets for the full
    // computed ranges.
    template <class Source>
    block_sampling(const bounded_coordinate_system& target, std::uint32_t supersampling,
                   const min_max_indices& b, std::uint32_t from, std::uint32_t to,
                   const transformation_matrix& source_of_target, Source source, double background,
                   Grid3D<Out>& out)
        : b(b),
          from(from),
          to(to),
          supersampling(supersampling),
          ax(read_axis(*target.x(), b.x_first, b.x_end, supersampling)),
          ay(read_axis(*target.y(), b.y_first, b.y_end, supersampling)),
          az(read_axis(*target.z(), from, to, supersampling)),
          t(source_of_target),
          m(t),
          sampler(std::move(source), background),
          out(out),
          nx(static_cast<std::size_t>(out.nx)),
          ny(static_cast<std::size_t>(out.ny)) {}

    // Takes absolute target indices and turns the sum into a mean, so count must not be zero.
    void store(std::uint32_t i, std::uint32_t j, std::uint32_t k, double sum,
               std::uint32_t count) const {
        // Subtracting the origins turns target indices into output indices. With origins (10, 0,
        // 2), nx 5 and ny 4, target voxel (12, 1, 3) lands at 2 + 5 * (1 + 4 * 1) = 27. An index
        // below its origin would not give a valid position.
        out.values[(i - b.x_origin) + nx * ((j - b.y_origin) + ny * (k - b.z_origin))] =
            Cast::template to<Out>(sum / static_cast<double>(count));
    }

    // Refers to the caller's indices, which therefore have to outlive this object.
    const min_max_indices& b;
    const std::uint32_t from;
    const std::uint32_t to;
    const std::uint32_t supersampling;
    const target_axis ax;
    const target_axis ay;
    const target_axis az;
    // Has to be declared before m, since members are initialised in declaration order and m is
    // built from t.
    const transformation_matrix t;
    const detail::affine m;
    const Interpolator sampler;
    // Being a reference, it lets the const store() write voxels. Calls for disjoint slabs write
    // disjoint voxels.
    Grid3D<Out>& out;
    const std::size_t nx;
    const std::size_t ny;
};

// Every sub-sample goes through the full matrix.
template <class Out, class Cast, class Interpolator>
void sample_general(const block_sampling<Out, Cast, Interpolator>& s) {
    const min_max_indices& b = s.b;
    for (std::uint32_t k = s.from; k < s.to; ++k) {
        const auto& oz = s.az.offsets[k - s.from];
        for (std::uint32_t j = b.y_first; j < b.y_end; ++j) {
            const auto& oy = s.ay.offsets[j - b.y_first];
            for (std::uint32_t i = b.x_first; i < b.x_end; ++i) {
                const auto& ox = s.ax.offsets[i - b.x_first];
                double sum = 0;
                for (double dz : oz) {
                    for (double dy : oy) {
                        for (double dx : ox) {
                            double q[3];
                            // The offsets are added in target space, before the matrix is applied,
                            // so the sub-samples follow the target voxel's shape even when the map
                            // rotates it.
                            s.m.apply(s.ax.ticks[i] + dx, s.ay.ticks[j] + dy, s.az.ticks[k] + dz,
                                      q);
                            sum += s.sampler.interpolate(s.sampler.locate_x(q[0]),
                                                         s.sampler.locate_y(q[1]),
                                                         s.sampler.locate_z(q[2]));
                        }
                    }
                }
                // Counted from the actual lists instead of from supersampling, so the mean holds
                // whatever number of offsets an index received.
                const std::uint32_t count =
                    static_cast<std::uint32_t>(ox.size() * oy.size() * oz.size());
                s.store(i, j, k, sum, count);
            }
        }
    }
}

// The source cells of every tick and offset of the three target axes, per_index slots per
// index: source axis pairing[a] depends on target axis a only, so each coordinate is located
// once.
template <class Out, class Cast, class Interpolator>
std::array<std::vector<axis_cell>, 3> locate_axis_cells(
    const block_sampling<Out, Cast, Interpolator>& s, const std::uint32_t pairing[3],
    std::size_t per_index) {
    const target_axis* axes[3] = {&s.ax, &s.ay, &s.az};
    // The two coordinates not being varied can be any valid point, as they do not influence the
    // source axis that is read below. The first tick of each range serves, which requires the
    // ranges to be non-empty.
    const double fixed[3] = {s.ax.ticks[s.b.x_first], s.ay.ticks[s.b.y_first], s.az.ticks[s.from]};
    std::array<std::vector<axis_cell>, 3> cells;
    for (unsigned a = 0; a < 3; ++a) {
        const target_axis& ta = *axes[a];
        // Each index owns a fixed stride of per_index slots, so no offset list may be longer than
        // that. With per_index 4, offset 2 of the third index sits in slot 2 * 4 + 2 = 10. Slots
        // past a shorter list keep their default value, and the sums do not read them.
        cells[a].resize((ta.end - ta.first) * per_index);
        const unsigned source = pairing[a];
        for (std::uint32_t i = ta.first; i < ta.end; ++i) {
            const auto& offs = ta.offsets[i - ta.first];
            for (std::size_t o = 0; o < offs.size(); ++o) {
                double p[3] = {fixed[0], fixed[1], fixed[2]};
                p[a] = ta.ticks[i] + offs[o];
                double q[3];
                s.m.apply(p[0], p[1], p[2], q);
                // Only the component paired with target axis a is kept, and the locate function
                // has to match that source axis because each one works on its own axis of the
                // input.
                const double c = q[source];
                cells[a][(i - ta.first) * per_index + o] =
                    source == 0 ? s.sampler.locate_x(c)
                                : (source == 1 ? s.sampler.locate_y(c) : s.sampler.locate_z(c));
            }
        }
    }
    return cells;
}

// Along a target row of an unpermuted map the y and z cells are fixed per offset pair, so the
// y- and z-part of the interpolation is computed once per source x index and offset pair;
// every sub-sample then only blends along x. Same arithmetic, same order of the sum.
template <class Interpolator>
class row_blend {
public:
    row_blend(const Interpolator& sampler, const std::vector<axis_cell>& x_cells,
              std::size_t per_index)
        : sampler(sampler), per_index(per_index) {
        // Finds the span of source x indices that the inside cells touch, so that prepare() blends
        // no more than that. A fraction of -1.0 marks a coordinate outside the input, whose index
        // must not widen the span.
        for (const axis_cell& c : x_cells) {
            if (c.fraction != -1.0) {
                // The first inside cell replaces the empty range. Without this, the initial x_lo
                // of 0 would survive the minimum and stretch the span down to 0.
                if (x_hi < x_lo) {
                    x_lo = c.index;
                    x_hi = c.index + 1;
                }
                x_lo = std::min(x_lo, c.index);
                x_hi = std::max(x_hi, c.index + 1);
            }
        }
        // Both ends count: cells with indices 4 and 7 give x_lo 4, x_hi 8 and a row of 5 values,
        // the last one being the upper neighbour of cell 7.
        row_length = x_hi >= x_lo ? static_cast<std::size_t>(x_hi - x_lo + 1) : 0;
        blended.resize(per_index * per_index * row_length);
        pair_outside.resize(per_index * per_index);
    }

    // The y- and z-part for the cells of one target row.
    void prepare(const axis_cell* cy, std::size_t noy, const axis_cell* cz, std::size_t noz) {
        for (std::size_t z = 0; z < noz; ++z) {
            for (std::size_t y = 0; y < noy; ++y) {
                const std::size_t pair = z * per_index + y;
                // One outside coordinate in y or z puts the whole offset pair outside, whatever x
                // is. Its stretch of blended then keeps stale values from an earlier row, which
                // sum() avoids by testing this flag first.
                pair_outside[pair] = cy[y].fraction == -1.0 || cz[z].fraction == -1.0;
                if (!pair_outside[pair] && row_length > 0) {
                    sampler.blend_yz(cy[y], cz[z], x_lo, x_hi, &blended[pair * row_length]);
                }
            }
        }
    }

    // The sum over the sub-samples of one voxel of the prepared row.
    double sum(const axis_cell* cx, std::size_t nox, std::size_t noy, std::size_t noz) const {
        // Valid only after prepare() for the same row with the same noy and noz, because the
        // blended values and flags are overwritten from row to row.
        const double background = sampler.background();
        double sum = 0;
        for (std::size_t z = 0; z < noz; ++z) {
            for (std::size_t y = 0; y < noy; ++y) {
                const std::size_t pair = z * per_index + y;
                const double* u = &blended[pair * row_length];
                for (std::size_t x = 0; x < nox; ++x) {
                    if (pair_outside[pair] || cx[x].fraction == -1.0) {
                        sum += background;
                    } else {
                        // The stored row starts at source index x_lo, so the cell index is shifted
                        // by it: with x_lo 4, cell 7 starts at position 3.
                        sum += trilinear_interpolator::blend_x(u + (cx[x].index - x_lo),
                                                               cx[x].fraction);
                    }
                }
            }
        }
        return sum;
    }

private:
    const Interpolator& sampler;
    const std::size_t per_index;
    std::int32_t x_lo = 0;
    // x_hi below x_lo means that no inside cell has been seen yet.
    std::int32_t x_hi = -1;
    std::size_t row_length = 0;
    std::vector<double> blended;
    std::vector<char> pair_outside;
};

// The sum over the sub-samples of one voxel of a permuted map: source axis s takes its cells
// from target axis source_of[s].
template <class Interpolator>
double permuted_sum(const Interpolator& sampler, const axis_cell* const by_target[3],
                    const unsigned source_of[3], const std::size_t counts[3]) {
    // For source_of {1, 0, 2} the source x cells come from the target y axis, so they are indexed
    // with o[1] below. Cells and counter must go through the same source_of entry.
    const axis_cell* sx = by_target[source_of[0]];
    const axis_cell* sy = by_target[source_of[1]];
    const axis_cell* sz = by_target[source_of[2]];
    double sum = 0;
    std::size_t o[3];
    // The counters run over target axes with x innermost, the same summation order as in
    // sample_general().
    for (o[2] = 0; o[2] < counts[2]; ++o[2]) {
        for (o[1] = 0; o[1] < counts[1]; ++o[1]) {
            for (o[0] = 0; o[0] < counts[0]; ++o[0]) {
                sum += sampler.interpolate(sx[o[source_of[0]]], sy[o[source_of[1]]],
                                           sz[o[source_of[2]]]);
            }
        }
    }
    return sum;
}

// A map that pairs each target axis with one source axis: the coordinates are located axis
// by axis, and an unpermuted map blends whole rows.
template <class Out, class Cast, class Interpolator>
void sample_axis_aligned(const block_sampling<Out, Cast, Interpolator>& s,
                         const std::uint32_t pairing[3]) {
    const min_max_indices& b = s.b;
    const std::size_t per_index = std::size_t{s.supersampling} + 1;
    const std::array<std::vector<axis_cell>, 3> cells = locate_axis_cells(s, pairing, per_index);
    unsigned source_of[3];
    for (unsigned a = 0; a < 3; ++a) {
        // Inverts the pairing: if target axis 0 maps to source axis 2, source_of[2] becomes 0. The
        // pairing has to be a permutation, or an entry would stay unset.
        source_of[pairing[a]] = a;
    }
    const bool straight = source_of[0] == 0 && source_of[1] == 1 && source_of[2] == 2;
    // Built for permuted maps as well, but prepare() and sum() are called only when the map is
    // straight.
    row_blend<Interpolator> row(s.sampler, cells[0], per_index);
    for (std::uint32_t k = s.from; k < s.to; ++k) {
        const auto& oz = s.az.offsets[k - s.from];
        const axis_cell* cz = &cells[2][(k - s.from) * per_index];
        for (std::uint32_t j = b.y_first; j < b.y_end; ++j) {
            const auto& oy = s.ay.offsets[j - b.y_first];
            const axis_cell* cy = &cells[1][(j - b.y_first) * per_index];
            if (straight) {
                // Runs once per target row, ahead of the x loop, since the y and z cells do not
                // change along it.
                row.prepare(cy, oy.size(), cz, oz.size());
            }
            for (std::uint32_t i = b.x_first; i < b.x_end; ++i) {
                const axis_cell* cx = &cells[0][(i - b.x_first) * per_index];
                const std::size_t counts[3] = {s.ax.offsets[i - b.x_first].size(), oy.size(),
                                               oz.size()};
                const axis_cell* const by_target[3] = {cx, cy, cz};
                const double sum = straight ? row.sum(cx, counts[0], counts[1], counts[2])
                                            : permuted_sum(s.sampler, by_target, source_of, counts);
                s.store(i, j, k, sum,
                        static_cast<std::uint32_t>(counts[0] * counts[1] * counts[2]));
            }
        }
    }
}

}  // namespace

template <class In, class Out, class Cast, class Interpolator>
prepared_work<typename resampler<In, Out, Cast, Interpolator>::state_type>
resampler<In, Out, Cast, Interpolator>::prepare() {
    prepared_work<state_type> work;
    // The fill has the output's type, so a mask background of true becomes 1.0f and false becomes
    // 0.0f.
    const Out fill = static_cast<Out>(this->background);
    work.state = extent == output_extent::computed_box ? this->bound_indices_boxed(target, fill)
                                                       : this->bound_indices(target, fill);
    // Kept so that output_origin() can answer after the state has been handed on.
    origin = {work.state.first.x_origin, work.state.first.y_origin, work.state.first.z_origin};
    work.from = work.state.first.z_first;
    work.to = work.state.first.z_end;
    return work;
}

template <class In, class Out, class Cast, class Interpolator>
void resampler<In, Out, Cast, Interpolator>::structure_in_parallel(std::uint32_t from,
                                                                   std::uint32_t to,
                                                                   state_type state) const {
    // Writes into the grid shared through the state, so calls running side by side need disjoint
    // [from, to) ranges.
    sample_into(from, to, state.first, *state.second->grid());
}

template <class In, class Out, class Cast, class Interpolator>
void resampler<In, Out, Cast, Interpolator>::sample_into(std::uint32_t from, std::uint32_t to,
                                                         const min_max_indices& indices,
                                                         Grid3D<Out>& out) const {
    // An empty slab leaves before the input is asked for its result, and before
    // locate_axis_cells() could read a tick at from, which may lie past the last one.
    if (from == to) {
        return;
    }
    const transformation_matrix t = this->input->transformation();
    const block_sampling<Out, Cast, Interpolator> s(*target, supersampling, indices, from, to, t,
                                                    this->input->raw_result(),
                                                    static_cast<double>(this->background), out);
    std::uint32_t pairing[3];
    // pairing is filled only when the second test runs. For an arbitrary rotation it stays unset,
    // which is fine because sample_general() does not use it.
    if (s.t.is_arbitrary_rotation() || !detail::involutive_axis_map(s.t, pairing)) {
        sample_general(s);
    } else {
        sample_axis_aligned(s, pairing);
    }
}

// The member templates are defined in this source file, so other type combinations need their own
// instantiation here to link.
template class resampler<float, float, cast_result, trilinear_interpolator>;
template class resampler<bool, float, cast_result, trilinear_interpolator>;

}  // namespace resample3d
