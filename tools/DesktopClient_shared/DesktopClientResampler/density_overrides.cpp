/*
 * Writes the densities of any number of masked regions into a single copy of an image. add() only
 * records a mask and its density; the masks are evaluated when the result is computed, so regions
 * have to be added before that. The computation pairs image ticks with mask ticks per axis, then
 * runs over z slabs in parallel. Where masks overlap, the region added last wins, because it is
 * written last within each slab.
 */
#include "DesktopClientResampler/density_overrides.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/match_ticks.h"
#include "DesktopClientResampler/thread_split.h"

namespace resample3d {

// The matrix is kept as a member because image_ is released once the result exists, and
// transformation() must still answer after that.
density_overrides::density_overrides(boost::shared_ptr<algorithm<image_stack<float>>> image)
    : image_(std::move(image)), matrix_(image_->transformation()) {}

void density_overrides::add(boost::shared_ptr<algorithm<image_stack<bool>>> mask, float density) {
    if (!(matrix_ == mask->transformation())) {
        throw std::runtime_error(
            "elementwise_modify_if: the transformations of the data container and modifying "
            "condition container do not match");
    }
    steps_.push_back({std::move(mask), density});
}

boost::shared_ptr<image_stack<float>> density_overrides::structure_once() {
    const auto source = image_->raw_result();
    const auto source_cs = source->coordinate_system();
    const Grid3D<float>& in = *source->grid();
    // Copied slab by slab on the workers below.
    const auto grid =
        boost::make_shared<Grid3D<float>>(in.nx, in.ny, in.nz, Grid3D<float>::unfilled);
    const std::uint32_t nx = static_cast<std::uint32_t>(grid->nx);
    const std::uint32_t ny = static_cast<std::uint32_t>(grid->ny);
    const std::uint32_t nz = static_cast<std::uint32_t>(grid->nz);

    // Every mask and its tick pairing first; then the workers write disjoint z slabs, each
    // region after region in the given order.
    struct paired_mask {
        boost::shared_ptr<image_stack<bool>> mask;
        std::vector<std::uint32_t> xmap, ymap, zmap;
        std::pair<std::uint32_t, std::uint32_t> xs, ys;
        float density;
    };
    std::vector<paired_mask> pairs;
    pairs.reserve(steps_.size());
    for (const override_step& step : steps_) {
        paired_mask p;
        p.mask = step.mask->raw_result();
        const auto mask_cs = p.mask->coordinate_system();
        p.xmap = match_ticks(source_cs->x(), mask_cs->x());
        p.ymap = match_ticks(source_cs->y(), mask_cs->y());
        p.zmap = match_ticks(source_cs->z(), mask_cs->z());
        // The spans confine the inner loops to the part of each row and column that the mask can
        // reach. Those loops do not test x and y ticks for a partner, so they count on every tick
        // inside a span having one.
        p.xs = matched_span(p.xmap);
        p.ys = matched_span(p.ymap);
        p.density = step.density;
        pairs.push_back(std::move(p));
    }
    thread_split::run(0, nz, [&](unsigned first, unsigned end) {
        // The copy has to come before the masks: the grid starts unfilled, and copying later would
        // wipe out the densities already written to this slab.
        const std::size_t slice = std::size_t{nx} * ny;
        std::copy(in.values + slice * first, in.values + slice * end, grid->values + slice * first);
        for (const paired_mask& p : pairs) {
            const Grid3D<bool>& cond = *p.mask->grid();
            const std::size_t condition_nx = static_cast<std::size_t>(cond.nx);
            for (std::uint32_t k = first; k < end; ++k) {
                if (p.zmap[k] == no_matching_tick) {
                    continue;
                }
                const std::uint32_t* words = cond.slices[p.zmap[k]].data();
                for (std::uint32_t j = p.ys.first; j < p.ys.second; ++j) {
                    float* row = grid->values + std::size_t{nx} * (j + std::size_t{ny} * k);
                    const std::size_t row_bit = p.ymap[j] * condition_nx;
                    for (std::uint32_t i = p.xs.first; i < p.xs.second; ++i) {
                        // A mask slice is one run of bits without padding between rows. In a mask
                        // 40 voxels wide, x = 5 and y = 2 give bit 2 * 40 + 5 = 85, which is bit
                        // 21 of word 2.
                        const std::size_t bit = row_bit + p.xmap[i];
                        if ((words[bit / 32] >> (bit % 32)) & 1u) {
                            row[i] = p.density;
                        }
                    }
                }
            }
        }
    });
    // The result is cached from here on: nothing upstream is needed any more.
    image_.reset();
    steps_.clear();
    return boost::make_shared<image_stack<float>>(grid, source_cs);
}

}  // namespace resample3d
