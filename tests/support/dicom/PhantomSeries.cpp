/*
 * Computes the phantom's CT number from a position in patient coordinates and makes CT series and
 * contours that share those coordinates. A series holds no pixel array: it carries a function that
 * turns column and row into millimetres and asks the phantom for the value there, so changing the
 * orientation moves the pixels but not the body.
 */
#include "tests/support/dicom/PhantomSeries.h"

#include <cmath>

namespace dicomfixtures {

int Phantom::hu(double x, double y, Couch couch) {
    const double ay = couch == Couch::Anterior ? -y : y;
    // Half a millimetre either side catches exactly one pixel row for each couch plane, since rows
    // lie 2 mm apart on odd millimetres: unreversed, y = 81 is row 88 and y = 83 row 89.
    if (couch != Couch::None &&
        (std::fabs(ay - COUCH_NEAR) < 0.5 || std::fabs(ay - COUCH_FAR) < 0.5)) {
        return COUCH;
    }
    if (std::hypot(x, y) > CYLINDER_RADIUS) {
        return AIR;
    }
    const double bone = std::hypot(x - BONE_X, y - INSERT_Y);
    // Points within the hole fail this test, fall through the lung test as well and end as water.
    if (bone <= INSERT_RADIUS && bone > HOLE_RADIUS) {
        return BONE;
    }
    if (std::hypot(x - LUNG_X, y - INSERT_Y) <= INSERT_RADIUS) {
        return LUNG;
    }
    return WATER;
}

CtSeries phantomSeries(const FixturePatient& patient, const std::string& patientPosition,
                       Phantom::Couch couch, int slices) {
    CtSeries series;
    series.patient = patient;
    series.patientPosition = patientPosition;
    series.rows = Phantom::PIXELS;
    series.columns = Phantom::PIXELS;
    series.rowSpacing = Phantom::SPACING;
    series.columnSpacing = Phantom::SPACING;
    series.slicePositions.clear();
    for (int k = 0; k < slices; ++k) {
        series.slicePositions.push_back(k * Phantom::SLICE_STEP);
    }
    // A position other than these three keeps both axes unreversed, as HFS does.
    const bool reverseRows = patientPosition == "HFP" || patientPosition == "FFS";
    const bool reverseColumns = patientPosition == "HFP" || patientPosition == "FFP";
    series.orientation = {reverseRows ? -1.0 : 1.0, 0, 0, 0, reverseColumns ? -1.0 : 1.0, 0};
    series.x = reverseRows ? Phantom::EDGE : -Phantom::EDGE;
    series.y = reverseColumns ? Phantom::EDGE : -Phantom::EDGE;
    series.pixelType = PixelType::Int16;
    // Captures by value because the function outlives this call. Its coordinates must agree with
    // the orientation and origin set above: with rows reversed, column 10 is at x = 95 - 20 = 75
    // mm. The slice index is ignored, so all slices are alike.
    series.stored = [=](int column, int row, int) -> std::int64_t {
        const double step = Phantom::SPACING;
        const double x =
            reverseRows ? Phantom::EDGE - step * column : -Phantom::EDGE + step * column;
        const double y = reverseColumns ? Phantom::EDGE - step * row : -Phantom::EDGE + step * row;
        return Phantom::hu(x, y, couch);
    };
    return series;
}

FixtureContour circleContour(double cx, double cy, double r, double z, int vertices) {
    FixtureContour contour;
    // The first point is not repeated at the end; 72 vertices stand 5 degrees apart.
    for (int i = 0; i < vertices; ++i) {
        const double a = 2.0 * M_PI * i / vertices;
        contour.points.push_back({cx + r * std::cos(a), cy + r * std::sin(a), z});
    }
    return contour;
}

FixtureContour rectangleContour(double x0, double y0, double x1, double y1, double z) {
    FixtureContour contour;
    contour.points = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
    return contour;
}

}  // namespace dicomfixtures
