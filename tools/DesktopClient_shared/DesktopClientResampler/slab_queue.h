#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace resample3d {

// Runs the work of many regions of interest as tasks over (region x z slab) on the workers of
// thread_split, so that a few large regions spread over every worker and many small ones follow
// each other on them without a thread each. A region is opened once (it says which z range its
// work covers), its range is cut into slabs in proportion to its weight among all and to the
// share of the budget it holds (one slab at least, one z index at most), each slab runs once on
// whichever worker is free, and the worker that ends its last slab closes it. Small regions of
// one slab are opened, run and closed in batches of about one slab's weight on one worker.
//
// A slab holds its share of its region's voxels (by its part of the z range) while it runs, a
// batch the voxels of its regions: what runs at once never holds more than the budget, unless
// one slab alone does and runs by itself. Regions are opened in the order of descending weight;
// a worker takes the first slab of the open regions that fits the budget beside those running,
// waits when there is one but none fits, and opens the next region when there is none.
class slab_queue {
public:
    struct z_range {
        std::uint32_t from = 0;
        std::uint32_t to = 0;
    };
    // Opens region `index` and returns its z range [from, to).
    using open_function = std::function<z_range(std::size_t index)>;
    // Does the part [first, end) of region `index`'s range.
    using slab_function =
        std::function<void(std::size_t index, std::uint32_t first, std::uint32_t end)>;
    // Ends region `index` once every one of its slabs has run; also for an empty range.
    using close_function = std::function<void(std::size_t index)>;

    // Runs every region's open, slabs and close, and returns when all have ended; region r
    // has voxels[r] in all, which its slabs share. Nested splits of thread_split inside them run on
    // their calling worker. When regions fail, the regions of higher index that have not been
    // opened are skipped, as are the slabs not started of a failed region and of those above it,
    // and the exception of the failed region of lowest index is raised here: the error a run in
    // index order gives. Weights and voxels of different sizes throw std::logic_error.
    static void run(const std::vector<double>& weights, const std::vector<std::size_t>& voxels,
                    std::size_t budget, const open_function& open, const slab_function& slab,
                    const close_function& close);

    // The number of slabs of a region of weight share `part` (0 to 1) among all, holding
    // `voxels` of the budget, for a z range of `extent` indices on `workers` workers: enough
    // that the slabs of all regions are four per worker, and that those of the regions that fit
    // the budget side by side are two per worker; at least 1, at most the extent, 0 for an empty
    // extent.
    static std::uint32_t slab_count(double part, std::size_t voxels, std::size_t budget,
                                    std::uint32_t extent, unsigned workers);

    // The voxels a slab of `length` z indices holds of a region of `voxels` over `extent`.
    static std::size_t slab_voxels(std::size_t voxels, std::uint32_t length, std::uint32_t extent);
};

}  // namespace resample3d
