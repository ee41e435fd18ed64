// Writes fixture files as the seed corpus of one DICOM reader's fuzz target:
//   writeDicomSeeds ct|rtss|reg <corpus directory>
#include <iostream>
#include <string>

#include "plancalc/frame/DicomNesting.h"
#include "tests/support/FuzzSeedFiles.h"
#include "tests/support/dicom/CtSeriesWriter.h"
#include "tests/support/dicom/NestedSequences.h"
#include "tests/support/dicom/RegistrationWriter.h"
#include "tests/support/dicom/StructureSetWriter.h"

using namespace dicomfixtures;

namespace {

// A single counter runs through both loops, so the names cannot collide: the six pixel types give
// ct-0 to ct-5 and the three compressions ct-compressed-6 to ct-compressed-8.
void writeCt(const std::string& dir) {
    int n = 0;
    for (PixelType type : {PixelType::Uint8, PixelType::Int8, PixelType::Uint16, PixelType::Int16,
                           PixelType::Uint32, PixelType::Int32}) {
        CtSeries series;
        series.pixelType = type;
        series.slicePositions = {1.5};
        // n is raised only when the file is written, so it still counts the current type here: the
        // unsigned types (0, 2, 4) get "HU", the signed ones (1, 3, 5) "US".
        series.rescaleType = n % 2 == 0 ? "HU" : "US";
        writeCtSlice(series, 0, dir + "/ct-" + std::to_string(n++) + ".dcm");
    }
    CtSeries lut;
    lut.slicePositions = {0.0};
    lut.modalityLut = {0, 10, 20, 30};
    writeCtSlice(lut, 0, dir + "/ct-lut.dcm");
    for (Compression c :
         {Compression::RLE, Compression::JPEGLossless, Compression::JPEGLSLossless}) {
        CtSeries compressed;
        compressed.slicePositions = {0.0};
        compressed.pixelType = PixelType::Uint16;
        compressed.compression = c;
        writeCtSlice(compressed, 0, dir + "/ct-compressed-" + std::to_string(n++) + ".dcm");
    }
}

// One file mixes an ROI of two contours, one of a single contour, a POINT contour and an ROI with
// no contours at all, so mutations start from each of these shapes.
void writeRtss(const std::string& dir) {
    StructureSetSpec spec;
    FixtureRoi body{1,
                    "Body",
                    {squareContour(0, 0, 10, 0), squareContour(0, 0, 3, 0)},
                    {{"REL_ELEC_DENSITY", "0.9"}}};
    FixtureRoi lung{2, "Lung", {squareContour(1, 1, 2, 2.5)}, {{"REL_MASS_DENSITY", "0.3"}}};
    FixtureContour point;
    point.type = "POINT";
    point.points = {{1, 2, 2.5}};
    FixtureRoi marker{3, "Marker", {point}, {}};
    spec.rois = {body, lung, marker, FixtureRoi{4, "Empty", {}, {}}};
    writeStructureSet(spec, dir + "/rtss.dcm");
    writeStructureSet(StructureSetSpec(), dir + "/rtss-empty.dcm");
}

void writeReg(const std::string& dir) {
    RegistrationSpec spec;
    FixtureRegistrationItem second;
    second.matrices = {matrixText(translationMatrix(1, 2, 3)), matrixText(rotationZMatrix(20))};
    // Appended rather than assigned, so any items that a default RegistrationSpec holds stay in
    // front of this one, whose two matrices make the reader deal with more than one per item.
    spec.items.push_back(second);
    writeRegistration(spec, dir + "/reg.dcm");
}

// Files nested up to the bound and beyond it, which must be refused before they are parsed.
bool writeNested(const std::string& dir) {
    return writeSeedFiles(
        dir, nestingSeeds({DicomNesting::MAX_DEPTH / 2, DicomNesting::MAX_DEPTH / 2 + 1, 6000}),
        ".dcm");
}

}  // namespace

// Exits with 1 on a wrong argument count, an unknown kind or a failure to write the nested files.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: writeDicomSeeds ct|rtss|reg <corpus directory>\n";
        return 1;
    }
    const std::string kind = argv[1];
    if (kind == "ct")
        writeCt(argv[2]);
    else if (kind == "rtss")
        writeRtss(argv[2]);
    else if (kind == "reg")
        writeReg(argv[2]);
    else
        return 1;
    // The nested seeds go into the corpus of whichever kind was asked for, after its own files.
    return writeNested(argv[2]) ? 0 : 1;
}
