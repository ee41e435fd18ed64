#include "DesktopClientResampler/resampler.h"

#include <algorithm>
#include <vector>

#include "DesktopClientResampler/core_access.h"
#include "DesktopClientResampler/private/axis_map.h"
#include "DesktopClientResampler/supersampling_tick_generator.h"

namespace resample3d {

namespace {

struct target_axis {
    std::vector<double> ticks;
    // Offsets of every index in [first, end), stored from first on.
    std::vector<std::vector<double>> offsets;
    std::uint32_t first = 0;
    std::uint32_t end = 0;
};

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
        const double left = i > 0 ? spacings[i - 1] : 0.0;
        const double right = i < intervals ? spacings[i] : 0.0;
        t.offsets.push_back(supersampling_tick_generator(n, left, right));
    }
    return t;
}

}  // namespace

template <class In, class Out, class Cast, class Interpolator>
prepared_work<typename resampler<In, Out, Cast, Interpolator>::state_type>
resampler<In, Out, Cast, Interpolator>::prepare() {
    prepared_work<state_type> work;
    const Out fill = static_cast<Out>(this->background);
    work.state = extent == output_extent::computed_box ? this->bound_indices_boxed(target, fill)
                                                       : this->bound_indices(target, fill);
    origin = {work.state.first.x_origin, work.state.first.y_origin, work.state.first.z_origin};
    work.from = work.state.first.z_first;
    work.to = work.state.first.z_end;
    return work;
}

