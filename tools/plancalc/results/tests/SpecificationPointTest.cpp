// Dose, gradients and density at the beams' dose specification points.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <stdexcept>

#include "plancalc/results/evaluateSpecificationPoints.h"

namespace {

const int NX = 6, NY = 5, NZ = 4;
const Tavri::GridSize VOXEL(2.0, 2.0, 2.5);

Tavri::CubicArray<float> uniform(float value) {
    return Tavri::CubicArray<float>(NX, NY, NZ, value);
}

// Ramp: value 1 + i + 10 j + 100 k, so the indices of every voxel show. Quadratic:
// 1 + i² + 10 j² + 100 k², whose differences change from voxel to voxel.
enum class Field { Ramp, Quadratic };
using Gradient = std::array<double, 3>;

double fieldValue(Field field, int i, int j, int k) {
    return field == Field::Ramp ? 1 + i + 10 * j + 100 * k : 1 + i * i + 10 * j * j + 100 * k * k;
}

template <class Set>
void fill(Field field, Set set) {
    for (int k = 0; k < NZ; ++k)
        for (int j = 0; j < NY; ++j)
            for (int i = 0; i < NX; ++i)
                set(i, j, k, static_cast<float>(fieldValue(field, i, j, k)));
}

Tavri::CubicArray<float> doseOf(Field field) {
    Tavri::CubicArray<float> dose(NX, NY, NZ, 0.0f);
    fill(field, [&dose](int i, int j, int k, float v) { dose(i, j, k) = v; });
    return dose;
}

Tavri::CubicArray<float> rampDose() {
    return doseOf(Field::Ramp);
}

// The density is the field in thousandths.
struct Fixture {
    Grid3D<float> density{NX, NY, NZ};
    SpecificationPointGrid grid{VOXEL, {NX, NY, NZ}, &density, 0};
    explicit Fixture(Field field = Field::Ramp) {
        fill(field,
             [this](int i, int j, int k, float v) { density.slices[k][j][i] = v / 1000.0f; });
    }
};

// The centre of voxel (i, j, k) in the calculation-grid frame.
BeamSpecificationPoint at(const std::string& model, double i, double j, double k, double weight) {
    return {model,
            {(i + 0.5) * VOXEL.xDim(), (j + 0.5) * VOXEL.yDim(), (k + 0.5) * VOXEL.zDim()},
            {10 * i, 20 * j, 30 * k},
            2.0,
            weight};
}

}  // namespace

TEST(SpecificationPoints, ShareAUniformDoseByWeight) {
    Fixture f;
    const std::vector<BeamSpecificationPoint> points = {
        at("A", 2, 2, 1, 1.0), at("A", 3, 2, 2, 3.0), at("B", 1, 1, 1, 5.0),
        // Outside the grid: stays zero but its weight still counts.
        at("A", 40, 1, 1, 4.0)};
    std::vector<SpecificationPointResult> results(points.size());
    evaluateSpecificationPoints(uniform(8.0f), "A", f.grid, points, results);
    EXPECT_NEAR(results[0].dose, 8.0 * 1.0 / 8.0, 1e-6);
    EXPECT_NEAR(results[1].dose, 8.0 * 3.0 / 8.0, 1e-6);
    EXPECT_EQ(results[0].relativeDoseGradient, 0.0);
    EXPECT_EQ(results[0].x, 20.0);
    EXPECT_EQ(results[0].y, 40.0);
    EXPECT_EQ(results[0].z, 30.0);
    // Another model's beam is not touched.
    EXPECT_EQ(results[2].dose, 0.0);
    EXPECT_EQ(results[2].x, 0.0);
    EXPECT_EQ(results[3].dose, 0.0);
    EXPECT_EQ(results[3].x, 0.0);

    // The other model's grid writes its own beam only.
    evaluateSpecificationPoints(uniform(6.0f), "B", f.grid, points, results);
    EXPECT_NEAR(results[2].dose, 6.0, 1e-5);
    EXPECT_EQ(results[2].x, 10.0);
    EXPECT_NEAR(results[0].dose, 1.0, 1e-6);
    EXPECT_NEAR(results[1].dose, 3.0, 1e-6);
    EXPECT_EQ(results[3].dose, 0.0);
}

