// The reader's CT numbers against DicomImage's modality transformation of the same files, for
// stored-bit layouts, rescales, photometric interpretations and transfer syntaxes on both sides
// of the reader's own conversion and the library's.
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmimgle/dipixel.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DesktopClientDICOM/ImageSetReader.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/CtSeriesWriter.h"
#include "tests/support/dicom/TagMutation.h"

using namespace dicomfixtures;

namespace {

// The mutations of a case are combined into one and applied to each slice as it is written, so all
// slices of a series share the same layout.
struct DecodingCase {
    const char* name;
    PixelType type;
    std::vector<TagMutation> mutations;
    E_TransferSyntax transferSyntax;
};

// T must be the type the pixels really have, because the untyped pointer is simply cast.
// Conversion to float is exact up to 2^24 in magnitude; larger integers survive only if their
// significant bits fit a float.
template <typename T>
void appendValues(const void* data, unsigned long count, std::vector<float>& values) {
    const T* p = static_cast<const T*>(data);
    for (unsigned long n = 0; n < count; ++n)
        values.push_back(static_cast<float>(p[n]));
}

// Frame 0 of the file as DicomImage hands it back, converted to float.
std::vector<float> libraryValues(const std::string& path) {
    DcmFileFormat file;
    // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
    // function that returns a vector.
    EXPECT_TRUE(file.loadFile(path.c_str()).good()) << path;
    DcmDataset& dataset = *file.getDataset();
    // The image works on the dataset owned by file, so file has to outlive it. The last two
    // arguments restrict it to one frame, starting at frame 0.
    DicomImage image(&dataset, dataset.getCurrentXfer(),
                     CIF_AcrNemaCompatibility | CIF_MayDetachPixelData | CIF_CheckLutBitDepth, 0,
                     1);
    std::vector<float> values;
    // The intermediate data is taken after the modality transformation and before any windowing,
    // which makes it comparable with CT numbers. It belongs to image and is copied out before the
    // function returns.
    const DiPixel* pixels = image.getInterData();
    EXPECT_EQ(image.getStatus(), EIS_Normal) << path;
    // An empty result is caught by the caller's size check, so a failed decode cannot pass as a
    // comparison of nothing.
    if (pixels == nullptr)
        return values;
    const unsigned long count = pixels->getCount();
    // The library chooses the integer type from the range of values, so the type may differ from
    // the stored one and has to be asked for.
    switch (pixels->getRepresentation()) {
        case EPR_Uint8:
            appendValues<Uint8>(pixels->getData(), count, values);
            break;
        case EPR_Sint8:
            appendValues<Sint8>(pixels->getData(), count, values);
            break;
        case EPR_Uint16:
            appendValues<Uint16>(pixels->getData(), count, values);
            break;
        case EPR_Sint16:
            appendValues<Sint16>(pixels->getData(), count, values);
            break;
        case EPR_Uint32:
            appendValues<Uint32>(pixels->getData(), count, values);
            break;
        case EPR_Sint32:
            appendValues<Sint32>(pixels->getData(), count, values);
            break;
    }
    return values;
}

class ImageSetReaderDecodingTest : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(ImageSetReaderDecodingTest, GivesTheLibrarysModalityValues) {
    const DecodingCase& c = GetParam();
    TempDir dir;
    CtSeries series;
    series.pixelType = c.type;
    // A slice has 64 * 67 = 4288 pixels. The formula below uses 67 and 4288 as its strides, so
    // these sizes and that formula must change together.
    series.rows = 64;
    series.columns = 67;
    const bool isSigned = c.type == PixelType::Int8 || c.type == PixelType::Int16;
    const bool eightBits = c.type == PixelType::Uint8 || c.type == PixelType::Int8;
    // Every bit pattern of the words, also those above the stored bits.
    series.stored = [=](int x, int y, int file) -> std::int64_t {
        const std::int64_t range = eightBits ? 256 : 65536;
        // The bracket numbers the pixels through the whole series. The odd multiplier has no
        // factor in common with a power of two, so an 8-bit slice meets all 256 patterns and
        // 16-bit pixels do not repeat within the series. Pixel 2 gives 81006, which is 15470
        // modulo 65536 and 110 modulo 256. The largest product, 12863 * 40503, still fits a 32-bit
        // int.
        const std::int64_t pattern = ((x + 67 * y + 4288 * file) * 40503) % range;
        // Moves the range to start at its negative end: 15470 becomes -17298 for Int16, and 110
        // becomes -18 for Int8.
        return isSigned ? pattern - range / 2 : pattern;
    };
    std::vector<std::string> files;
    for (std::size_t f = 0; f < series.slicePositions.size(); ++f)
        files.push_back(writeMutated(*makeCtSlice(series, f), combine(c.name, c.mutations),
                                     dir.file("ct-" + std::to_string(f) + ".dcm"),
                                     c.transferSyntax));

