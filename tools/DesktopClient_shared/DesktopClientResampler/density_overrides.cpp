#include "DesktopClientResampler/density_overrides.h"

#include <cstring>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/match_ticks.h"

namespace resample3d {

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
    const auto grid = boost::make_shared<Grid3D<float>>(*source->grid());
    const std::uint32_t nx = static_cast<std::uint32_t>(grid->nx);
    const std::uint32_t ny = static_cast<std::uint32_t>(grid->ny);
    const std::uint32_t nz = static_cast<std::uint32_t>(grid->nz);

    for (const override_step& step : steps_) {
        const auto mask = step.mask->raw_result();
        const auto mask_cs = mask->coordinate_system();
        const Grid3D<bool>& cond = *mask->grid();
        const std::vector<std::uint32_t> xmap = match_ticks(source_cs->x(), mask_cs->x());
        const std::vector<std::uint32_t> ymap = match_ticks(source_cs->y(), mask_cs->y());
        const std::vector<std::uint32_t> zmap = match_ticks(source_cs->z(), mask_cs->z());
        const std::size_t condition_nx = static_cast<std::size_t>(cond.nx);
        for (std::uint32_t k = 0; k < nz; ++k) {
            if (zmap[k] == no_matching_tick) {
                continue;
            }
            const std::uint32_t* words = cond.slices[zmap[k]].data();
            for (std::uint32_t j = 0; j < ny; ++j) {
                if (ymap[j] == no_matching_tick) {
                    continue;
                }
                float* row = grid->values + std::size_t{nx} * (j + std::size_t{ny} * k);
                const std::size_t row_bit = ymap[j] * condition_nx;
                for (std::uint32_t i = 0; i < nx; ++i) {
                    if (xmap[i] == no_matching_tick) {
                        continue;
                    }
                    const std::size_t bit = row_bit + xmap[i];
                    if ((words[bit / 32] >> (bit % 32)) & 1u) {
                        row[i] = step.density;
                    }
                }
            }
        }
    }
    // The result is cached from here on: nothing upstream is needed any more.
    image_.reset();
    steps_.clear();
    return boost::make_shared<image_stack<float>>(grid, source_cs);
}

}  // namespace resample3d
