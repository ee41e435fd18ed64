#pragma once

#include <dcmtk/dcmdata/dcfilefo.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/dicom/FixturePatient.h"

namespace dicomfixtures {

// Stored pixel type: BitsAllocated 8, 16 or 32 and PixelRepresentation 0 (unsigned) or 1.
enum class PixelType { Uint8, Int8, Uint16, Int16, Uint32, Int32 };

// Transfer syntax of the written files.
// Deflated: the dataset deflated whole (Deflated Explicit VR Little Endian), pixels as they are.
enum class Compression { None, RLE, JPEGLossless, JPEGLSLossless, Deflated };

// A small CT series: one file per entry of slicePositions, all on one grid. Defaults give a
// valid HFS series of 3 slices of 5 columns x 4 rows.
struct CtSeries {
    FixturePatient patient;
    std::string seriesInstanceUID = newUID();
    std::string seriesDate = "20261226";
    std::string seriesTime = "120500";
    std::string manufacturerModelName = "FixtureScanner";
    std::string stationName = "FIXSTATION";
    std::string convolutionKernel = "B30f";
    int rows = 4;
    int columns = 5;
    // z of each file, in the order the files are written (not necessarily ascending).
    std::vector<double> slicePositions = {0.0, 2.5, 5.0};
    double x = -10.0;  // ImagePositionPatient of every slice
    double y = -20.0;
    std::array<double, 6> orientation = {1, 0, 0, 0, 1, 0};
    std::string patientPosition = "HFS";
    double rowSpacing = 0.75;    // PixelSpacing value 1: between rows
    double columnSpacing = 0.5;  // PixelSpacing value 2: between columns
    PixelType pixelType = PixelType::Int16;
    // Rescale slope and intercept; written unless modalityLut is set.
    double slope = 1.0;
    double intercept = 0.0;
    // RescaleType; empty leaves it out.
    std::string rescaleType;
    // Modality LUT instead of slope and intercept when not empty: entry i maps the stored
    // value lutFirstMapped + i (values outside the table take its first or last entry).
    std::vector<std::uint16_t> modalityLut;
    int lutFirstMapped = 0;
    int lutBits = 16;
    Compression compression = Compression::None;
    // Stored value of column x, row y of file number `file` (index into slicePositions).
    // The default is a pattern within the pixel type's range (storedPattern).
    std::function<std::int64_t(int x, int y, int file)> stored;

    // SOP instance UID of file number `file`.
    std::string sopInstanceUID(std::size_t file) const;
};

// The default pattern: distinct, type-filling values (beyond 16 bits for the 32-bit types).
std::int64_t storedPattern(PixelType type, int x, int y, int file);

// The stored value of the series at (x, y, file), by its `stored` function or the pattern.
std::int64_t storedValue(const CtSeries& series, int x, int y, int file);

// The modality value (CT number) of a stored value under the series' rescale or LUT.
double modalityValue(const CtSeries& series, std::int64_t stored);

// File number `file` of the series, uncompressed (compression is applied by writeCtSeries).
std::unique_ptr<DcmFileFormat> makeCtSlice(const CtSeries& series, std::size_t file);

// Writes `file` of the series, compressed as the series says, at `path`.
std::string writeCtSlice(const CtSeries& series, std::size_t file, const std::string& path);

// Writes every file of the series into `directory` as "ct-<n>.dcm" and returns the paths in
// the order of slicePositions.
std::vector<std::string> writeCtSeries(const CtSeries& series, const std::string& directory);

}  // namespace dicomfixtures
