/*
 * Builds the density grid and the per-region occupancies of a patient on the calculation grid. The
 * image passes through a chain of nodes for thresholds, region densities and rotation, is
 * resampled, and is finally clamped by finalizeDensities. Region masks are resampled in z slabs by
 * several workers; each slab is trimmed to its occupied voxels, and the pieces of a region are
 * joined into one small grid with an offset into the calculation grid. The getters read these
 * results, matching occupancies and names by region index.
 */
#include "DesktopClientResampler/patient_model.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <mutex>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/calculation_volume_outline.h"
#include "DesktopClientResampler/cast_result.h"
#include "DesktopClientResampler/import.h"
#include "DesktopClientResampler/private/occupied_part.h"
#include "DesktopClientResampler/range_functions.h"
#include "DesktopClientResampler/resampler.h"
#include "DesktopClientResampler/rotation.h"
#include "DesktopClientResampler/slab_queue.h"
#include "DesktopClientResampler/structure_queue.h"
#include "DesktopClientResampler/trilinear_interpolator.h"

namespace resample3d {

namespace {

constexpr std::uint32_t supersampling = 2;

using density_resampler = resampler<float, float, cast_result, trilinear_interpolator>;
using occupancy_resampler = resampler<bool, float, cast_result, trilinear_interpolator>;

void require_base_image(const density_node& image) {
    if (!image->transformation().is_identity()) {
        throw std::runtime_error(
            "Image set was not given in base coordinate system, contained some transformation");
    }
}

// A missing matrix and an identity matrix both mean that no rotation node is needed.
bool turns(const patient_model::matrix_ptr& trafo) {
    return trafo && !trafo->is_identity();
}

// Per region the volume of its outline box: the order in which the workers take the regions.
std::vector<double> region_weights(const std::vector<boost::shared_ptr<bounding_box>>& boxes,
                                   std::size_t regions) {
    // The weights stay at zero when the boxes do not correspond one to one to the regions, since a
    // box could then not be assigned to a region.
    std::vector<double> weights(regions, 0.0);
    if (boxes.size() == regions) {
        for (std::size_t r = 0; r < regions; ++r) {
            const bounding_box& b = *boxes[r];
            weights[r] = (b.max(0) - b.min(0)) * (b.max(1) - b.min(1)) * (b.max(2) - b.min(2));
        }
    }
    return weights;
}

// One region's occupancy while its slabs are sampled: the resampler onto the block of
// calculation voxels its mask can reach, that block's indices and extents, and the pieces its
// slabs have found.
struct occupancy_work {
    boost::shared_ptr<occupancy_resampler> resampler;
    min_max_indices indices;
    std::uint32_t extents[3] = {0, 0, 0};
    // Slabs of one region can finish on different workers, so adding to its pieces needs the lock.
    std::mutex pieces_lock;
    std::vector<detail::occupied_piece> pieces;
};

}  // namespace

patient_model::patient_model(density_node image, boost::shared_ptr<bounded_coordinate_system> grid,
                             float min_density, float threshold, matrix_ptr trafo)
    : calculationGrid(grid) {
    require_base_image(image);
    // The threshold is applied before the rotation, on the voxels of the original image.
    if (threshold > 0) {
        image = applyExternalDensityThreshold(std::move(image), threshold);
    }
    if (turns(trafo)) {
        image = boost::make_shared<rotation<image_stack<float>>>(std::move(image), *trafo);
    }
    resampleDensities(*this, std::move(image), grid);
    // Without contours there is no outline to restrict to, so only the minimum density is applied.
    finalizeDensities(min_density, false);
}

patient_model::patient_model(density_node image, std::vector<contour_node> contours,
                             boost::shared_ptr<bounded_coordinate_system> grid, float min_occupancy,
                             float min_density, float threshold, float& ignored, matrix_ptr trafo)
    : calculationGrid(grid) {
    require_base_image(image);
    if (contours.empty()) {
        throw std::runtime_error("Attempt to construct patient model without ROI contours");
    }
    for (const contour_node& c : contours) {
        if (!c->transformation().is_identity()) {
            throw std::runtime_error(
                "Contour set was not given in base coordinate system, contained some "
                "transformation");
        }
    }
    // roiBoxes is passed along here and read as the source of the region weights below, so this
    // call has to come first.
    image = reorientImage(std::move(image), contours, roiBoxes);
    std::vector<mask_node> masks = createROImasks(contours, image);
    // Each region is rasterised on its own outline box, one region per worker.
    structure_queue::run(
        region_weights(roiBoxes, masks.size()), 0,
        [&](std::size_t r, const structure_queue::reserve_function&) { masks[r]->raw_result(); });

    // Densities, priorities and names are gathered in contour order, so that index r means the
    // same region in all lists and in masks.
    std::vector<float> densities_of_rois;
    std::vector<bool> priorities;
    for (const contour_node& c : contours) {
        const auto stack = c->raw_result();
        densities_of_rois.push_back(stack->density());
        priorities.push_back(stack->priority());
        roiNames.push_back(stack->name());
    }
    contours.clear();

    image = setROIdensities(masks, densities_of_rois, priorities, roiNames, std::move(image));

    // The output argument is reset here because only the outline branch passes it on.
    ignored = 0;
    // A negative threshold selects the region outline in place of a density threshold. The same
    // test later decides whether finalizeDensities clears voxels outside the regions.
    if (threshold < 0) {
        // The outline step gets its own list of masks, as the original list is still needed for
        // the occupancies.
        std::vector<mask_node> outline_masks = masks;
        image = applyROIoutline(outline_masks, std::move(image), ignored);
    } else {
        image = applyExternalDensityThreshold(std::move(image), threshold);
    }

    if (turns(trafo)) {
        image = boost::make_shared<rotation<image_stack<float>>>(std::move(image), *trafo);
        resampleDensities(*this, std::move(image), grid);
        // The masks get the same rotation as the image; otherwise regions and densities would no
        // longer lie on top of each other.
        for (mask_node& m : masks) {
            m = boost::make_shared<rotation<image_stack<bool>>>(m, *trafo);
        }
    } else {
        resampleDensities(*this, std::move(image), grid);
    }
    // The occupancies must exist before finalizeDensities runs, because it derives the outline
    // from them.
    resampleROImasks(*this, masks, grid, min_occupancy);
    masks.clear();
    finalizeDensities(min_density, threshold < 0);
}

// Only places a resampler node in the model; finalizeDensities asks it for the result and puts the
// finished grid in its place.
void resampleDensities(patient_model& model, density_node image,
                       boost::shared_ptr<bounded_coordinate_system> grid) {
    model.densities =
        boost::make_shared<density_resampler>(std::move(image), grid, supersampling, 0.0f);
}

// Works in three steps: count the voxels of each region's block, sample the blocks in slabs, and
// append the joined results to the model. The counts from the first step let the slab queue weigh
// the regions against the budget of one calculation grid.
void resampleROImasks(patient_model& model, std::vector<mask_node> masks,
                      boost::shared_ptr<bounded_coordinate_system> grid, float minimum_occupancy) {
    const std::size_t regions = masks.size();
    // The first factor is widened so that the product is formed in std::size_t: 2000 ticks on each
    // axis give 8,000,000,000 voxels, too many for 32 bits.
    const std::size_t grid_voxels = std::size_t{grid->x()->number_of_ticks()} *
                                    grid->y()->number_of_ticks() * grid->z()->number_of_ticks();
    const std::vector<double> weights = region_weights(model.roiBoxes, regions);
    std::vector<occupancy_work> work(regions);
    std::vector<std::size_t> voxels(regions);
    const auto occupancy_of = [&](const mask_node& mask) {
        return boost::make_shared<occupancy_resampler>(mask, grid, supersampling, false,
                                                       output_extent::computed_box);
    };
    // The block of calculation voxels each region's mask can reach: the voxels it holds.
    structure_queue::run(weights, 0, [&](std::size_t r, const structure_queue::reserve_function&) {
        voxels[r] = occupancy_of(masks[r])->boxed_voxels(grid);
    });
    std::vector<patient_model::occupancy> occupancies(regions);
    // Each region is resampled only on its block, in z slabs spread over the workers with
    // those of the other regions; each slab keeps only its voxels above 0, so that the slabs
    // running at once never hold more than one full calculation grid.
    slab_queue::run(
        weights, voxels, grid_voxels,
        [&](std::size_t r) {
            occupancy_work& w = work[r];
            w.resampler = occupancy_of(masks[r]);
            masks[r].reset();
            w.indices = w.resampler->boxed_indices(grid, w.extents);
            return slab_queue::z_range{w.indices.z_first, w.indices.z_end};
        },
        [&](std::size_t r, std::uint32_t first, std::uint32_t end) {
            occupancy_work& w = work[r];
            Grid3D<float> slab(static_cast<int>(w.extents[0]), static_cast<int>(w.extents[1]),
                               static_cast<int>(end - first));
            // Each slab changes its own copy of the indices, since other slabs of the region read
            // the shared ones. With z_origin set to first, a slab for slices 40 to 48 holds target
            // slice 43 in its slice 3.
            min_max_indices indices = w.indices;
            indices.z_origin = first;
            w.resampler->sample_into(first, end, indices, slab);
            detail::occupied_piece piece = detail::trimmed_piece(
                slab, {indices.x_origin, indices.y_origin, first}, minimum_occupancy);
            // A slab without any occupied voxel leaves no piece, so every stored piece has values
            // and valid bounds.
            if (piece.values) {
                const std::lock_guard<std::mutex> guard(w.pieces_lock);
                w.pieces.push_back(std::move(piece));
            }
        },
        [&](std::size_t r) {
            // The pieces are read without the lock, which relies on all slabs of the region being
            // finished by now.
            occupancy_work& w = work[r];
            occupancies[r] = detail::occupied_part(w.pieces, *grid);
            w.resampler.reset();
            // The work entries live until the end of the function, so the memory of the pieces is
            // given back here, region by region.
            w.pieces.clear();
            w.pieces.shrink_to_fit();
        });
    // The results are added in region order, whatever order the workers finished in, because
    // getROIvoxelLists pairs them with roiNames by index.
    model.roiOccupancies.insert(model.roiOccupancies.end(), occupancies.begin(), occupancies.end());
}

namespace detail {

// Empty bounds are recognised by a negative hi, and the defaults have to lose every min and max so
// that uniting with them changes nothing.
void occupied_bounds::unite(const occupied_bounds& other) {
    for (unsigned d = 0; d < 3; ++d) {
        lo[d] = std::min(lo[d], other.lo[d]);
        hi[d] = std::max(hi[d], other.hi[d]);
    }
}

// Returns the inclusive bounds of the voxels above 0, in calculation grid indices and not in those
// of the grid passed in. It also changes that grid: occupancies below the minimum are set to 0.
occupied_bounds find_occupied(Grid3D<float>& values, const std::array<std::uint32_t, 3>& origin,
                              std::uint32_t first, std::uint32_t end, float minimum_occupancy) {
    occupied_bounds b;
    const std::size_t slice = static_cast<std::size_t>(values.nx) * values.ny;
    for (std::uint32_t z = first; z < end; ++z) {
        // Signed 64-bit arithmetic makes a slice before the origin negative instead of wrapping
        // round. With an origin of 40, z = 43 is slice 3 and z = 39 is skipped.
        const std::int64_t k = std::int64_t{z} - origin[2];
        if (k < 0 || k >= values.nz) {
            continue;
        }
        std::size_t index = slice * static_cast<std::size_t>(k);
        for (int j = 0; j < values.ny; ++j) {
            for (int i = 0; i < values.nx; ++i, ++index) {
                float& v = values.values[index];
                // The minimum itself is kept: at 0.5, a voxel of 0.49 is cleared and one of 0.5
                // stays. A minimum of 0 turns the cut off.
                if (minimum_occupancy > 0 && v < minimum_occupancy) {
                    v = 0.0f;
                }
                if (v > 0) {
                    const std::int64_t p[3] = {i + std::int64_t{origin[0]},
                                               j + std::int64_t{origin[1]}, std::int64_t{z}};
                    for (unsigned d = 0; d < 3; ++d) {
                        b.lo[d] = std::min(b.lo[d], p[d]);
                        b.hi[d] = std::max(b.hi[d], p[d]);
                    }
                }
            }
        }
    }
    return b;
}

// Cuts a sampled slab down to a new grid around its occupied voxels, so the full slab can be
// released. An empty slab gives a piece with null values.
occupied_piece trimmed_piece(Grid3D<float>& values, const std::array<std::uint32_t, 3>& origin,
                             float minimum_occupancy) {
    occupied_piece piece;
    piece.bounds =
        find_occupied(values, origin, origin[2], origin[2] + static_cast<std::uint32_t>(values.nz),
                      minimum_occupancy);
    const std::int64_t* const lo = piece.bounds.lo;
    const std::int64_t* const hi = piece.bounds.hi;
    if (hi[0] < 0) {
        return piece;
    }
    // Both bounds are inclusive, hence the + 1: indices 12 to 14 need three voxels.
    piece.values = boost::make_shared<Grid3D<float>>(static_cast<int>(hi[0] - lo[0] + 1),
                                                     static_cast<int>(hi[1] - lo[1] + 1),
                                                     static_cast<int>(hi[2] - lo[2] + 1));
    Grid3D<float>& kept = *piece.values;
    for (int k = 0; k < kept.nz; ++k) {
        for (int j = 0; j < kept.ny; ++j) {
            // Subtracting the origin turns calculation grid indices into slab indices. With origin
            // (10, 20, 40) and lower bounds (12, 25, 43), copying starts at slice 3, row 5, column
            // 2.
            const float* from =
                values.slices[lo[2] - origin[2] + k][lo[1] - origin[1] + j] + (lo[0] - origin[0]);
            std::copy(from, from + kept.nx, kept.slices[k][j]);
        }
    }
    return piece;
}

// Joins the pieces of one region into a single grid that spans them all and remembers where it
// begins in the calculation grid. A region without pieces returns null values, which
// visit_occupied treats as nothing to visit.
patient_model::occupancy occupied_part(const std::vector<occupied_piece>& pieces,
                                       const bounded_coordinate_system& grid) {
    occupied_bounds bounds;
    for (const occupied_piece& piece : pieces) {
        bounds.unite(piece.bounds);
    }
    std::int64_t* const lo = bounds.lo;
    std::int64_t* const hi = bounds.hi;
    patient_model::occupancy o{{}, {0, 0, 0}};
    if (hi[0] < 0) {
        return o;
    }
    boost::shared_ptr<range> axes[3];
    for (unsigned d = 0; d < 3; ++d) {
        const std::int64_t n = grid.axis(d)->number_of_ticks();
        // An axis needs two ticks.
        if (lo[d] == hi[d]) {
            // A single occupied index grows upwards, or downwards at the end of the axis: of 50
            // ticks, 7 becomes 7 to 8 and 49 becomes 48 to 49.
            if (hi[d] + 1 < n) {
                ++hi[d];
            } else {
                --lo[d];
            }
        }
        // The end passed to sub_range is exclusive, so the axis gets as many ticks as the grid
        // below has voxels, as image_stack demands.
        axes[d] = sub_range(*grid.axis(d), static_cast<std::uint32_t>(lo[d]),
                            static_cast<std::uint32_t>(hi[d] + 1));
        // The offset is taken after the growth above, so it belongs to the enlarged part.
        o.offset[d] = static_cast<std::uint32_t>(lo[d]);
    }
    const auto part = boost::make_shared<Grid3D<float>>(static_cast<int>(hi[0] - lo[0] + 1),
                                                        static_cast<int>(hi[1] - lo[1] + 1),
                                                        static_cast<int>(hi[2] - lo[2] + 1));
    // The part may reach one voxel beyond what the pieces hold, where the occupancy is 0.
    for (const occupied_piece& piece : pieces) {
        const Grid3D<float>& values = *piece.values;
        for (int k = 0; k < values.nz; ++k) {
            for (int j = 0; j < values.ny; ++j) {
                const float* from = values.slices[k][j];
                // Slabs cover separate z ranges, so no piece overwrites another and the order in
                // which the workers stored them does not matter.
                std::copy(
                    from, from + values.nx,
                    part->slices[piece.bounds.lo[2] - lo[2] + k][piece.bounds.lo[1] - lo[1] + j] +
                        (piece.bounds.lo[0] - lo[0]));
            }
        }
    }
    o.values =
        boost::make_shared<import <image_stack<float>>>(boost::make_shared<image_stack<float>>(
            part, boost::make_shared<bounded_coordinate_system>(axes[0], axes[1], axes[2])));
    return o;
}

}  // namespace detail

// Calls visit with the flat index in the full calculation grid and the occupancy, for voxels above
// 0 only. The padding and the gaps between pieces are therefore passed over.
template <class Visit>
void patient_model::visit_occupied(const occupancy& o, Visit visit) const {
    if (!o.values) {
        return;
    }
    const auto stack = o.values->result();
    const Grid3D<float>& part = *stack->grid();
    const std::size_t nx = calculationGrid->x()->number_of_ticks();
    const std::size_t ny = calculationGrid->y()->number_of_ticks();
    for (int k = 0; k < part.nz; ++k) {
        for (int j = 0; j < part.ny; ++j) {
            const float* row = part.slices[k][j];
            // The flat index runs fastest in x, then y, then z. With nx = 100, ny = 50 and offset
            // (10, 5, 2), the first row starts at 10 + 100 * (5 + 50 * 2) = 10510.
            const std::size_t base = o.offset[0] + nx * (o.offset[1] + j + ny * (o.offset[2] + k));
            for (int i = 0; i < part.nx; ++i) {
                if (row[i] > 0) {
                    visit(static_cast<unsigned>(base + static_cast<std::size_t>(i)), row[i]);
                }
            }
        }
    }
}

boost::shared_ptr<image_stack<float>> patient_model::getDensities() const {
    return densities->result();
}

// Applies the minimum density and, if restrict is set, clears what lies outside all regions. It
// needs the resampled densities and, for the restriction, the occupancies to be in place.
void patient_model::finalizeDensities(float min_density, bool restrict) {
    const auto source = densities->result();
    const Grid3D<float>& in = *source->grid();
    // The changes go into a copy, so the grid held by the resampler node keeps its values.
    const auto grid = boost::make_shared<Grid3D<float>>(in);
    std::vector<bool> outline;
    if (restrict) {
        outline.assign(grid->size(), false);
        for (const occupancy& o : roiOccupancies) {
            visit_occupied(o, [&](unsigned index, float) { outline[index] = true; });
        }
    }
    for (std::size_t i = 0; i < grid->size(); ++i) {
        float& d = grid->values[i];
        // Voxels of exactly 0 stay empty and are not raised: with a minimum of 0.2, a density of
        // 0.05 becomes 0.2 but 0 remains 0.
        if (d == 0) {
            continue;
        }
        if (restrict && !outline[i]) {
            d = 0.0f;
        } else if (d < min_density) {
            d = min_density;
        }
    }
    // From here on densities is a plain node around the finished grid, which is what getDensities
    // returns.
    densities = boost::make_shared<import <image_stack<float>>>(
        boost::make_shared<image_stack<float>>(grid, source->coordinate_system()));
}

// Lists the occupied voxels of each region under its name, with indices into the calculation grid.
// The first pass counts, so that the second can fill a list reserved to the right size.
boost::shared_ptr<roi_voxel_lists> patient_model::getROIvoxelLists() const {
    auto lists = boost::make_shared<roi_voxel_lists>();
    for (std::size_t r = 0; r < roiOccupancies.size(); ++r) {
        std::size_t n = 0;
        visit_occupied(roiOccupancies[r], [&](unsigned, float) { ++n; });
        // Regions without voxels get no entry. When names repeat, the first region that has voxels
        // keeps the name and later ones are dropped.
        if (n == 0 || lists->count(roiNames[r]) != 0) {
            continue;
        }
        auto list = boost::make_shared<roi_voxel_list>();
        list->reserve(n);
        visit_occupied(roiOccupancies[r],
                       [&](unsigned index, float value) { list->emplace_back(index, value); });
        lists->emplace(roiNames[r], list);
    }
    return lists;
}

boost::shared_ptr<std::map<std::string, RoiProperties>> patient_model::getROIproperties() const {
    auto properties = boost::make_shared<std::map<std::string, RoiProperties>>();
    for (const std::string& name : roiNames) {
        // Every region name gets an entry, even one without voxels, and the numbers are all passed
        // as zero; a repeated name keeps its first entry.
        properties->emplace(name, RoiProperties(name, 0.0f, 0.0f, 0, 0));
    }
    return properties;
}

}  // namespace resample3d
