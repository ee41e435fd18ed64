/*
 * Builds CT test slices in memory and saves them as DICOM files. makeCtSlice fills an uncompressed
 * dataset from a CtSeries, writeCtSlice brings it into the requested transfer syntax and saves it,
 * and writeCtSeries repeats that for the slice positions. Pixels come from storedValue, and
 * modalityValue applies the same rescale or table that makeCtSlice writes, so a test can work out
 * the expected CT numbers without reading a file. The encoder registration is shared by the whole
 * process.
 */
#include "tests/support/dicom/CtSeriesWriter.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcrlerp.h>
#include <dcmtk/dcmdata/dcvrus.h>
#include <dcmtk/dcmjpeg/djencode.h>
#include <dcmtk/dcmjpeg/djrplol.h>
#include <dcmtk/dcmjpls/djencode.h>
#include <dcmtk/dcmjpls/djrparam.h>

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace dicomfixtures {

namespace {

const char* const CT_IMAGE_STORAGE = "1.2.840.10008.5.1.4.1.1.2";

// The default branch stands for Uint32 and Int32. The result sets the bit attributes and also
// picks the pixel packing in makeCtSlice, so a new pixel type needs a case here.
unsigned bitsOf(PixelType type) {
    switch (type) {
        case PixelType::Uint8:
        case PixelType::Int8:
            return 8;
        case PixelType::Uint16:
        case PixelType::Int16:
            return 16;
        default:
            return 32;
    }
}

bool isSigned(PixelType type) {
    return type == PixelType::Int8 || type == PixelType::Int16 || type == PixelType::Int32;
}

// Ten significant digits keep the text within the 16 characters of a DICOM decimal string, even
// with a sign and a two-digit exponent: -1.234567891e-05 has exactly 16.
std::string decimal(double value) {
    std::ostringstream out;
    out << std::setprecision(10) << value;
    return out.str();
}

// Backslash is the DICOM separator between values of one element, so {0.75, 0.5} becomes
// "0.75\0.5". A count of 0 gives an empty string.
std::string decimals(const double* values, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += (i > 0 ? "\\" : "") + decimal(values[i]);
    return text;
}

// DCMTK keeps its codecs in a process-wide registry. The once_flag lets writeCtSlice call this for
// each compressed slice, from several threads too, while the registration runs once.
void registerEncoders() {
    static std::once_flag once;
    std::call_once(once, [] {
        DcmRLEEncoderRegistration::registerCodecs();
        DJEncoderRegistration::registerCodecs();
        DJLSEncoderRegistration::registerCodecs();
    });
}

}  // namespace

// Derived from the series UID and the index, so repeated calls agree. File 0 ends in ".1", the
// same number that makeCtSlice writes as InstanceNumber.
std::string CtSeries::sopInstanceUID(std::size_t file) const {
    return seriesInstanceUID + "." + std::to_string(file + 1);
}

// Example: x = 1, y = 2, file = 1 gives step 7 + 26 + 31 = 64, hence 64 for Uint8, -61 for Int8,
// 6208 - 32500 = -26292 for Int16 and 70000 + 64064 = 134064 for Uint32. On the default grid of 5
// x 4 x 3 the step reaches 129, below the modulus 250, so the 8-bit types do not wrap there.
std::int64_t storedPattern(PixelType type, int x, int y, int file) {
    const std::int64_t step = 7 * x + 13 * y + 31 * file;
    switch (type) {
        case PixelType::Uint8:
            return step % 250;
        case PixelType::Int8:
            return step % 250 - 125;
        case PixelType::Uint16:
            return (step * 97) % 65000;
        case PixelType::Int16:
            return (step * 97) % 65000 - 32500;
        case PixelType::Uint32:
            // The offset puts even step 0 beyond the 16-bit range, so a reader that drops the high
            // half gets a different value.
            return 70000 + step * 1001;
        default:
            return (step * 1001) % 400000 - 200000;
    }
}

// A value from the `stored` function is passed on unclamped. makeCtSlice casts it to the pixel
// width, so the function has to stay within the range of pixelType for file and expectation to
// agree.
std::int64_t storedValue(const CtSeries& series, int x, int y, int file) {
    return series.stored ? series.stored(x, y, file) : storedPattern(series.pixelType, x, y, file);
}

double modalityValue(const CtSeries& series, std::int64_t stored) {
    // Must come before the table lookup: with no entries `last` would be -1 and the clamp bounds
    // would be reversed.
    if (series.modalityLut.empty())
        return static_cast<double>(stored) * series.slope + series.intercept;
    const std::int64_t last = static_cast<std::int64_t>(series.modalityLut.size()) - 1;
    // With 3 entries and lutFirstMapped -1, stored 5 gives index 6, clamped to 2, and stored -4
    // gives -3, clamped to 0.
    const std::int64_t index = std::clamp<std::int64_t>(stored - series.lutFirstMapped, 0, last);
    return series.modalityLut[static_cast<std::size_t>(index)];
}

std::unique_ptr<DcmFileFormat> makeCtSlice(const CtSeries& series, std::size_t file) {
    auto fileFormat = std::make_unique<DcmFileFormat>();
    DcmDataset& d = *fileFormat->getDataset();
    putSop(d, CT_IMAGE_STORAGE, series.sopInstanceUID(file), "CT");
    putPatient(d, series.patient);
    d.putAndInsertString(DCM_SeriesInstanceUID, series.seriesInstanceUID.c_str());
    d.putAndInsertString(DCM_SeriesDate, series.seriesDate.c_str());
    d.putAndInsertString(DCM_SeriesTime, series.seriesTime.c_str());
    d.putAndInsertString(DCM_SeriesNumber, "1");
    d.putAndInsertString(DCM_ManufacturerModelName, series.manufacturerModelName.c_str());
    d.putAndInsertString(DCM_StationName, series.stationName.c_str());
    d.putAndInsertString(DCM_ConvolutionKernel, series.convolutionKernel.c_str());
    d.putAndInsertString(DCM_InstanceNumber, std::to_string(file + 1).c_str());
    d.putAndInsertString(DCM_PatientPosition, series.patientPosition.c_str());
    // at() throws std::out_of_range when `file` has no slice position.
    const double position[3] = {series.x, series.y, series.slicePositions.at(file)};
    d.putAndInsertString(DCM_ImagePositionPatient, decimals(position, 3).c_str());
    d.putAndInsertString(DCM_ImageOrientationPatient,
                         decimals(series.orientation.data(), 6).c_str());
    d.putAndInsertString(DCM_SliceLocation, decimal(position[2]).c_str());
    const double spacing[2] = {series.rowSpacing, series.columnSpacing};
    d.putAndInsertString(DCM_PixelSpacing, decimals(spacing, 2).c_str());
    d.putAndInsertString(DCM_SliceThickness, "2.5");

    // Stored bits equal allocated bits, so the high bit is the top one: 15 for 16-bit pixels.
    const unsigned bits = bitsOf(series.pixelType);
    d.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    d.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    d.putAndInsertUint16(DCM_Rows, static_cast<Uint16>(series.rows));
    d.putAndInsertUint16(DCM_Columns, static_cast<Uint16>(series.columns));
    d.putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(bits));
    d.putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(bits));
    d.putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bits - 1));
    d.putAndInsertUint16(DCM_PixelRepresentation, isSigned(series.pixelType) ? 1 : 0);
    // The same test as in modalityValue; the two must choose alike or expected values no longer
    // match the file.
    if (series.modalityLut.empty()) {
        d.putAndInsertString(DCM_RescaleSlope, decimal(series.slope).c_str());
        d.putAndInsertString(DCM_RescaleIntercept, decimal(series.intercept).c_str());
    } else {
        DcmItem* lut = nullptr;
        d.findOrCreateSequenceItem(DCM_ModalityLUTSequence, lut, 0);
        const Uint16 entries = static_cast<Uint16>(series.modalityLut.size());
        // The descriptor's first-mapped value is signed for signed pixels.
        auto* descriptor = new DcmUnsignedShort(DcmTag(DCM_LUTDescriptor, EVR_US));
        // A negative first value is carried as its 16-bit pattern: -1024 is written as 64512.
        const Uint16 values[3] = {entries, static_cast<Uint16>(series.lutFirstMapped),
                                  static_cast<Uint16>(series.lutBits)};
        descriptor->putUint16Array(values, 3);
        // The item takes ownership of the descriptor, so it is not deleted here.
        lut->insert(descriptor, true);
        lut->putAndInsertString(DCM_ModalityLUTType, "HU");
        lut->putAndInsertUint16Array(DCM_LUTData, series.modalityLut.data(), entries);
    }
    if (!series.rescaleType.empty())
        d.putAndInsertString(DCM_RescaleType, series.rescaleType.c_str());

    const std::size_t count = static_cast<std::size_t>(series.rows) * series.columns;
    const int f = static_cast<int>(file);
    if (bits == 8) {
        // Pixel data must have an even byte length: 5 x 5 pixels take 26 bytes, the last one zero.
        std::vector<Uint8> pixels(count + count % 2, 0);
        for (int y = 0; y < series.rows; ++y)
            for (int x = 0; x < series.columns; ++x)
                pixels[static_cast<std::size_t>(y) * series.columns + x] =
                    static_cast<Uint8>(storedValue(series, x, y, f));
        d.putAndInsertUint8Array(DCM_PixelData, pixels.data(), pixels.size());
    } else if (bits == 16) {
        std::vector<Uint16> pixels(count);
        for (int y = 0; y < series.rows; ++y)
            for (int x = 0; x < series.columns; ++x)
                pixels[static_cast<std::size_t>(y) * series.columns + x] =
                    static_cast<Uint16>(storedValue(series, x, y, f));
        d.putAndInsertUint16Array(DCM_PixelData, pixels.data(), pixels.size());
    } else {
        // Each 32-bit pixel becomes two 16-bit words, low half first: 70000 (0x00011170) is stored
        // as 0x1170, 0x0001.
        std::vector<Uint16> words(count * 2);
        for (int y = 0; y < series.rows; ++y)
            for (int x = 0; x < series.columns; ++x) {
                const auto v = static_cast<std::uint32_t>(storedValue(series, x, y, f));
                const std::size_t n = static_cast<std::size_t>(y) * series.columns + x;
                words[2 * n] = static_cast<Uint16>(v & 0xffffu);  // little-endian halves
                words[2 * n + 1] = static_cast<Uint16>(v >> 16);
            }
        d.putAndInsertUint16Array(DCM_PixelData, words.data(), words.size());
    }
    return fileFormat;
}