TEST(SpecificationPoints, LeaveDosesUnscaledWithoutWeights) {
    Fixture f;
    const std::vector<BeamSpecificationPoint> points = {at("A", 2, 2, 1, 0.0)};
    std::vector<SpecificationPointResult> results(1);
    evaluateSpecificationPoints(uniform(8.0f), "A", f.grid, points, results);
    EXPECT_EQ(results[0].dose, 0.0);
    EXPECT_NEAR(results[0].density, f.density.slices[1][2][2], 1e-7);
}

TEST(SpecificationPoints, TakeDifferenceGradientsCentralInsideAndOneSidedAtBorders) {
    // On the ramp every central and one-sided difference is the same slope: 1 per 2 mm in x,
    // 10 per 2 mm in y, 100 per 2.5 mm in z. On the quadratic field 1 + i² + 10 j² + 100 k²
    // the central difference over two voxels differs from either one-sided one.
    const Gradient slope = {0.5, 5.0, 40.0};
    const struct {
        const char* name;
        Field field;
        double gx, gy, gz;  // mm in the calculation-grid frame
        int i, j, k;
        Gradient gradient;  // per unit of the field
    } cases[] = {
        {"lower corner", Field::Ramp, 0.0, 0.0, 0.0, 0, 0, 0, slope},
        {"just below the corner", Field::Ramp, -1.5, -1.0, -2.0, 0, 0, 0, slope},
        {"inside", Field::Ramp, 5.0, 5.0, 5.0, 2, 2, 2, slope},
        {"top slice", Field::Ramp, 11.0, 9.0, 9.9, 5, 4, 3, slope},
        {"slice below the top", Field::Ramp, 11.0, 9.0, 7.4, 5, 4, 2, slope},
        // (9 - 1) / 4, 10 (9 - 1) / 4, 100 (9 - 1) / 5.
        {"quadratic inside", Field::Quadratic, 5.0, 5.0, 5.0, 2, 2, 2, {2.0, 20.0, 160.0}},
        // Forward over one voxel: 1 / 2, 10 / 2, 100 / 2.5.
        {"quadratic lower corner", Field::Quadratic, 0.0, 0.0, 0.0, 0, 0, 0, {0.5, 5.0, 40.0}},
        // Backward over one voxel in all three: (25 - 16) / 2, 10 (16 - 9) / 2,
        // 100 (9 - 4) / 2.5.
        {"quadratic top slice", Field::Quadratic, 11.0, 9.0, 9.9, 5, 4, 3, {4.5, 35.0, 200.0}},
        // Backward in x and y, central in z: 100 (9 - 1) / 5.
        {"quadratic slice below the top",
         Field::Quadratic,
         11.0,
         9.0,
         7.4,
         5,
         4,
         2,
         {4.5, 35.0, 160.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.field);
        const std::vector<BeamSpecificationPoint> points = {
            {"A", {c.gx, c.gy, c.gz}, {1, 2, 3}, 0.0, 1.0}};
        std::vector<SpecificationPointResult> results(1);
        evaluateSpecificationPoints(doseOf(c.field), "A", f.grid, points, results);
        const double value = fieldValue(c.field, c.i, c.j, c.k);
        const double magnitude =
            std::sqrt(c.gradient[0] * c.gradient[0] + c.gradient[1] * c.gradient[1] +
                      c.gradient[2] * c.gradient[2]);
        EXPECT_NEAR(results[0].relativeDoseGradient, magnitude * 100.0 / (value + 0.001), 1e-9);
        EXPECT_NEAR(results[0].densityGradient, magnitude / 1000.0, 1e-6);
        EXPECT_NEAR(results[0].density, value / 1000.0, 1e-6);
        EXPECT_EQ(results[0].x, 1.0);
    }
}

// The dose of a grid of 1 mm voxels that steps from 0 to 1 at x = 6 mm, at a point in cell
// (4, 4, 4): of the 27 samples 3 mm apart the nine at x + 3 mm lie in cell 7, behind the step,
// the others in cells 1 and 4. So the Gaussian-weighted mean is the weight of one face layer,
// e^-0.5 (1 + 2 e^-0.5)², over that of all 27, (1 + 2 e^-0.5)³.
TEST(SpecificationPoints, SampleTheDoseThreeMillimetresAroundThePoint) {
    const int n = 9;
    Tavri::CubicArray<float> dose(n, n, n, 0.0f);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 6; i < n; ++i)
                dose(i, j, k) = 1.0f;
    Grid3D<float> density(n, n, n);
    const SpecificationPointGrid grid{Tavri::GridSize(1.0, 1.0, 1.0), {n, n, n}, &density, 0};
    const std::vector<BeamSpecificationPoint> points = {
        {"A", {4.5, 4.5, 4.5}, {1, 2, 3}, 0.0, 2.0}, {"A", {4.5, 4.5, 4.5}, {1, 2, 3}, 0.0, 6.0}};
    std::vector<SpecificationPointResult> results(points.size());
    evaluateSpecificationPoints(dose, "A", grid, points, results);
    const double face = std::exp(-0.5);
    const double mean = face / (1.0 + 2.0 * face);
    EXPECT_NEAR(results[0].dose, mean * 2.0 / 8.0, 1e-6);
    EXPECT_NEAR(results[1].dose, mean * 6.0 / 8.0, 1e-6);
}

