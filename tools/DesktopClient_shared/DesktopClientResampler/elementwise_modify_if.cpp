/*
 * Passes each voxel of a data grid, together with the mask voxel at the same position, through a
 * functor and stores the outcome in a new grid. Positions are paired by matching axis ticks, so
 * the two grids may differ in size; a voxel without a partner on some axis keeps its value. Float
 * data is read from the source and written directly, while other types are copied whole and then
 * modified in place. Both paths split the work by z, and the result shares the data's coordinate
 * system.
 */
#include "DesktopClientResampler/elementwise_modify_if.h"

#include <cstring>
#include <stdexcept>
#include <type_traits>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/core_access.h"
#include "DesktopClientResampler/match_ticks.h"
#include "DesktopClientResampler/thread_split.h"

namespace resample3d {

template <class T, class C, class F>
elementwise_modify_if<T, C, F>::elementwise_modify_if(
    boost::shared_ptr<algorithm<image_stack<T>>> data,
    boost::shared_ptr<algorithm<image_stack<C>>> condition, F functor)
    : data(std::move(data)), condition(std::move(condition)), functor(functor) {
    // The parameters were moved from in the initialiser list and hide the members of the same
    // name, so this-> is needed to reach the pointers that are still set. Equal matrices are
    // required because ticks are later matched without applying either transformation.
    if (!(this->data->transformation() == this->condition->transformation())) {
        throw std::runtime_error(
            "elementwise_modify_if: the transformations of the data container and modifying "
            "condition container do not match");
    }
}

template <class T, class C, class F>
boost::shared_ptr<image_stack<T>> elementwise_modify_if<T, C, F>::structure_once() {
    const auto source = data->raw_result();
    const auto mask = condition->raw_result();
    const auto source_cs = source->coordinate_system();
    const auto mask_cs = mask->coordinate_system();
    const Grid3D<C>& cond = *mask->grid();
    const Grid3D<T>& in = *source->grid();

    // Each map is indexed by source tick and holds the mask tick at that position, or
    // no_matching_tick. Source ticks 0, 1, 2, 3 against mask ticks 1, 2 give no match, 0, 1, no
    // match.
    const std::vector<std::uint32_t> xmap = match_ticks(source_cs->x(), mask_cs->x());
    const std::vector<std::uint32_t> ymap = match_ticks(source_cs->y(), mask_cs->y());
    const std::vector<std::uint32_t> zmap = match_ticks(source_cs->z(), mask_cs->z());

    const std::uint32_t nx = static_cast<std::uint32_t>(in.nx);
    const std::uint32_t ny = static_cast<std::uint32_t>(in.ny);
    const std::uint32_t nz = static_cast<std::uint32_t>(in.nz);
    const std::size_t condition_nx = static_cast<std::size_t>(cond.nx);
    boost::shared_ptr<Grid3D<T>> grid;
    if constexpr (std::is_same<T, float>::value) {
        // Copy and modification row by row over z slabs on the workers, so that a modified row
        // is written once and the pages of the fresh grid are first touched in parallel.
        grid = boost::make_shared<Grid3D<T>>(in.nx, in.ny, in.nz, Grid3D<T>::unfilled);
        Grid3D<T>& out = *grid;
        thread_split::run(0, nz, [&](unsigned first, unsigned end) {
            for (std::uint32_t i = first; i < end; ++i) {
                for (std::uint32_t j = 0; j < ny; ++j) {
                    const std::size_t row = std::size_t{nx} * (j + std::size_t{ny} * i);
                    const float* from = in.values + row;
                    float* to = out.values + row;
                    // Rows without a partner must still be copied, since the unfilled grid would
                    // otherwise keep undefined values there.
                    if (zmap[i] == no_matching_tick || ymap[j] == no_matching_tick) {
                        std::memcpy(to, from, nx * sizeof(float));
                        continue;
                    }
                    const std::uint32_t* words = cond.slices[zmap[i]].data();
                    const std::size_t row_bit = ymap[j] * condition_nx;
                    for (std::uint32_t k = 0; k < nx; ++k) {
                        if (xmap[k] == no_matching_tick) {
                            to[k] = from[k];
                            continue;
                        }
                        const std::size_t bit = row_bit + xmap[k];
                        const bool c = (words[bit / 32] >> (bit % 32)) & 1u;
                        // The functor is called for set and unset mask bits alike, so it alone
                        // decides what an unset bit does to the value. The workers share one
                        // functor object, so its call must not change state.
                        to[k] = functor(from[k], c);
                    }
                }
            }
        });
    } else {
        // Starting from a full copy lets the loops skip unpaired voxels. Each voxel is visited
        // once, so the value read back from the copy is still the source value.
        grid = boost::make_shared<Grid3D<T>>(in);
        Grid3D<T>& out = *grid;
        // Each slice of a mask is a vector of its own, so slabs never share a word.
        thread_split::run(0, nz, [&](unsigned first, unsigned end) {
            for (std::uint32_t i = first; i < end; ++i) {
                if (zmap[i] == no_matching_tick) {
                    continue;
                }
                for (std::uint32_t j = 0; j < ny; ++j) {
                    if (ymap[j] == no_matching_tick) {
                        continue;
                    }
                    for (std::uint32_t k = 0; k < nx; ++k) {
                        if (xmap[k] == no_matching_tick) {
                            continue;
                        }
                        const bool c = detail::voxel_value(cond, xmap[k], ymap[j], zmap[i]);
                        const T d = detail::voxel_value(out, k, j, i);
                        detail::set_voxel(out, k, j, i, functor(d, c));
                    }
                }
            }
        });
    }
    return boost::make_shared<image_stack<T>>(grid, source_cs);
}

// The template bodies are visible only in this source file, so a further combination of data,
// condition and functor needs its own instantiation here to link.
template class elementwise_modify_if<float, bool, assign_where>;
template class elementwise_modify_if<bool, bool, mask_union>;

}  // namespace resample3d
