/*
 * Decides the order in which region densities are entered into an image and gathers them in one
 * density_overrides node. Masks with a density are first aligned with the image's slices, because
 * containment is judged only on ticks that match. Then one region is chosen per pass: priority
 * regions wait until no others remain, and a region found inside a later eligible candidate waits
 * as well. The caller's mask vector is updated along the way, so it holds the aligned masks
 * afterwards.
 */
#include "DesktopClientResampler/region_densities.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/density_overrides.h"
#include "DesktopClientResampler/match_ticks.h"
#include "DesktopClientResampler/preserving_resampler.h"
#include "DesktopClientResampler/private/log_record.h"
#include "DesktopClientResampler/range_functions.h"
#include "DesktopClientResampler/released_input.h"

namespace resample3d {

namespace {

// Close means less than 0.01 mm apart or within 0.1 % of the larger magnitude, so the tolerance
// grows with the distance from 0: 500 and 500.5 still count as close.
bool close_positions(double a, double b) {
    const double d = std::fabs(a - b);
    if (d < 0.01) {
        return true;
    }
    return a != 0 && b != 0 && d / std::max(std::fabs(a), std::fabs(b)) <= 0.001;
}

// The second tick of an axis made from one slice position p: p * 1.01 above 0; at or below 0
// a step of 1 % of |p|, and at least 0.01 mm, upwards.
double second_slice_position(double p) {
    // For example, 50 gives 50.5, -20 gives -19.8 and 0 gives 0.01. The floor of 0.01 keeps the
    // second tick above the first when p is 0.
    if (p > 0) {
        return p * 1.01;
    }
    return p + std::max(0.01 * std::fabs(p), 0.01);
}

}  // namespace

mask_node alignMaskSlices(const mask_node& mask, const density_node& image) {
    const auto image_z = image->result()->coordinate_system()->z();
    const auto mask_cs = mask->result()->coordinate_system();
    const auto mask_z = mask_cs->z();
    const double first = mask_z->origin();
    const double last = mask_z->end();

    std::vector<double> positions;
    bool misaligned = false;
    const unsigned n = image_z->number_of_ticks();
    for (unsigned i = 0; i < n; ++i) {
        double v = image_z->tick(i);
        // Image slices beyond the mask are dropped, except those close enough to an end to be
        // moved onto it. This also keeps v within the bounds that nearest_tick accepts.
        if (!(first <= v && v <= last)) {
            if (close_positions(v, first)) {
                v = first;
            } else if (close_positions(v, last)) {
                v = last;
            } else {
                continue;
            }
        }
        // Two image slices snapped onto one end of the mask give one tick.
        if (!positions.empty() && !(v > positions.back())) {
            continue;
        }
        positions.push_back(v);
        if (!close_positions(mask_z->tick(mask_z->nearest_tick(v)), v)) {
            misaligned = true;
        }
    }
    // This also covers a mask that no image slice meets: positions is then empty and the mask
    // stays as it is. Below this point there is at least one position.
    if (!misaligned) {
        return mask;
    }
    if (positions.size() == 1) {
        positions.push_back(second_slice_position(positions.front()));
    }
    const auto target = boost::make_shared<bounded_coordinate_system>(mask_cs->x(), mask_cs->y(),
                                                                      make_range(positions));
    return boost::make_shared<released_input<image_stack<bool>>>(
        boost::make_shared<preserving_resampler<bool>>(mask, false, target));
}

bool isContainedIn(const mask_node& a, const mask_node& b, const std::string& name_a,
                   const std::string& name_b) {
    // Ticks are compared in each mask's own coordinates, which is meaningful only under the same
    // transformation.
    if (!(a->transformation() == b->transformation())) {
        throw std::runtime_error(
            "isContained: the transformations of the data containers do not match");
    }
    const auto stack_a = a->raw_result();
    const auto stack_b = b->raw_result();
    const auto cs_a = stack_a->coordinate_system();
    const auto cs_b = stack_b->coordinate_system();
    // Each map gives, for a tick index of a, the matching index in b or no_matching_tick.
    const std::vector<std::uint32_t> xmap =
        match_ticks(cs_a->x(), cs_b->x(), containment_tick_matching);
    const std::vector<std::uint32_t> ymap =
        match_ticks(cs_a->y(), cs_b->y(), containment_tick_matching);
    const std::vector<std::uint32_t> zmap =
        match_ticks(cs_a->z(), cs_b->z(), containment_tick_matching);

    const Grid3D<bool>& grid_a = *stack_a->grid();
    const Grid3D<bool>& grid_b = *stack_b->grid();
    if (grid_b.nz == 0) {
        return false;
    }
    const std::uint64_t size_b = grid_b.count_set();
    if (size_b == 0) {
        return false;
    }

    // in_grid counts the set voxels of a on matched ticks and is the sum of overlap and outside.
    // Voxels of a on unmatched ticks count neither for nor against containment.
    std::uint64_t in_grid = 0;
    std::uint64_t overlap = 0;
    std::uint64_t outside = 0;
    for (int k = 0; k < grid_a.nz; ++k) {
        if (zmap[k] == no_matching_tick) {
            continue;
        }
        for (int j = 0; j < grid_a.ny; ++j) {
            if (ymap[j] == no_matching_tick) {
                continue;
            }
            for (int i = 0; i < grid_a.nx; ++i) {
                if (xmap[i] == no_matching_tick || !grid_a.get(i, j, k)) {
                    continue;
                }
                ++in_grid;
                if (grid_b.get(static_cast<int>(xmap[i]), static_cast<int>(ymap[j]),
                               static_cast<int>(zmap[k]))) {
                    ++overlap;
                } else {
                    ++outside;
                }
            }
        }
    }
    // If several voxels of a map to one voxel of b, overlap can exceed size_b, and the unsigned
    // difference would wrap around.
    const std::uint64_t only_b = overlap > size_b ? 0 : size_b - overlap;
    if (in_grid == 0 || overlap == 0) {
        return false;
    }
    if (outside == 0) {
        detail::log_notification("ROI '", name_a, "' is contained in ROI '", name_b,
                                 "', causing a swap of order in mass density overwrite");
        return true;
    }
    // A few stray voxels are tolerated if they are fewer than those b has for itself and fewer
    // than a sixteenth of a. With in_grid = 160, outside = 9 passes and 10 does not. The division
    // is integral, so below 32 voxels a single stray one rules containment out.
    if (outside >= only_b || outside >= in_grid / 16) {
        return false;
    }
    const double percent =
        static_cast<double>(static_cast<float>(overlap) / static_cast<float>(in_grid)) * 100.0;
    detail::log_notification("ROI '", name_a, "' is contained in ROI '", name_b, "' to ",
                             detail::number_text(percent),
                             " per cent, causing a swap of order in mass density overwrite");
    return true;
}

density_node setROIdensities(std::vector<mask_node>& masks, const std::vector<float>& densities,
                             const std::vector<bool>& priorities,
                             const std::vector<std::string>& names, density_node image) {
    const std::size_t n = masks.size();
    if (densities.size() != n || priorities.size() != n || names.size() != n) {
        throw std::logic_error(
            "setROIdensities: masks, densities, priority flags and names differ in number");
    }
    std::vector<std::size_t> candidates;
    // Running downwards puts the highest index first, so without containment or priority flags
    // regions are written from the last to the first.
    for (std::size_t r = n; r-- > 0;) {
        if (std::isnan(densities[r])) {
            throw std::out_of_range("setROIdensities: the density of ROI '" + names[r] +
                                    "' is not a number");
        }
        // A negative density means that the region has no setting; its mask is left untouched.
        if (densities[r] < 0) {
            continue;
        }
        masks[r] = alignMaskSlices(masks[r], image);
        candidates.push_back(r);
    }
    if (candidates.empty()) {
        return image;
    }

    const auto written = boost::make_shared<density_overrides>(image);
    // Every pass writes one region: the last eligible candidate has no later one to be contained
    // in, so the loop ends even when two masks contain each other.
    while (!candidates.empty()) {
        bool all_priority = true;
        for (const std::size_t c : candidates) {
            all_priority = all_priority && priorities[c];
        }
        // Priority regions become eligible only once all remaining candidates carry the flag,
        // which is worked out anew in each pass.
        const auto eligible = [&](std::size_t c) { return all_priority || !priorities[c]; };
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const std::size_t ci = candidates[i];
            if (!eligible(ci)) {
                continue;
            }
            bool contained = false;
            // Only later candidates are tested. If region 1 lies inside region 0, the candidates
            // are 1, 0: region 1 is passed over, region 0 is written, and the next pass writes
            // region 1.
            for (std::size_t j = i + 1; j < candidates.size() && !contained; ++j) {
                const std::size_t cj = candidates[j];
                if (!eligible(cj)) {
                    continue;
                }
                if (isContainedIn(masks[ci], masks[cj], names[ci], names[cj])) {
                    contained = true;
                    if (all_priority) {
                        detail::log_notification(
                            "Two overlapping ROIs, '", names[ci], "' and '", names[cj],
                            "' both carried the priority flag. Result of density overwrite "
                            "could be random");
                    }
                }
            }
            if (contained) {
                continue;
            }
            written->add(masks[ci], densities[ci]);
            detail::log_notification("ROI '", names[ci], "' was assigned to mass density ",
                                     detail::number_text(densities[ci]));
            // Erasing shifts the indices, so the scan starts again from the front, where regions
            // that waited for their container get their turn.
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    return written;
}

}  // namespace resample3d