TEST(SpecificationPoints, AveragesTheCellsAroundThePointByGaussianWeights) {
    // Dose = x index only, 1 mm voxels; a point in cell (0, 10, 10): the samples 3 mm away
    // fall in cells 3 and -3, of which -3 is outside.
    Tavri::CubicArray<float> dose(20, 20, 20, 0.0f);
    for (std::size_t k = 0; k < 20; ++k)
        for (std::size_t j = 0; j < 20; ++j)
            for (std::size_t i = 0; i < 20; ++i)
                dose(i, j, k) = static_cast<float>(i);
    const double face = std::exp(-0.5);
    EXPECT_NEAR(gaussianWeightedDose(dose, 3, 1, 1, 1, 0.5f, 10.5f, 10.5f),
                3.0 * face / (1.0 + face), 1e-5);
    // Inside, a linear dose averages back to the centre cell's value.
    EXPECT_NEAR(gaussianWeightedDose(dose, 3, 1, 1, 1, 9.5f, 10.5f, 10.5f), 9.0, 1e-5);
    // Nothing inside, also far beyond any index.
    EXPECT_EQ(gaussianWeightedDose(dose, 3, 1, 1, 1, 100.0f, 10.5f, 10.5f), 0.0f);
    EXPECT_EQ(gaussianWeightedDose(dose, 3, 1, 1, 1, 1e30f, 10.5f, -1e30f), 0.0f);
    // 4 mm voxels in x: the sample 3 mm below x = 2.5 lies at -0.125 voxels, truncated into
    // cell 0, where the centre sample already is; it counts again, the one above in cell 1.
    EXPECT_NEAR(gaussianWeightedDose(dose, 3, 4, 1, 1, 2.5f, 10.5f, 10.5f),
                face / (1.0 + 2.0 * face), 1e-5);
}

TEST(SpecificationPoints, ReadTheDensityOfTheVoxelTheDoseIndexStandsFor) {
    // Dose in the server's axis order, density in image order: each patient position
    // reverses its own axes.
    const struct {
        int position;
        int i, j, k;  // image-order voxel of dose voxel (1, 1, 1)
    } cases[] = {
        {0, 1, 1, 1}, {1, NX - 2, NY - 2, 1}, {2, NX - 2, 1, NZ - 2}, {3, 1, NY - 2, NZ - 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        Fixture f;
        f.grid.patientPosition = c.position;
        const std::vector<BeamSpecificationPoint> points = {at("A", 1, 1, 1, 1.0)};
        std::vector<SpecificationPointResult> results(1);
        evaluateSpecificationPoints(rampDose(), "A", f.grid, points, results);
        EXPECT_NEAR(results[0].density, f.density.slices[c.k][c.j][c.i], 1e-7);
    }
}

TEST(SpecificationPoints, RefuseAGridOfOtherDimensionsBeforeReadingIt) {
    const struct {
        int w, h, d;
    } cases[] = {{NX + 1, NY, NZ}, {NX, NY - 1, NZ}, {NX, NY, 1}, {0, 0, 0}};
    for (const auto& c : cases) {
        Fixture f;
        const std::vector<BeamSpecificationPoint> points = {at("A", 5, 4, 3, 1.0)};
        std::vector<SpecificationPointResult> results(1);
        try {
            evaluateSpecificationPoints(Tavri::CubicArray<float>(c.w, c.h, c.d, 1.0f), "A", f.grid,
                                        points, results);
            ADD_FAILURE() << "accepted " << c.w << "x" << c.h << "x" << c.d;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Received invalid DoseGrid");
        }
        EXPECT_EQ(results[0].dose, 0.0);
    }
}
