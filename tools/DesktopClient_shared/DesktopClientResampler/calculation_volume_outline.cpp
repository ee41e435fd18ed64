#include "DesktopClientResampler/calculation_volume_outline.h"

#include <cmath>
#include <stdexcept>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/import.h"
#include "DesktopClientResampler/match_ticks.h"

namespace resample3d {

namespace {

// One slice of the threshold step: the border scans, then the fill from the seeds just inside
// the outermost dense voxels.
void clearSurrounding(Grid3D<float>& g, int z, float t, std::vector<std::pair<int, int>>& stack) {
    const int nx = g.nx;
    const int ny = g.ny;
    float** rows = g.slices[z];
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

    // The union of the masks on the image's grid, built in one grid.
    Grid3D<bool> inside(in.nx, in.ny, in.nz);
    for (mask_node& mask : masks) {
        mask = alignMaskSlices(mask, image);
        if (!(mask->transformation() == image->transformation())) {
            throw std::runtime_error(
                "elementwise_modify_if: the transformations of the data container and modifying "
                "condition container do not match");
        }
        const auto stack = mask->raw_result();
        const auto mask_cs = stack->coordinate_system();
        const Grid3D<bool>& m = *stack->grid();
        const std::vector<std::uint32_t> xmap = match_ticks(cs->x(), mask_cs->x());
        const std::vector<std::uint32_t> ymap = match_ticks(cs->y(), mask_cs->y());
        const std::vector<std::uint32_t> zmap = match_ticks(cs->z(), mask_cs->z());
        for (int k = 0; k < in.nz; ++k) {
            if (zmap[k] == no_matching_tick) {
                continue;
            }
            for (int j = 0; j < in.ny; ++j) {
                if (ymap[j] == no_matching_tick) {
                    continue;
                }
                for (int i = 0; i < in.nx; ++i) {
                    if (xmap[i] != no_matching_tick &&
                        m.get(static_cast<int>(xmap[i]), static_cast<int>(ymap[j]),
                              static_cast<int>(zmap[k]))) {
                        inside.set(i, j, k, true);
                    }
                }
            }
        }
    }

    const auto grid = boost::make_shared<Grid3D<float>>(in);
    std::uint64_t dense = 0;
    std::size_t index = 0;
    for (int k = 0; k < grid->nz; ++k) {
        for (int j = 0; j < grid->ny; ++j) {
            for (int i = 0; i < grid->nx; ++i, ++index) {
                if (inside.get(i, j, k)) {
                    continue;
                }
                if (grid->values[index] > 0.5f) {
                    ++dense;
                }
                grid->values[index] = 0.0f;
            }
        }
    }
    const double dx = cs->x()->spacing();
    const double dy = cs->y()->spacing();
    const auto z = cs->z();
    volume = static_cast<float>(static_cast<double>(dense) * dy * (dx * 0.001) *
                                (z->end() - z->origin()) / z->number_of_intervals());
    return boost::make_shared<import <image_stack<float>>>(
        boost::make_shared<image_stack<float>>(grid, cs));
}

}  // namespace resample3d
