/*
 * Gives each output voxel the value of the input cell it falls in, or the background. prepare()
 * runs first: it settles the output grid, allocates the output and sets the slice range, which
 * structure_in_parallel() then fills in slabs [from, to). A slab is handled by a straight copy, by
 * index tables per axis when the axes are only permuted or mirrored, or by mapping voxel after
 * voxel. Float outputs start unfilled, so the workers must write every voxel; bool outputs start
 * as background and only the index box is visited.
 */
#include "DesktopClientResampler/preserving_resampler.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/bounded_coordinate_system_transformer.h"
#include "DesktopClientResampler/core_access.h"
#include "DesktopClientResampler/nearest_cell_lookup.h"
#include "DesktopClientResampler/private/axis_map.h"

namespace resample3d {

namespace {

std::vector<double> ticks_of(const range& axis) {
    std::vector<double> ticks(axis.number_of_ticks());
    for (std::uint32_t i = 0; i < ticks.size(); ++i) {
        ticks[i] = axis.tick(i);
    }
    return ticks;
}

// A diagonal block with positive entries only scales and shifts: the voxels keep their order,
// so the input grid can be copied. A negative entry mirrors an axis and needs resampling.
bool keeps_voxel_order(const transformation_matrix& m) {
    return !m.has_off_diagonal() && detail::element(m, 0, 0) > 0 && detail::element(m, 1, 1) > 0 &&
           detail::element(m, 2, 2) > 0;
}

// The copy step of the permutation path for float images: the index tables become flat
// offsets into the input block, so a row costs one addition and one load per voxel.
void copy_float_voxels(const std::vector<std::int32_t> (&table)[3], const std::uint32_t (&a)[3],
                       const min_max_indices& b, std::uint32_t from, std::uint32_t to,
                       float background, Grid3D<float>& out, const Grid3D<float>& in) {
    // Strides belong to input axes and are 64 bit, so the products below cannot overflow in 32
    // bits. For an input of 10 x 20 voxels per slice they are 1, 10 and 200.
    const std::int64_t stride[3] = {1, in.nx, std::int64_t{in.nx} * in.ny};
    std::vector<std::int64_t> offsets[3];
    for (unsigned t = 0; t < 3; ++t) {
        // Output axis t drives input axis a[t], so it takes that axis's table and stride. With x
        // and y exchanged, a is {1, 0, 2}: a step in output i moves 10 values in the 10 x 20
        // input, a step in j moves one.
        const std::vector<std::int32_t>& indices = table[a[t]];
        offsets[t].resize(indices.size());
        for (std::size_t i = 0; i < indices.size(); ++i) {
            // Any negative index counts as outside, so the marker of nearest_cell_lookup has to be
            // negative. Real offsets are never below 0, which keeps -1 free as the mark here.
            offsets[t][i] = indices[i] < 0 ? -1 : indices[i] * stride[a[t]];
        }
    }
    const float* source = in.values;
    const std::size_t nx = static_cast<std::size_t>(out.nx);
    const std::size_t ny = static_cast<std::size_t>(out.ny);
    for (std::uint32_t k = from; k < to; ++k) {
        const std::int64_t oz = offsets[2][k];
        for (std::uint32_t j = b.y_first; j < b.y_end; ++j) {
            const std::int64_t oy = offsets[1][j];
            float* row = out.values + nx * (j + ny * k);
            // One axis outside the input puts the whole row outside. Only the box part is filled
            // here; fill_outside() has written the rest of the row.
            if (oz < 0 || oy < 0) {
                std::fill(row + b.x_first, row + b.x_end, background);
                continue;
            }
            const float* base = source + oz + oy;
            const std::int64_t* ox = offsets[0].data();
            for (std::uint32_t i = b.x_first; i < b.x_end; ++i) {
                row[i] = ox[i] < 0 ? background : base[ox[i]];
            }
        }
    }
}

// The voxels of slices [from, to) of a float output that lie outside the index box get the
// background: a fresh float output is not filled beforehand, its workers write every voxel.
void fill_outside(const min_max_indices& b, std::uint32_t from, std::uint32_t to, float background,
                  Grid3D<float>& out) {
    const std::size_t nx = static_cast<std::size_t>(out.nx);
    const std::size_t ny = static_cast<std::size_t>(out.ny);
    for (std::uint32_t k = from; k < to; ++k) {
        float* slice = out.values + nx * ny * k;
        if (k < b.z_first || k >= b.z_end) {
            std::fill(slice, slice + nx * ny, background);
            continue;
        }
        // Inside the box's slices four pieces remain: the rows before the box, the two ends of
        // each box row, and the rows after it. With nx 10 and a box from x 2 to 7, voxels 0 to 1
        // and 7 to 9 of a row are filled.
        std::fill(slice, slice + nx * b.y_first, background);
        for (std::uint32_t j = b.y_first; j < b.y_end; ++j) {
            float* row = slice + nx * j;
            std::fill(row, row + b.x_first, background);
            std::fill(row + b.x_end, row + nx, background);
        }
        std::fill(slice + nx * b.y_end, slice + nx * ny, background);
    }
}

// Without a target and with the voxel order kept, the output is the input grid copied.
bool copies_input(const boost::shared_ptr<bounded_coordinate_system>& target,
                  const transformation_matrix& m) {
    return !target && keeps_voxel_order(m);
}

}  // namespace

template <class T>
prepared_work<typename preserving_resampler<T>::state_type> preserving_resampler<T>::prepare() {
    prepared_work<state_type> work;
    boost::shared_ptr<bounded_coordinate_system> system = target;
    if (!system) {
        const transformation_matrix m = this->input->transformation();
        const auto in = this->input->raw_result();
        system = bounded_coordinate_system_transformer(m).transform(in->coordinate_system());
        if (copies_input(target, m)) {
            const Grid3D<T>& source = *in->grid();
            if constexpr (std::is_same<T, float>::value) {
                // The workers copy their slabs.
                work.state.second = boost::make_shared<image_stack<T>>(
                    boost::make_shared<Grid3D<T>>(source.nx, source.ny, source.nz,
                                                  Grid3D<T>::unfilled),
                    system);
                work.to = static_cast<std::uint32_t>(source.nz);
            } else {
                // The copy completes the output here, so no slice range is set for the workers.
                work.state.second = boost::make_shared<image_stack<T>>(
                    boost::make_shared<Grid3D<T>>(source), system);
            }
            return work;
        }
    }
    if constexpr (std::is_same<T, float>::value) {
        // The workers write every voxel of their slabs, background included.
        work.state = this->bound_indices_unfilled(system);
        // The range spans all slices, not just those of the index box, because slices outside the
        // box still need their background.
        work.to = static_cast<std::uint32_t>(work.state.second->grid()->nz);
    } else {
        work.state = this->bound_indices(system, this->background);
        work.from = work.state.first.z_first;
        work.to = work.state.first.z_end;
    }
    return work;
}

template <class T>
void preserving_resampler<T>::structure_in_parallel(std::uint32_t from, std::uint32_t to,
                                                    state_type state) const {
    // Besides saving work, this protects the reads of zt[from] further down, which need at least
    // one slice.
    if (from == to) {
        return;
    }
    const transformation_matrix t = this->input->transformation();
    Grid3D<T>& out = *state.second->grid();
    if constexpr (std::is_same<T, float>::value) {
        // Must be the same test as in prepare(): on the copy path the index box was never
        // computed, so state.first may not be used.
        if (copies_input(target, t)) {
            const Grid3D<float>& source = *this->input->raw_result()->grid();
            const std::size_t slice = static_cast<std::size_t>(source.nx) * source.ny;
            std::copy(source.values + slice * from, source.values + slice * to,
                      out.values + slice * from);
            return;
        }
        // The background goes in for the full slab before the range is narrowed to the box. For
        // slab [0, 8) and a box starting at slice 5, slices 0 to 4 are finished here and 5 to 7
        // are sampled below. For slab [0, 4) the narrowed range is [5, 4), and the worker is done.
        fill_outside(state.first, from, to, this->background, out);
        from = std::max(from, state.first.z_first);
        to = std::min(to, state.first.z_end);
        if (from >= to) {
            return;
        }
    }
    const min_max_indices& b = state.first;
    const auto out_cs = state.second->coordinate_system();
    const std::vector<double> xt = ticks_of(*out_cs->x());
    const std::vector<double> yt = ticks_of(*out_cs->y());
    const std::vector<double> zt = ticks_of(*out_cs->z());
    const detail::affine m(t);
    const nearest_cell_lookup<T> sampler(this->input->raw_result(), this->background);

    std::uint32_t a[3];
    // The order of the tests matters: the axis map is filled only when the first one is false, and
    // everything after this block relies on it. A cyclic exchange such as {1, 2, 0} fails the
    // second test, since map[map[0]] is 2, and is mapped voxel by voxel here.
    if (t.is_arbitrary_rotation() || !detail::involutive_axis_map(t, a)) {
        for (std::uint32_t k = from; k < to; ++k) {
            for (std::uint32_t j = b.y_first; j < b.y_end; ++j) {
                for (std::uint32_t i = b.x_first; i < b.x_end; ++i) {
                    double p[3];
                    m.apply(xt[i], yt[j], zt[k], p);
                    detail::set_voxel(out, i, j, k, sampler(p[0], p[1], p[2]));
                }
            }
        }
        return;
    }

    // Permutation path: the coordinate work is done once per axis into three index tables.
    std::vector<std::int32_t> table[3];
    // Tables are numbered by input axis but sized and indexed by the output axis that drives them.
    // Each call builds its own, so slabs share no writable tables.
    table[a[0]].assign(xt.size(), nearest_cell_lookup<T>::outside);
    table[a[1]].assign(yt.size(), nearest_cell_lookup<T>::outside);
    table[a[2]].assign(zt.size(), nearest_cell_lookup<T>::outside);
    double p[3];
    for (std::uint32_t k = from; k < to; ++k) {
        // Under a permutation the coordinate p[a[2]] depends on output z alone, so x and y can
        // stay at the start of the box. The two loops below use the same argument for y and x,
        // with z held at the slab's first slice.
        m.apply(xt[b.x_first], yt[b.y_first], zt[k], p);
        table[a[2]][k] = sampler.axis_index(a[2], p[a[2]]);
    }
    for (std::uint32_t j = b.y_first; j < b.y_end; ++j) {
        m.apply(xt[b.x_first], yt[j], zt[from], p);
        table[a[1]][j] = sampler.axis_index(a[1], p[a[1]]);
    }
    for (std::uint32_t i = b.x_first; i < b.x_end; ++i) {
        m.apply(xt[i], yt[b.y_first], zt[from], p);
        table[a[0]][i] = sampler.axis_index(a[0], p[a[0]]);
    }
    const T background = this->background;
    if constexpr (std::is_same<T, float>::value) {
        copy_float_voxels(table, a, b, from, to, background, out,
                          *this->input->raw_result()->grid());
    } else {
        // s holds, for each input axis, the output index that drives it. With x and y exchanged,
        // output voxel i = 4, j = 7 gives s[1] = 4 and s[0] = 7, so n0 is table[0][7] and n1 is
        // table[1][4].
        std::uint32_t s[3];
        for (std::uint32_t k = from; k < to; ++k) {
            s[a[2]] = k;
            for (std::uint32_t j = b.y_first; j < b.y_end; ++j) {
                s[a[1]] = j;
                for (std::uint32_t i = b.x_first; i < b.x_end; ++i) {
                    s[a[0]] = i;
                    const std::int32_t n0 = table[0][s[0]];
                    const std::int32_t n1 = table[1][s[1]];
                    const std::int32_t n2 = table[2][s[2]];
                    // One axis outside is enough for background, and voxel() is called only with
                    // three indices inside the input.
                    const bool out_of_input = n0 == nearest_cell_lookup<T>::outside ||
                                              n1 == nearest_cell_lookup<T>::outside ||
                                              n2 == nearest_cell_lookup<T>::outside;
                    detail::set_voxel(out, i, j, k,
                                      out_of_input ? background : sampler.voxel(n0, n1, n2));
                }
            }
        }
    }
}

// The member definitions are visible only in this source file, so another voxel type needs its own
// line here to link.
template class preserving_resampler<float>;
template class preserving_resampler<bool>;

}  // namespace resample3d