std::string writeCtSlice(const CtSeries& series, std::size_t file, const std::string& path) {
    std::unique_ptr<DcmFileFormat> slice = makeCtSlice(series, file);
    DcmDataset& dataset = *slice->getDataset();
    E_TransferSyntax syntax = EXS_LittleEndianExplicit;
    // Deflating concerns the written byte stream, not the pixel encoding, so no other pixel
    // representation has to be chosen.
    if (series.compression == Compression::Deflated) {
        syntax = EXS_DeflatedLittleEndianExplicit;
    } else if (series.compression != Compression::None) {
        registerEncoders();
        // The encoders announce what they leave out on the error stream; not the test's news.
        std::ostringstream notes;
        // Puts the buffer of std::cerr back on leaving the block, also when the throw below is
        // taken. It is declared after `notes` and so destroyed first; otherwise std::cerr would
        // briefly point at a dead buffer. The redirection affects the whole process while it
        // lasts.
        struct Restore {
            std::streambuf* saved;
            ~Restore() { std::cerr.rdbuf(saved); }
        } restore{std::cerr.rdbuf(notes.rdbuf())};
        OFCondition status;
        if (series.compression == Compression::RLE) {
            syntax = EXS_RLELossless;
            const DcmRLERepresentationParameter parameters;
            status = dataset.chooseRepresentation(syntax, &parameters);
        } else if (series.compression == Compression::JPEGLossless) {
            syntax = EXS_JPEGProcess14SV1;
            const DJ_RPLossless parameters;
            status = dataset.chooseRepresentation(syntax, &parameters);
        } else {
            syntax = EXS_JPEGLSLossless;
            const DJLSRepresentationParameter parameters;
            status = dataset.chooseRepresentation(syntax, &parameters);
        }
        // The second test makes sure that the dataset really can be written in `syntax` before
        // saveFile is asked to do it.
        if (status.bad() || !dataset.canWriteXfer(syntax))
            throw std::runtime_error("cannot compress " + path + ": " + status.text());
    }
    return saveFile(*slice, path, syntax);
}

// A slice that fails throws out of the loop, leaving the files written before it on disk. No slice
// positions give an empty result.
std::vector<std::string> writeCtSeries(const CtSeries& series, const std::string& directory) {
    std::vector<std::string> paths;
    for (std::size_t file = 0; file < series.slicePositions.size(); ++file)
        paths.push_back(
            writeCtSlice(series, file, directory + "/ct-" + std::to_string(file) + ".dcm"));
    return paths;
}

}  // namespace dicomfixtures
