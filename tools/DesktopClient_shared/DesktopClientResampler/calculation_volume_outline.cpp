/*
 * Clears unwanted parts of a density image in two ways and keeps its coordinate system. The
 * threshold path zeroes low values around the dense part of each slice, first by scans from the
 * four borders, then by a flood fill. The outline path keeps only voxels inside at least one mask
 * and reports the volume of the dense voxels it removed. It pairs all masks with the image ticks
 * before its workers start, so the workers only read them.
 */
#include "DesktopClientResampler/calculation_volume_outline.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/import.h"
#include "DesktopClientResampler/match_ticks.h"
#include "DesktopClientResampler/thread_split.h"

namespace resample3d {

namespace {

// One slice of the threshold step: the border scans, then the fill from the seeds just inside
// the outermost dense voxels.
void clearSurrounding(Grid3D<float>& g, int z, float t, std::vector<std::pair<int, int>>& stack) {
    const int nx = g.nx;
    const int ny = g.ny;
    float** rows = g.slices[z];
    // Clears line by line from one border until it meets a voxel not below t, and returns the
    // index of that line; a NaN voxel stops it too. Each later scan runs on what the earlier ones
    // have cleared.
    const auto scan = [&](int outer_first, int outer_end, int outer_step, int inner_n,
                          bool rows_outer, int none) {
        for (int o = outer_first; o != outer_end; o += outer_step) {
            for (int i = 0; i < inner_n; ++i) {
                float& v = rows_outer ? rows[o][i] : rows[i][o];
                if (!(v < t)) {
                    return o;
                }
                v = 0.0f;
            }
        }
        return none;
    };
    const int top = scan(0, ny, 1, nx, true, ny - 1);
    const int bottom = scan(ny - 1, -1, -1, nx, true, 0);
    const int left = scan(0, nx, 1, ny, false, nx - 1);
    const int right = scan(nx - 1, -1, -1, ny, false, 0);
    // In a slice without a dense voxel the first scan clears everything and the fallbacks give top
    // = ny - 1 and bottom = 0, so this test fails. It also fails when all dense voxels lie in one
    // row or one column.
    if (!(left < right && top < bottom)) {
        return;
    }
    const auto seed = [&](int x, int y) {
        if (x < 0 || x >= nx || y < 0 || y >= ny) {
            return;
        }
        const float v = rows[y][x];
        if (v > 0 && v < t) {
            clearLowDensityRegion(g, x, y, z, t, stack);
        }
    };
    for (int x = 0; x < nx; ++x) {
        seed(x, top + 1);
        seed(x, bottom - 1);
    }
    for (int y = 0; y < ny; ++y) {
        seed(left + 1, y);
        seed(right - 1, y);
    }
}

}  // namespace

void clearLowDensityRegion(Grid3D<float>& grid, int x, int y, int z, float t,
                           std::vector<std::pair<int, int>>& stack) {
    float** rows = grid.slices[z];
    const int nx = grid.nx;
    const int ny = grid.ny;
    stack.clear();
    const float seed = rows[y][x];
    if (t > seed && seed > 0) {
        stack.emplace_back(x, y);
    }
    while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        float& v = rows[py][px];
        // A voxel can be pushed by several neighbours; once set to 0 it fails this test, which is
        // what ends the fill.
        if (!(v < t && v > 0)) {
            continue;
        }
        v = 0.0f;
        if (py < ny - 1) {
            stack.emplace_back(px, py + 1);
        }
        if (py >= 1) {
            stack.emplace_back(px, py - 1);
        }
        if (px < nx - 1) {
            stack.emplace_back(px + 1, py);
        }
        if (px >= 1) {
            stack.emplace_back(px - 1, py);
        }
    }
}

density_node applyExternalDensityThreshold(density_node image, float t) {
    // NaN has to be caught first: it would pass the next test, and then no voxel would compare
    // below t, so all would count as dense.
    if (std::isnan(t)) {
        throw std::out_of_range("applyExternalDensityThreshold: the threshold is not a number");
    }
    if (t <= 0) {
        return image;
    }
    const auto source = image->result();
    const auto grid = boost::make_shared<Grid3D<float>>(*source->grid());
    std::vector<std::pair<int, int>> stack;
    for (int z = 0; z < grid->nz; ++z) {
        clearSurrounding(*grid, z, t, stack);
    }
    return boost::make_shared<import <image_stack<float>>>(
        boost::make_shared<image_stack<float>>(grid, source->coordinate_system()));
}

