/*
 * Reduces the image to one coefficient of variation per row and looks for the couch as thin layers
 * of uniform rows in the half of the image where it lies. A prone image has its coefficients
 * reversed, so the scan runs from the last row towards the centre in both cases, and the chosen
 * row is mirrored back before clearing. The search works on the coefficients alone; the clearing
 * works on a copy of the unclipped grid.
 */
#include "plancalc/patient/removeTreatmentTable.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/import.h"
#include "plancalc/frame/ClientLog.h"

namespace {

// Values below the floor count as 0 and dense material is capped, so 0.1 becomes 0 and 1.9 becomes
// 1.5. Only the row statistics see these values.
const float CLIP_FLOOR = 0.15f;
const float CLIP_CEILING = 1.5f;
const float MEAN_FLOOR = 0.01f;
const float EMPTY_ROW_COEFFICIENT = 10000.0f;
const float NO_MINIMUM = 1e10f;
const float NEAR_MINIMUM = 1.01f;
const float RISE_MARGIN = 0.4f;
// A row filled to the fraction f with one density and otherwise empty has the coefficient sqrt((1
// - f) / f): 1 when half filled, 0.5 at 80 %.
const float UNIFORM = 1.0f;
const float MAX_SURFACE_THICKNESS = 16.0f;  // mm
const float SAFETY_MARGIN = 3.0f;           // mm

template <class... Pieces>
void notify(const Pieces&... pieces) {
    logNotification(RECORD_SOURCE("removeTreatmentTable"), pieces...);
}

// Coefficient of variation of every row over all slices and columns of the clipped image;
// `largestMean` receives the largest row mean.
std::vector<float> rowCoefficients(const Grid3D<float>& grid, float& largestMean) {
    const int nx = grid.nx;
    const int ny = grid.ny;
    const int nz = grid.nz;
    const float count = static_cast<float>(nx) * static_cast<float>(nz);
    const auto clipped = [](float v) {
        return v < CLIP_FLOOR ? 0.0f : v > CLIP_CEILING ? CLIP_CEILING : v;
    };
    std::vector<float> mean(static_cast<std::size_t>(ny), 0.0f);
    std::vector<float> cv(static_cast<std::size_t>(ny), 0.0f);
    largestMean = 0.0f;
    for (int y = 0; y < ny; ++y) {
        float sum = 0.0f;
        for (int z = 0; z < nz; ++z) {
            const float* row = grid.slices[z][y];
            for (int x = 0; x < nx; ++x) {
                sum += clipped(row[x]);
            }
        }
        mean[y] = sum / count;
        // Without columns or slices the mean is 0 / 0; std::max then keeps its first argument, so
        // largestMean stays 0 and the caller returns early.
        largestMean = std::max(largestMean, mean[y]);
    }
    for (int y = 0; y < ny; ++y) {
        float sum = 0.0f;
        for (int z = 0; z < nz; ++z) {
            const float* row = grid.slices[z][y];
            for (int x = 0; x < nx; ++x) {
                const float d = clipped(row[x]) - mean[y];
                sum += d * d;
            }
        }
        const float variance = sum / count;
        cv[y] = mean[y] > MEAN_FLOOR ? std::sqrt(variance) / mean[y] : EMPTY_ROW_COEFFICIENT;
    }
    return cv;
}

// The uniform layers thinner than the largest couch surface, scanned from the couch's edge
// of the image towards its centre: (most uniform row of the layer, its coefficient).
std::vector<std::pair<int, float>> surfaceCandidates(const std::vector<float>& cv, float dy) {
    const int ny = static_cast<int>(cv.size());
    std::vector<std::pair<int, float>> candidates;
    bool searching = true;
    int best = 0;
    float vmin = NO_MINIMUM;
    for (int i = ny - 1; i >= ny / 2; --i) {
        const float w = cv[i];
        if (w < UNIFORM) {
            searching = false;
        } else if (searching) {
            continue;
        }
        // A row nearer the centre takes over even if it is up to 1 % above the minimum: after
        // 0.300 and 0.310, 0.302 does. The index test also keeps cv[i + 1] inside the vector.
        if (i < ny - 1 && w <= NEAR_MINIMUM * vmin && cv[i + 1] > w) {
            best = i;
            vmin = w;
        }
        // A clear rise ends the layer. One still open when the scan reaches the middle of the
        // image is not recorded.
        if (w > vmin + RISE_MARGIN) {
            int m = i;
            for (int j = i + 1; j <= ny - 2 && cv[j] <= vmin + RISE_MARGIN; ++j) {
                m = j;
            }
            // Rows i + 1 to m make up the layer: i = 84 and m = 87 at 2 mm give 3 rows, 6 mm.
            const float thickness = static_cast<float>(m - i) * dy;
            // Once the first uniform row is found, poorly uniform rows form minima too, hence the
            // test on vmin.
            if (vmin < UNIFORM && thickness < MAX_SURFACE_THICKNESS) {
                candidates.emplace_back(best, vmin);
            }
            best = 0;
            vmin = NO_MINIMUM;
        }
    }
    return candidates;
}

}  // namespace

boost::shared_ptr<resample3d::algorithm<resample3d::image_stack<float>>> removeTreatmentTable(
    const boost::shared_ptr<resample3d::algorithm<resample3d::image_stack<float>>>& image,
    bool prone) {
    const auto stack = image->raw_result();
    const Grid3D<float>& grid = *stack->grid();
    const int ny = grid.ny;
    float largestMean = 0.0f;
    std::vector<float> cv = rowCoefficients(grid, largestMean);
    if (ny == 0 || largestMean == 0.0f) {
        return image;
    }
    if (prone) {
        std::reverse(cv.begin(), cv.end());
    }
    const float dy = static_cast<float>(stack->coordinate_system()->y()->spacing());
    std::vector<std::pair<int, float>> candidates = surfaceCandidates(cv, dy);

    int surface = 0;
    if (candidates.empty()) {
        notify("Treatment table could not be removed because it was not found in image set.");
        return image;
    }
    if (candidates.size() == 1) {
        notify(
            "Treatment table may not have been identified correctly: only one table surface "
            "found.");
        surface = candidates.front().first;
    } else {
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const std::pair<int, float>& a, const std::pair<int, float>& b) {
                             return a.second < b.second;
                         });
        // Of the two most uniform layers, the one nearer the centre is taken as the upper surface.
        surface = std::min(candidates[0].first, candidates[1].first);
    }
    // The cast truncates towards zero: with 2 mm rows -1.5 becomes -1, so one row on the patient's
    // side of the surface is cleared too. Rows thicker than 3 mm add none.
    const int cut = surface + static_cast<int>(-SAFETY_MARGIN / dy);
    // With 96 rows, a cut at 88 becomes row 7 when prone.
    const int row = prone ? ny - 1 - cut : cut;
    notify("Treatment table was located in image row '", std::to_string(row),
           "' (position 0 is top, increasing down) and was removed.");

    auto edited = boost::make_shared<Grid3D<float>>(grid);
    const int first = prone ? 0 : cut;
    const int last = prone ? ny - 1 - cut : ny - 1;
    for (int z = 0; z < edited->nz; ++z) {
        for (int y = std::max(first, 0); y <= std::min(last, ny - 1); ++y) {
            std::fill(edited->slices[z][y], edited->slices[z][y] + edited->nx, 0.0f);
        }
    }
    return boost::make_shared<resample3d::import <resample3d::image_stack<float>>>(
        boost::make_shared<resample3d::image_stack<float>>(edited, stack->coordinate_system()),
        image->transformation());
}
