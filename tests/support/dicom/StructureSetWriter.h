#pragma once

#include <dcmtk/dcmdata/dcfilefo.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/dicom/FixturePatient.h"

namespace dicomfixtures {

struct FixtureContour {
    std::string type = "CLOSED_PLANAR";
    // x, y, z of each vertex (mm), not closed: the first vertex is not repeated.
    std::vector<std::array<double, 3>> points;
};

// One region of interest with its contours (written into the ROIContourSequence item) and
// ROI physical properties (property, value text) written into its observation.
struct FixtureRoi {
    int number = 1;
    std::string name = "BODY";
    std::vector<FixtureContour> contours;
    std::vector<std::pair<std::string, std::string>> physicalProperties;
};

// An RT Structure Set; the defaults give a valid file without ROIs that refers to two images.
struct StructureSetSpec {
    FixturePatient patient;
    std::string sopInstanceUID = newUID();
    std::string referencedSeriesUID = newUID();
    std::vector<std::string> referencedImageUIDs = {newUID(), newUID()};
    std::vector<FixtureRoi> rois;
};

// An axis-aligned square of side 2 * half around (cx, cy) in plane z, counter-clockwise.
FixtureContour squareContour(double cx, double cy, double half, double z);

std::unique_ptr<DcmFileFormat> makeStructureSet(const StructureSetSpec& spec);
std::string writeStructureSet(const StructureSetSpec& spec, const std::string& path);

}  // namespace dicomfixtures