template <class In, class Out, class Cast, class Interpolator>
void resampler<In, Out, Cast, Interpolator>::structure_in_parallel(std::uint32_t from,
                                                                   std::uint32_t to,
                                                                   state_type state) const {
    if (from == to) {
        return;
    }
    const min_max_indices& b = state.first;
    const target_axis ax = read_axis(*target->x(), b.x_first, b.x_end, supersampling);
    const target_axis ay = read_axis(*target->y(), b.y_first, b.y_end, supersampling);
    const target_axis az = read_axis(*target->z(), from, to, supersampling);
    const transformation_matrix t = this->input->transformation();
    const detail::affine m(t);
    const Interpolator sampler(this->input->raw_result(), static_cast<double>(this->background));

    Grid3D<Out>& out = *state.second->grid();
    const std::size_t nx = static_cast<std::size_t>(out.nx);
    const std::size_t ny = static_cast<std::size_t>(out.ny);

    const auto store = [&](std::uint32_t i, std::uint32_t j, std::uint32_t k, double sum,
                           std::uint32_t count) {
        out.values[(i - b.x_origin) + nx * ((j - b.y_origin) + ny * (k - b.z_origin))] =
            Cast::template to<Out>(sum / static_cast<double>(count));
    };

    std::uint32_t pairing[3];
    if (t.is_arbitrary_rotation() || !detail::involutive_axis_map(t, pairing)) {
        // General path: every sub-sample goes through the full matrix.
        for (std::uint32_t k = from; k < to; ++k) {
            const auto& oz = az.offsets[k - from];
            for (std::uint32_t j = b.y_first; j < b.y_end; ++j) {
                const auto& oy = ay.offsets[j - b.y_first];
                for (std::uint32_t i = b.x_first; i < b.x_end; ++i) {
                    const auto& ox = ax.offsets[i - b.x_first];
                    double sum = 0;
                    for (double dz : oz) {
                        for (double dy : oy) {
                            for (double dx : ox) {
                                double q[3];
                                m.apply(ax.ticks[i] + dx, ay.ticks[j] + dy, az.ticks[k] + dz, q);
                                sum += sampler.interpolate(sampler.locate_x(q[0]),
                                                           sampler.locate_y(q[1]),
                                                           sampler.locate_z(q[2]));
                            }
                        }
                    }
                    const std::uint32_t count =
                        static_cast<std::uint32_t>(ox.size() * oy.size() * oz.size());
                    store(i, j, k, sum, count);
                }
            }
        }
        return;
    }

    // Axis-aligned path: source axis pairing[a] depends on target axis a only, so every
    // coordinate is located once per tick and offset.
    const std::size_t per_index = std::size_t{supersampling} + 1;
    const target_axis* axes[3] = {&ax, &ay, &az};
    const double fixed[3] = {ax.ticks[b.x_first], ay.ticks[b.y_first], az.ticks[from]};
    std::vector<axis_cell> cells[3];
    for (unsigned a = 0; a < 3; ++a) {
        const target_axis& ta = *axes[a];
        cells[a].resize((ta.end - ta.first) * per_index);
        const unsigned s = pairing[a];
        for (std::uint32_t i = ta.first; i < ta.end; ++i) {
            const auto& offs = ta.offsets[i - ta.first];
            for (std::size_t o = 0; o < offs.size(); ++o) {
                double p[3] = {fixed[0], fixed[1], fixed[2]};
                p[a] = ta.ticks[i] + offs[o];
                double q[3];
                m.apply(p[0], p[1], p[2], q);
                const double c = q[s];
                cells[a][(i - ta.first) * per_index + o] =
                    s == 0 ? sampler.locate_x(c)
                           : (s == 1 ? sampler.locate_y(c) : sampler.locate_z(c));
            }
        }
    }
    // Source axis s takes its cells from target axis source_of[s].
    unsigned source_of[3];
    for (unsigned a = 0; a < 3; ++a) {
        source_of[pairing[a]] = a;
    }
    const bool straight = source_of[0] == 0 && source_of[1] == 1 && source_of[2] == 2;

    // Along a target row the y and z cells are fixed per offset pair, so the y- and z-part
    // of the interpolation is computed once per source x index and offset pair; every
    // sub-sample then only blends along x. Same arithmetic, same order of the sum.
    std::int32_t x_lo = 0, x_hi = -1;
    for (const axis_cell& c : cells[0]) {
        if (c.fraction != -1.0) {
            if (x_hi < x_lo) {
                x_lo = c.index;
                x_hi = c.index + 1;
            }
            x_lo = std::min(x_lo, c.index);
            x_hi = std::max(x_hi, c.index + 1);
        }
    }
    const std::size_t row_length = x_hi >= x_lo ? static_cast<std::size_t>(x_hi - x_lo + 1) : 0;
    std::vector<double> blended(per_index * per_index * row_length);
    std::vector<char> pair_outside(per_index * per_index);
    const double background = sampler.background();
    const auto prepare_row = [&](const axis_cell* cy, std::size_t noy, const axis_cell* cz,
                                 std::size_t noz) {
        for (std::size_t z = 0; z < noz; ++z) {
            for (std::size_t y = 0; y < noy; ++y) {
                const std::size_t pair = z * per_index + y;
                pair_outside[pair] = cy[y].fraction == -1.0 || cz[z].fraction == -1.0;
                if (!pair_outside[pair] && row_length > 0) {
                    sampler.blend_yz(cy[y], cz[z], x_lo, x_hi, &blended[pair * row_length]);
                }
            }
        }
    };
    const auto straight_sum = [&](std::uint32_t x_index, std::size_t noy, std::size_t noz) {
        const axis_cell* cx = &cells[0][x_index * per_index];
        const std::size_t nox = ax.offsets[x_index].size();
        double sum = 0;
        for (std::size_t z = 0; z < noz; ++z) {
            for (std::size_t y = 0; y < noy; ++y) {
                const std::size_t pair = z * per_index + y;
                const double* u = &blended[pair * row_length];
                for (std::size_t x = 0; x < nox; ++x) {
                    if (pair_outside[pair] || cx[x].fraction == -1.0) {
                        sum += background;
                    } else {
                        sum += trilinear_interpolator::blend_x(u + (cx[x].index - x_lo),
                                                               cx[x].fraction);
                    }
                }
            }
        }
        return sum;
    };
    for (std::uint32_t k = from; k < to; ++k) {
        const auto& oz = az.offsets[k - from];
        const axis_cell* cz = &cells[2][(k - from) * per_index];
        for (std::uint32_t j = b.y_first; j < b.y_end; ++j) {
            const auto& oy = ay.offsets[j - b.y_first];
            const axis_cell* cy = &cells[1][(j - b.y_first) * per_index];
            if (straight) {
                prepare_row(cy, oy.size(), cz, oz.size());
            }
            for (std::uint32_t i = b.x_first; i < b.x_end; ++i) {
                const auto& ox = ax.offsets[i - b.x_first];
                const axis_cell* cx = &cells[0][(i - b.x_first) * per_index];
                const std::size_t nox = ox.size(), noy = oy.size(), noz = oz.size();
                double sum = 0;
                if (straight) {
                    sum = straight_sum(i - b.x_first, noy, noz);
                } else {
                    const axis_cell* by_target[3] = {cx, cy, cz};
                    const axis_cell* sx = by_target[source_of[0]];
                    const axis_cell* sy = by_target[source_of[1]];
                    const axis_cell* sz = by_target[source_of[2]];
                    std::size_t o[3];
                    for (o[2] = 0; o[2] < noz; ++o[2]) {
                        for (o[1] = 0; o[1] < noy; ++o[1]) {
                            for (o[0] = 0; o[0] < nox; ++o[0]) {
                                sum += sampler.interpolate(sx[o[source_of[0]]], sy[o[source_of[1]]],
                                                           sz[o[source_of[2]]]);
                            }
                        }
                    }
                }
                store(i, j, k, sum, static_cast<std::uint32_t>(nox * noy * noz));
            }
        }
    }
}

template class resampler<float, float, cast_result, trilinear_interpolator>;
template class resampler<bool, float, cast_result, trilinear_interpolator>;

}  // namespace resample3d
