/*
 * Runs the treatment table removal on synthetic images whose densities come from a function of
 * column and row, and checks the cut row, the remaining voxels and the log records. Each table
 * case builds an image node, captures the log during the call and then compares the result voxel
 * by voxel with the input. A second test repeats the check at 512 rows, supine and as its mirror
 * image.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include "DesktopClientResampler/import.h"
#include "DesktopClientResampler/range_with_regular_spacing.h"
#include "plancalc/patient/removeTreatmentTable.h"
#include "plancalc/patient/tests/support/CouchRecords.h"
#include "tests/support/LogCapture.h"

namespace {

using Node = boost::shared_ptr<resample3d::algorithm<resample3d::image_stack<float>>>;

// An image of 8 columns and `rows` rows of the given spacing, 2 slices; density(x, y).
Node image(int rows, double spacing, const std::function<float(int, int)>& density) {
    // Both slices get the same densities, so a table is present throughout the stack.
    auto grid = boost::make_shared<Grid3D<float>>(8, rows, 2);
    for (int z = 0; z < 2; ++z) {
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < 8; ++x) {
                grid->slices[z][y][x] = density(x, y);
            }
        }
    }
    // The last argument of a range is the number of steps, one less than the number of voxels: 7
    // for 8 columns, rows - 1 for the rows and 1 for the two slices.
    const auto cs = boost::make_shared<resample3d::bounded_coordinate_system>(
        boost::make_shared<resample3d::range_with_regular_spacing>(0, 1, 7),
        boost::make_shared<resample3d::range_with_regular_spacing>(0, spacing, rows - 1),
        boost::make_shared<resample3d::range_with_regular_spacing>(0, 2, 1));
    return boost::make_shared<resample3d::import <resample3d::image_stack<float>>>(
        boost::make_shared<resample3d::image_stack<float>>(grid, cs));
}

// A patient whose rows are never uniform: dense in every other column.
float patient(int x) {
    // Even columns are 1 and odd ones 0, so a patient row alternates across its width, whereas a
    // table row in these cases has one density in all 8 columns.
    return x % 2 == 0 ? 1.0f : 0.0f;
}

struct TableCase {
    const char* name;
    int rows;
    double spacing;
    // Supine images have the table at the high rows, prone ones at the low rows, so this decides
    // from which side rows are removed.
    bool prone;
    std::function<float(int, int)> density;
    // The complete list of expected records in order; an empty list means that the call must log
    // nothing.
    std::vector<std::string> records;
    int firstZeroRow;  // -1: image returned unchanged; rows from here (supine) or up to here
};

class TableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableTest, FindsAndRemovesTheSurface) {
    const TableCase& c = GetParam();
    const Node input = image(c.rows, c.spacing, c.density);
    // Capturing has to begin before the call, as the records are written while the table is being
    // removed.
    LogCapture log;
    const Node result = removeTreatmentTable(input, c.prone);
    EXPECT_EQ(log.records(), c.records);
    if (c.firstZeroRow < 0) {
        // This compares the pointers: without a table the very same node must come back, not an
        // equal copy.
        EXPECT_EQ(result, input);
        return;
    }
    ASSERT_NE(result, input);
    const Grid3D<float>& in = *input->result()->grid();
    const Grid3D<float>& out = *result->result()->grid();
    for (int z = 0; z < 2; ++z) {
        for (int y = 0; y < c.rows; ++y) {
            // The located row itself is cleared in both directions. With row 33 supine, rows 33 to
            // 39 become zero; with row 6 prone, rows 0 to 6 do.
            const bool cut = c.prone ? y <= c.firstZeroRow : y >= c.firstZeroRow;
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(out.slices[z][y][x], cut ? 0.0f : in.slices[z][y][x]) << x << " " << y;
            }
        }
    }
    EXPECT_EQ(in.slices[0][c.rows - 1][0], c.density(0, c.rows - 1));  // input untouched
}

INSTANTIATE_TEST_SUITE_P(
    Images, TableTest,
    ::testing::Values(
        TableCase{"AirOnly", 40, 1.0, false, [](int, int) { return 0.0f; }, {}, -1},
        TableCase{
            "NoTable", 40, 1.0, false, [](int x, int) { return patient(x); }, {couchNotFound}, -1},
        TableCase{"SingleThinLayer",
                  40,
                  1.0,
                  false,
                  [](int x, int y) {
                      // The table is tested first, then the patient down to row 24, which leaves
                      // air in rows 25 to 34. The cut at 33 lies three 1 mm rows above row 36, the
                      // lower of the two dense rows.
                      return y == 35 || y == 36 ? 1.2f : y < 25 ? patient(x) : 0.0f;
                  },
                  {couchOneSurface, couchLocated(33)},
                  33},
        TableCase{"ThickLayerIsNoTable",
                  60,
                  1.0,
                  false,
                  [](int x, int y) {
                      // These 21 uniform rows are too thick to pass for a table surface, so the
                      // image must come back unchanged.
                      return y >= 35 && y <= 55 ? 1.0f : y < 25 ? patient(x) : 0.0f;
                  },
                  {couchNotFound},
                  -1},
        TableCase{"TwoSurfacesTheInnerIsCut",
                  40,
                  1.0,
                  false,
                  [](int x, int y) {
                      // Rows 36 and 31 are two separate surfaces. The cut is counted from the
                      // inner one, 31 - 3 = 28, and the record about a single surface does not
                      // appear.
                      return y == 36 ? 1.0f : y == 31 ? 0.8f : y < 25 ? patient(x) : 0.0f;
                  },
                  {couchLocated(28)},
                  28},
        TableCase{"CoarseRowsCutOneRowBeyond",
                  40,
                  2.5,
                  false,
                  [](int x, int y) {
                      // The margin depends on the spacing: at 2.5 mm the cut lies only one row
                      // above row 36, at 35, where 1 mm rows gave three.
                      return y == 35 || y == 36 ? 1.2f : y < 20 ? patient(x) : 0.0f;
                  },
                  {couchOneSurface, couchLocated(35)},
                  35},
        TableCase{"ProneTableAtTheTop",
                  40,
                  1.0,
                  true,
                  [](int x, int y) { return y == 3 || y == 4 ? 1.2f
                                            : y > 15         ? patient(x)
                                                             : 0.0f; },
                  {couchOneSurface, couchLocated(6)},
                  6}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return std::string(info.param.name); });

// Surface row 400 of 512 with 1 mm rows: rows 397 to 511 go; prone, the mirror image.
TEST(RemoveTreatmentTable, LargeImageSupineAndProne) {
    // Rows 300 to 399 are air between the patient and the one-row surface.
    const auto supine = [](int x, int y) { return y == 400 ? 1.2f : y < 300 ? patient(x) : 0.0f; };
    LogCapture log;
    const Node cut = removeTreatmentTable(image(512, 1.0, supine), false);
    EXPECT_EQ(log.records().back(), couchLocated(397));
    EXPECT_EQ(cut->result()->grid()->slices[0][397][0], 0.0f);
    EXPECT_EQ(cut->result()->grid()->slices[0][396][0], supine(0, 396));
    log.clear();
    // Row y takes the density of row 511 - y, so the surface moves from 400 to 111 and the
    // expected cut from 397 to 511 - 397 = 114.
    const auto prone = [&](int x, int y) { return supine(x, 511 - y); };
    const Node cutProne = removeTreatmentTable(image(512, 1.0, prone), true);
    EXPECT_EQ(log.records().back(), couchLocated(114));
    EXPECT_EQ(cutProne->result()->grid()->slices[0][114][0], 0.0f);
    EXPECT_EQ(cutProne->result()->grid()->slices[0][115][0], prone(0, 115));
}

}  // namespace