    std::unique_ptr<ImageSet> imageSet;
    const auto grid = ImageSetReader::getDensityGrid(files, imageSet);
    ASSERT_EQ(grid->nz, 3);
    for (int k = 0; k < 3; ++k) {
        // Slice k is compared with file k, which holds because the series' default positions
        // ascend in file order.
        const std::vector<float> expected = libraryValues(files[k]);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(series.rows * series.columns));
        // The index runs past the first row through the whole slice, so n = 67 is the first voxel
        // of row 1. This relies on the rows of a slice lying one after another in memory. The
        // values must be equal exactly, without a tolerance.
        for (std::size_t n = 0; n < expected.size(); ++n)
            ASSERT_EQ(grid->slices[k][0][n], expected[n]) << "voxel " << n << " slice " << k;
    }
}

const std::vector<TagMutation> NONE;

// The stored bits reach from high - stored + 1 up to high: bits(12, 11) uses bits 0 to 11, while
// bits(12, 13) uses bits 2 to 13 and leaves two unused bits below. The allocated size is not
// touched.
TagMutation bits(int stored, int high) {
    return combine("bits", {setAttribute("BitsStored", std::to_string(stored)),
                            setAttribute("HighBit", std::to_string(high))});
}

// The numbers are passed as text because these attributes are decimal strings. The modality value
// is stored * slope + intercept.
TagMutation rescale(const std::string& slope, const std::string& intercept) {
    return combine("rescale", {setAttribute("RescaleSlope", slope),
                               setAttribute("RescaleIntercept", intercept)});
}

// Some rows leave the range of the stored type: with 7 stored bits, -64 to 63 becomes -187 to 194
// after slope 3 and intercept 5. The large rescale equals 16384 * (stored - 65536), so its values
// reach down to -2^30 yet fit a float exactly. A zero slope makes each voxel -1024. Removing the
// slope alone leaves a lone intercept, whose handling must also match the library's.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ImageSetReaderDecodingTest,
    ::testing::Values(
        DecodingCase{"Int16", PixelType::Int16, {rescale("1", "-1024")}, EXS_LittleEndianExplicit},
        DecodingCase{"Int16Stored12",
                     PixelType::Int16,
                     {bits(12, 11), rescale("1", "-1024")},
                     EXS_LittleEndianExplicit},
        DecodingCase{"Uint16Stored12",
                     PixelType::Uint16,
                     {bits(12, 11), rescale("2", "-1000")},
                     EXS_LittleEndianExplicit},
        DecodingCase{"Uint16NegativeSlope",
                     PixelType::Uint16,
                     {rescale("-1", "0")},
                     EXS_LittleEndianExplicit},
        DecodingCase{"Uint16LargeRescale",
                     PixelType::Uint16,
                     {rescale("16384", "-1073741824")},
                     EXS_LittleEndianExplicit},
        DecodingCase{"Int8Stored7",
                     PixelType::Int8,
                     {bits(7, 6), rescale("3", "5")},
                     EXS_LittleEndianExplicit},
        DecodingCase{"Uint8NoRescale",
                     PixelType::Uint8,
                     {removeAttribute("RescaleSlope"), removeAttribute("RescaleIntercept")},
                     EXS_LittleEndianExplicit},
        DecodingCase{"Uint16InterceptOnly",
                     PixelType::Uint16,
                     {removeAttribute("RescaleSlope")},
                     EXS_LittleEndianExplicit},
        DecodingCase{"Int16FractionalRescale",
                     PixelType::Int16,
                     {rescale("0.5", "-1024.25")},
                     EXS_LittleEndianExplicit},
        DecodingCase{
            "Int16ZeroSlope", PixelType::Int16, {rescale("0", "-1024")}, EXS_LittleEndianExplicit},
        DecodingCase{"Int16Monochrome1",
                     PixelType::Int16,
                     {setAttribute("PhotometricInterpretation", "MONOCHROME1")},
                     EXS_LittleEndianExplicit},
        DecodingCase{
            "Uint16StoredShifted", PixelType::Uint16, {bits(12, 13)}, EXS_LittleEndianExplicit},
        DecodingCase{"Int16Implicit", PixelType::Int16, NONE, EXS_LittleEndianImplicit},
        DecodingCase{"Int16BigEndian", PixelType::Int16, {bits(12, 11)}, EXS_BigEndianExplicit},
        DecodingCase{"Uint8BigEndian", PixelType::Uint8, NONE, EXS_BigEndianExplicit}),
    [](const ::testing::TestParamInfo<DecodingCase>& info) {
        return std::string(info.param.name);
    });

}  // namespace