density_node applyROIoutline(std::vector<mask_node>& masks, density_node image, float& volume) {
    const auto source = image->result();
    const auto cs = source->coordinate_system();
    const Grid3D<float>& in = *source->grid();

    // Every mask and its tick pairing first; then the workers take disjoint z slabs, each slice
    // with the union of the masks on it.
    struct paired_mask {
        boost::shared_ptr<image_stack<bool>> mask;
        std::vector<std::uint32_t> xmap, ymap, zmap;
        std::pair<std::uint32_t, std::uint32_t> xs, ys;
    };
    std::vector<paired_mask> pairs;
    pairs.reserve(masks.size());
    for (mask_node& mask : masks) {
        // The aligned mask replaces the caller's entry, and stays there even if a later check
        // throws.
        mask = alignMaskSlices(mask, image);
        if (!(mask->transformation() == image->transformation())) {
            throw std::runtime_error(
                "elementwise_modify_if: the transformations of the data container and modifying "
                "condition container do not match");
        }
        paired_mask p;
        p.mask = mask->raw_result();
        const auto mask_cs = p.mask->coordinate_system();
        p.xmap = match_ticks(cs->x(), mask_cs->x());
        p.ymap = match_ticks(cs->y(), mask_cs->y());
        p.zmap = match_ticks(cs->z(), mask_cs->z());
        // The marking loops read xmap and ymap over these spans without testing for
        // no_matching_tick, so every tick inside a span needs a partner; zmap is tested slice by
        // slice.
        p.xs = matched_span(p.xmap);
        p.ys = matched_span(p.ymap);
        pairs.push_back(std::move(p));
    }

    // Copied slab by slab on the workers below.
    const auto grid =
        boost::make_shared<Grid3D<float>>(in.nx, in.ny, in.nz, Grid3D<float>::unfilled);
    // Widened before multiplying, as 50000 by 50000 voxels would overflow a 32-bit int.
    const std::size_t slice_voxels = static_cast<std::size_t>(in.nx) * in.ny;
    std::atomic<std::uint64_t> dense{0};
    thread_split::run(0, static_cast<unsigned>(in.nz), [&](unsigned first, unsigned end) {
        // The new grid starts unfilled, so a slab must be copied before its values are tested
        // below.
        std::copy(in.values + slice_voxels * first, in.values + slice_voxels * end,
                  grid->values + slice_voxels * first);
        std::vector<char> inside(slice_voxels);
        std::uint64_t slab_dense = 0;
        for (unsigned k = first; k < end; ++k) {
            std::fill(inside.begin(), inside.end(), 0);
            for (const paired_mask& p : pairs) {
                if (p.zmap[k] == no_matching_tick) {
                    continue;
                }
                const Grid3D<bool>& m = *p.mask->grid();
                const int mk = static_cast<int>(p.zmap[k]);
                for (std::uint32_t j = p.ys.first; j < p.ys.second; ++j) {
                    char* row = &inside[std::size_t{j} * in.nx];
                    const int mj = static_cast<int>(p.ymap[j]);
                    for (std::uint32_t i = p.xs.first; i < p.xs.second; ++i) {
                        if (m.get(static_cast<int>(p.xmap[i]), mj, mk)) {
                            row[i] = 1;
                        }
                    }
                }
            }
            float* values = grid->values + slice_voxels * k;
            for (std::size_t v = 0; v < slice_voxels; ++v) {
                if (inside[v]) {
                    continue;
                }
                // Counted before the voxel is cleared, so the volume measures what the outline
                // removes, not what it keeps. With no masks the whole image is cleared.
                if (values[v] > 0.5f) {
                    ++slab_dense;
                }
                values[v] = 0.0f;
            }
        }
        dense += slab_dense;
    });
    const double dx = cs->x()->spacing();
    const double dy = cs->y()->spacing();
    const auto z = cs->z();
    // Voxel count times voxel size, using the average slice spacing; the factor 0.001 turns cubic
    // millimetres into cubic centimetres. For 4000 voxels of 2.5 by 2.5 and z from 0 to 297 in 99
    // intervals, the spacing is 3 and the volume 75.
    volume = static_cast<float>(static_cast<double>(dense.load()) * dy * (dx * 0.001) *
                                (z->end() - z->origin()) / z->number_of_intervals());
    return boost::make_shared<import <image_stack<float>>>(
        boost::make_shared<image_stack<float>>(grid, cs));
}

}  // namespace resample3d
