#pragma once

#include <string>

#include "tests/support/dicom/CtSeriesWriter.h"
#include "tests/support/dicom/StructureSetWriter.h"

namespace dicomfixtures {

// A water cylinder (radius 70 mm along z around x = y = 0) with a bone insert that has a water
// hole and a lung insert, optionally on a thin couch, in air; the same body in patient
// coordinates for every patient position. Written as CT numbers (stored value = HU).
struct Phantom {
    static constexpr int PIXELS = 96;          // columns and rows
    static constexpr double SPACING = 2.0;     // mm, both pixel directions
    static constexpr double EDGE = 95.0;       // pixel centres run from -95 to 95 mm
    static constexpr int SLICES = 16;          // by default, at 0, 2.5, ..., 37.5 mm
    static constexpr double SLICE_STEP = 2.5;  // mm
    static constexpr double CYLINDER_RADIUS = 70.0;
    // Bone: the ring from HOLE_RADIUS to INSERT_RADIUS around (BONE_X, INSERT_Y); lung: the
    // disk of INSERT_RADIUS around (LUNG_X, INSERT_Y).
    static constexpr double BONE_X = 35.0, INSERT_Y = -25.0, INSERT_RADIUS = 16.0;
    static constexpr double HOLE_RADIUS = 6.0;
    static constexpr double LUNG_X = -35.0;
    // The couch: two full-width rows at |y| = 81 and 83 mm, behind the patient (posterior,
    // +y) or in front of it (anterior, -y).
    static constexpr double COUCH_NEAR = 81.0, COUCH_FAR = 83.0;

    static constexpr int AIR = -1000, WATER = 0, BONE = 1000, LUNG = -996, COUCH = 600;

    enum class Couch { None, Posterior, Anterior };

    // CT number at patient position (x, y).
    static int hu(double x, double y, Couch couch);
};

// The phantom as a CT series in the image orientation that goes with the patient position
// ("HFS" rows along +x and columns along +y, "HFP" both reversed, "FFS" rows reversed, "FFP"
// columns reversed).
CtSeries phantomSeries(const FixturePatient& patient, const std::string& patientPosition,
                       Phantom::Couch couch, int slices = Phantom::SLICES);

// A closed planar polygon of `vertices` points on the circle (cx, cy, r) in plane z.
FixtureContour circleContour(double cx, double cy, double r, double z, int vertices = 72);

// An axis-aligned rectangle in plane z, counter-clockwise.
FixtureContour rectangleContour(double x0, double y0, double x1, double y1, double z);

}  // namespace dicomfixtures
