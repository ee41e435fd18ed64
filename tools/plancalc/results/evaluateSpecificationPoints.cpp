/*
 * Samples one beam model's dose grid and the density grid at the specification points of that
 * model's beams. evaluateSpecificationPoints checks both grids, then makes two passes over the
 * points: the first fills the results and adds up the beam weights, the second divides each dose
 * by that sum. Dose voxels are addressed in server order, while density lookups go through
 * imageIndex to reach the matching image-order voxel. Entries of other beam models stay untouched,
 * so calls for different models can share one results vector.
 */
#include "plancalc/results/evaluateSpecificationPoints.h"

#include "plancalc/patient/checkReturnedDose.h"

#include <cmath>
#include <stdexcept>

namespace {

// Difference gradient of `sample` at (i, j, k): central inside, one-sided at a border; an
// axis of one voxel contributes 0.
template <class Sample>
double gradientMagnitude(const Sample& sample, int i, int j, int k, const std::array<int, 3>& n,
                         const Tavri::GridSize& size) {
    const int index[3] = {i, j, k};
    const double spacing[3] = {size.xDim(), size.yDim(), size.zDim()};
    double sum = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        int lower[3] = {i, j, k};
        int upper[3] = {i, j, k};
        double span = 0.0;
        // Each neighbour that exists widens the span by one spacing. With 2 mm voxels and
        // neighbours of 10 and 14, the component is (14 - 10) / 4 = 1 per mm; at a border the
        // centre voxel replaces the missing neighbour and the span is 2 mm.
        if (index[axis] >= 1) {
            lower[axis] -= 1;
            span += spacing[axis];
        }
        if (index[axis] < n[axis] - 1) {
            upper[axis] += 1;
            span += spacing[axis];
        }
        // Neither neighbour exists on an axis of one voxel, and dividing by this span would give
        // NaN.
        if (span == 0.0)
            continue;
        const double component = (static_cast<double>(sample(upper[0], upper[1], upper[2])) -
                                  static_cast<double>(sample(lower[0], lower[1], lower[2]))) /
                                 span;
        sum += component * component;
    }
    return std::sqrt(sum);
}

// The image-order index of a server-order index: the patient position's reversed axes.
std::array<int, 3> imageIndex(int i, int j, int k, const std::array<int, 3>& n, int position) {
    // Rows follow the patient position codes 0 to 3, columns the x, y and z axes. For position 1
    // in a 4 x 5 x 6 grid, index (0, 1, 2) becomes (3, 3, 2).
    const bool reverse[4][3] = {
        {false, false, false}, {true, true, false}, {true, false, true}, {false, true, true}};
    std::array<int, 3> index = {i, j, k};
    // An unknown position would read past the table, so it leaves the index unreversed.
    if (position < 0 || position > 3)
        return index;
    for (int axis = 0; axis < 3; ++axis)
        if (reverse[position][axis])
            index[axis] = n[axis] - 1 - index[axis];
    return index;
}

}  // namespace

float gaussianWeightedDose(const Tavri::CubicArray<float>& dose, float step, float dx, float dy,
                           float dz, float gx, float gy, float gz) {
    const int offsets[3] = {0, 1, -1};
    float weightedSum = 0.0f;
    float weightSum = 0.0f;
    for (const int a : offsets)
        for (const int b : offsets)
            for (const int c : offsets) {
                // For 2 mm voxels, a 3 mm step and gx = 10 mm, the offsets 0, 1 and -1 give 5, 6.5
                // and 3.5, hence cells 5, 6 and 3.
                const float x = (static_cast<float>(a) * step + gx) / dx;
                const float y = (static_cast<float>(b) * step + gy) / dy;
                const float z = (static_cast<float>(c) * step + gz) / dz;
                // Truncation toward zero: a point just below 0 lies in cell 0. The range is
                // checked before the conversion, which a far-off point would overflow.
                if (!(x > -1.0f && y > -1.0f && z > -1.0f && x < static_cast<float>(dose.width()) &&
                      y < static_cast<float>(dose.height()) &&
                      z < static_cast<float>(dose.depth())))
                    continue;
                const auto i = static_cast<long long>(x);
                const auto j = static_cast<long long>(y);
                const auto k = static_cast<long long>(z);
                // A large dimension can round up when converted to float, so the integer index is
                // checked again before the voxel is read.
                if (i >= static_cast<long long>(dose.width()) ||
                    j >= static_cast<long long>(dose.height()) ||
                    k >= static_cast<long long>(dose.depth()))
                    continue;
                // The weight depends on the offset in steps, not in mm: 1 at the centre, about
                // 0.61 for one axis off, 0.37 for two and 0.22 for three.
                const float w = std::exp(-static_cast<float>(a * a + b * b + c * c) / 2.0f);
                weightedSum += w * dose(static_cast<std::size_t>(i), static_cast<std::size_t>(j),
                                        static_cast<std::size_t>(k));
                weightSum += w;
            }
    // Dividing by the weights actually used keeps a uniform dose unchanged at the grid's border,
    // where some cells drop out.
    return weightSum > 0.0f ? weightedSum / weightSum : 0.0f;
}

void evaluateSpecificationPoints(const Tavri::CubicArray<float>& dose,
                                 const std::string& beamModelID, const SpecificationPointGrid& grid,
                                 const std::vector<BeamSpecificationPoint>& points,
                                 std::vector<SpecificationPointResult>& results) {
    const std::array<int, 3>& n = grid.dimensions;
    checkReturnedDose(dose, n);
    // Reversing an axis keeps its length, so equal dimensions are enough to keep every mapped
    // density index in range.
    if (grid.densityGrid == nullptr || grid.densityGrid->nx != n[0] ||
        grid.densityGrid->ny != n[1] || grid.densityGrid->nz != n[2])
        throw std::runtime_error("Received invalid DoseGrid");
    if (results.size() < points.size())
        throw std::invalid_argument("evaluateSpecificationPoints: fewer results than points");

    const Tavri::GridSize& size = grid.voxelSize;
    const auto doseAt = [&dose](int i, int j, int k) {
        return dose(static_cast<std::size_t>(i), static_cast<std::size_t>(j),
                    static_cast<std::size_t>(k));
    };
    const Grid3D<float>& density = *grid.densityGrid;
    const auto densityAt = [&](int i, int j, int k) {
        const std::array<int, 3> m = imageIndex(i, j, k, n, grid.patientPosition);
        // Grid3D is indexed slice first, then row, then column, the reverse of the (i, j, k)
        // order.
        return density.slices[m[2]][m[1]][m[0]];
    };

    double weightSum = 0.0;
    for (std::size_t r = 0; r < points.size(); ++r) {
        const BeamSpecificationPoint& point = points[r];
        if (point.beamModelID != beamModelID)
            continue;
        // The weight counts before the range test, so a beam whose point lies outside the grid
        // still takes its part of the total and does not enlarge the other beams' shares.
        weightSum += point.weight;
        const double fi = point.gridPosition[0] / size.xDim();
        const double fj = point.gridPosition[1] / size.yDim();
        const double fk = point.gridPosition[2] / size.zDim();
        // The same truncation rule as in gaussianWeightedDose; written as a negation, the test
        // also rejects NaN before the casts to int.
        if (!(fi > -1.0 && fj > -1.0 && fk > -1.0 && fi < n[0] && fj < n[1] && fk < n[2]))
            continue;
        const int i = static_cast<int>(fi);
        const int j = static_cast<int>(fj);
        const int k = static_cast<int>(fk);
        SpecificationPointResult& result = results[r];
        result.x = point.planPosition[0];
        result.y = point.planPosition[1];
        result.z = point.planPosition[2];
        result.dose =
            gaussianWeightedDose(dose, 3.0f, static_cast<float>(size.xDim()),
                                 static_cast<float>(size.yDim()), static_cast<float>(size.zDim()),
                                 static_cast<float>(point.gridPosition[0]),
                                 static_cast<float>(point.gridPosition[1]),
                                 static_cast<float>(point.gridPosition[2])) *
            point.weight;
        result.density = densityAt(i, j, k);
        // Uses the single voxel's dose, not the weighted mean: 0.04 Gy per mm at 1.999 Gy gives 4
        // / 2 = 2 percent per mm. The added 0.001 keeps the quotient finite at zero dose.
        result.relativeDoseGradient = gradientMagnitude(doseAt, i, j, k, n, size) * 100.0 /
                                      (static_cast<double>(doseAt(i, j, k)) + 0.001);
        result.densityGradient = gradientMagnitude(densityAt, i, j, k, n, size);
    }
    // The sum is complete only after the first pass. With weights 1 and 3, a first beam whose
    // point receives 2 Gy ends with 2 * 1 / 4 = 0.5 Gy. A zero sum skips the division.
    if (weightSum > 0.0)
        for (std::size_t r = 0; r < points.size(); ++r)
            if (points[r].beamModelID == beamModelID)
                results[r].dose /= weightSum;
}
