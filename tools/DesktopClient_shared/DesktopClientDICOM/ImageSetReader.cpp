#include "DesktopClientDICOM/ImageSetReader.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmimgle/dipixel.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "DesktopClientDICOM/DcmtkLogCapture.h"
#include "DesktopClientDICOM/private/ClientLogRecord.h"
#include "DesktopClientDICOM/private/DatasetAccess.h"
#include "DesktopClientDICOM/registerDicomDecoders.h"
#include "DesktopClientResampler/thread_split.h"
#include "plancalc/frame/upperCased.h"

const char* const ImageSetReader::Error::PREFIX = "DICOM-RT-ImageSet input: ";
const unsigned long long ImageSetReader::MAX_DECODED_BYTES = 256ull * 1024 * 1024;

ImageSetReader::Error::Error(Code code, const std::string& message)
    : DicomReaderError<Code>(code, std::string(PREFIX) + ": " + message) {}

struct ImageSetReader::Image {
    std::string path;
    std::string sopInstanceUID;
    // Of every slice, so that one series cannot mix patients or frames of reference.
    std::string patientID;
    std::string frameOfReferenceUID;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double columnSpacing = 0.0;
    double rowSpacing = 0.0;
    std::array<double, 6> orientation{};
    // The loaded file, released once its pixels are in the grid.
    std::shared_ptr<DcmFileFormat> file;
    // Of the decoded image; 0 when the library could not decode it.
    unsigned long rows = 0;
    unsigned long columns = 0;
};

namespace {

using Code = ImageSetReader::Code;
using Error = ImageSetReader::Error;
using Image = ImageSetReader::Image;
using ImageList = ImageSetReader::ImageList;

const char* const CT_IMAGE_STORAGE = "1.2.840.10008.5.1.4.1.1.2";
const unsigned long DECODE_FLAGS =
    CIF_AcrNemaCompatibility | CIF_MayDetachPixelData | CIF_CheckLutBitDepth;
// Direction cosines, positions (mm) and spacings (mm) agree within this.
const double TOLERANCE = 0.001;

std::string missingTag(const std::string& keyword, const std::string& path) {
    return "Error reading mandatory Dicom-tag (" + keyword + ") from '" + path + "'.";
}

std::string missingEntry(const std::string& entry, const std::string& path) {
    return "Error reading mandatory Dicom-tag entry (" + entry + ") from '" + path + "'.";
}

std::string optionalText(DcmDataset& dataset, const DcmTagKey& tag) {
    std::string text;
    readText(dataset, tag, text);
    return text;
}

std::array<double, 6> readOrientationComponents(DcmDataset& dataset, const std::string& path) {
    std::array<double, 6> c{};
    for (unsigned i = 0; i < 6; ++i)
        if (!readFinite(dataset, DCM_ImageOrientationPatient, i, c[i]))
            throw Error(Code::OrientationComponent,
                        "Error reading mandatory Dicom-tag entry (ImageOrientationPatient) from '" +
                            path + "': no entry with component index '" + std::to_string(i) + "'.");
    return c;
}

// No more workers than files: a short series is read without idle threads.
unsigned workersFor(std::size_t files) {
    const std::size_t workers = resample3d::thread_split::worker_count();
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min(workers, files)));
}

std::shared_ptr<DcmFileFormat> loadImageFile(const std::string& path) {
    auto file = std::make_shared<DcmFileFormat>();
    if (loadDicomFile(*file, path).bad() || file->getDataset() == nullptr)
        throw Error(Code::FileNotReadable, "Could not read image file " + path);
    return file;
}

void readDimensions(DcmDataset& dataset, const std::string& path, Uint16& rows, Uint16& columns,
                    Uint16& bitsAllocated) {
    if (dataset.findAndGetUint16(DCM_Rows, rows).bad())
        throw Error(Code::MissingAttribute, missingTag("Rows", path));
    if (dataset.findAndGetUint16(DCM_Columns, columns).bad())
        throw Error(Code::MissingAttribute, missingTag("Columns", path));
    if (dataset.findAndGetUint16(DCM_BitsAllocated, bitsAllocated).bad())
        throw Error(Code::MissingAttribute, missingTag("BitsAllocated", path));
}

// Compressed pixels are decoded in place and then checked like uncompressed ones. The size
// they announce is bounded first, so that a small file cannot claim a huge image.
void decompress(DcmDataset& dataset, const std::string& path) {
    if (!DcmXfer(dataset.getOriginalXfer()).isEncapsulated() || !dataset.tagExists(DCM_PixelData))
        return;
    Uint16 rows = 0, columns = 0, bitsAllocated = 0, samples = 1;
    readDimensions(dataset, path, rows, columns, bitsAllocated);
    if (dataset.findAndGetUint16(DCM_SamplesPerPixel, samples).bad() || samples < 1)
        samples = 1;
    Sint32 frames = 1;
    if (dataset.findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        frames = 1;
    const unsigned long long bytes = static_cast<unsigned long long>(rows) * columns *
                                     ((bitsAllocated + 7u) / 8u) * samples *
                                     static_cast<unsigned long long>(frames);
    if (bytes > ImageSetReader::MAX_DECODED_BYTES)
        throw Error(Code::PixelDataTooLarge, "Compressed pixel data of '" + path + "' announces " +
                                                 std::to_string(bytes) + " bytes, more than the " +
                                                 std::to_string(ImageSetReader::MAX_DECODED_BYTES) +
                                                 " accepted.");
    if (dataset.chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad() ||
        !dataset.canWriteXfer(EXS_LittleEndianExplicit))
        throw Error(Code::NotDecompressible,
                    "Could not decompress the pixel data of '" + path + "'.");
}

void validatePixelData(DcmDataset& dataset, const std::string& path) {
    const Uint8* pixels = nullptr;
    unsigned long length = 0;
    if (dataset.findAndGetUint8Array(DCM_PixelData, pixels, &length).bad())
        throw Error(Code::MissingAttribute, missingTag("PixelData", path));
    Uint16 rows = 0, columns = 0, bitsAllocated = 0;
    readDimensions(dataset, path, rows, columns, bitsAllocated);
    unsigned long long expected =
        static_cast<unsigned long long>(rows) * columns * (bitsAllocated / 8u);
    if (expected % 2 == 1)
        ++expected;
    if (length != expected)
        throw Error(
            Code::PixelDataLength,
            "DICOM Image dimensions don't match the total number of pixels in '" + path + "'.  ");
}

void validateSOPClassUID(DcmDataset& dataset, const std::string& path) {
    std::string sopClass;
    if (!readText(dataset, DCM_SOPClassUID, sopClass))
        throw Error(Code::MissingAttribute, missingTag("SOPClassUID", path));
    if (sopClass != CT_IMAGE_STORAGE)
        throw Error(Code::NotCT, "DicomCT-file '" + path + "' does not have CT SOPClassUID.");
}

// The Warning record is written by the caller, in list order, once the file's turn has come.
bool validateOutputUnits(DcmDataset& dataset) {
    std::string type;
    return readText(dataset, DCM_RescaleType, type) && upperCasedAscii(type) != "HU";
}

// Slope and intercept reach every CT number of the slice: a value that is there must be a
// finite number, or the library would spread a NaN or an infinity through the densities.
void validateRescale(DcmDataset& dataset, const std::string& path) {
    const std::pair<const char*, DcmTagKey> attributes[] = {
        {"RescaleSlope", DCM_RescaleSlope}, {"RescaleIntercept", DCM_RescaleIntercept}};
    for (const auto& [keyword, tag] : attributes) {
        std::string text;
        double value = 0.0;
        if (readText(dataset, tag, text, true) && !text.empty() &&
            !readFinite(dataset, tag, 0, value))
            throw Error(Code::ModalityValue, std::string("Invalid ") + keyword + " '" + text +
                                                 "' in DicomCT-file '" + path + "'.");
    }
}

void logRescaleTypeWarning(const std::string& path) {
    logWarning(RECORD_SOURCE(__func__), "DicomCT-file '", path,
               "' has a rescaleType other than HU. Image calibration may be wrong.");
}

std::array<double, 6> validateImageOrientation(DcmDataset& dataset, const std::string& path) {
    std::string text;
    readText(dataset, DCM_ImageOrientationPatient, text, true);
    const std::array<double, 6> c = readOrientationComponents(dataset, path);
    const std::string invalid =
        "Invalid ImageOrientationPatient '" + text + "' in DicomCT-file '" + path + "'. ";
    if (std::fabs(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) - 1.0) > TOLERANCE)
        throw Error(Code::OrientationNotUnitX,
                    invalid + "Image Orientation unit vector in x-direction is not a unit vector");
    if (std::fabs(std::sqrt(c[3] * c[3] + c[4] * c[4] + c[5] * c[5]) - 1.0) > TOLERANCE)
        throw Error(Code::OrientationNotUnitY,
                    invalid + "Image Orientation unit vector in y-direction is not a unit vector");
    if (!(std::fabs(std::fabs(c[0]) - 1.0) < TOLERANCE) ||
        !(std::fabs(std::fabs(c[4]) - 1.0) < TOLERANCE))
        throw Error(Code::OrientationNotAxisAligned,
                    invalid + "Valid orientations correspond to: HFS, HFP, FFS, FFP");
    return c;
}

std::shared_ptr<Image> createImage(const std::shared_ptr<DcmFileFormat>& file,
                                   const std::string& path, bool& rescaleTypeWarning) {
    DcmDataset& dataset = *file->getDataset();
    decompress(dataset, path);
    validatePixelData(dataset, path);
    validateSOPClassUID(dataset, path);
    rescaleTypeWarning = validateOutputUnits(dataset);
    validateRescale(dataset, path);
    // Colour images are refused before decoding: the library would keep their pixels in
    // several planes, or not decode them at all.
    std::string photometric;
    if (readText(dataset, DCM_PhotometricInterpretation, photometric) &&
        upperCasedAscii(photometric).rfind("MONOCHROME", 0) != 0)
        throw Error(Code::NotMonochrome, "DicomCT-file '" + path + "' is not a monochrome image.");
    auto image = std::make_shared<Image>();
    image->path = path;
    image->orientation = validateImageOrientation(dataset, path);
    image->file = file;
    if (!readText(dataset, DCM_SOPInstanceUID, image->sopInstanceUID))
        throw Error(Code::MissingAttribute, missingTag("SOPInstanceUID", path));
    if (!readFinite(dataset, DCM_PixelSpacing, 0, image->rowSpacing))
        throw Error(Code::MissingAttribute, missingEntry("PixelSpacing/1", path));
    if (!readFinite(dataset, DCM_PixelSpacing, 1, image->columnSpacing))
        throw Error(Code::MissingAttribute, missingEntry("PixelSpacing/2", path));
    if (!readFinite(dataset, DCM_ImagePositionPatient, 0, image->x))
        throw Error(Code::MissingAttribute, missingEntry("ImagePositionPatient/1", path));
    if (!readFinite(dataset, DCM_ImagePositionPatient, 1, image->y))
        throw Error(Code::MissingAttribute, missingEntry("ImagePositionPatient/2", path));
    if (!readFinite(dataset, DCM_ImagePositionPatient, 2, image->z))
        throw Error(Code::MissingAttribute, missingEntry("ImagePositionPatient/3", path));
    image->patientID = optionalText(dataset, DCM_PatientID);
    image->frameOfReferenceUID = optionalText(dataset, DCM_FrameOfReferenceUID);
    Sint32 instanceNumber = 0;
    if (dataset.findAndGetSint32(DCM_InstanceNumber, instanceNumber).bad())
        throw Error(Code::MissingAttribute, missingTag("InstanceNumber", path));
    return image;
}

// Stored pixels that slope and intercept turn into CT numbers here, equal to the library's
// modality transformation: uncompressed little-endian 8- or 16-bit monochrome pixels with the
// high bit on top of the stored bits, no Modality LUT, an integral slope and intercept (or
// neither), so that every CT number is an exact integer. Any other file goes to DicomImage.
struct DirectPixels {
    const Uint8* bytes = nullptr;
    unsigned bitsAllocated = 0;
    unsigned bitsStored = 0;
    bool isSigned = false;
    std::int32_t slope = 1;
    std::int32_t intercept = 0;
};

// |stored value| < 2^16, |slope| <= 2^14 and |intercept| <= 2^30 keep value * slope + intercept
// within 32 bits.
bool integral(double value, double limit) {
    return std::fabs(value) <= limit && std::floor(value) == value;
}

bool readDirectPixels(DcmDataset& dataset, unsigned long& rows, unsigned long& columns,
                      DirectPixels& p) {
    const E_TransferSyntax xfer = dataset.getCurrentXfer();
    if ((xfer != EXS_LittleEndianExplicit && xfer != EXS_LittleEndianImplicit) ||
        DcmXfer(dataset.getOriginalXfer()).isEncapsulated())
        return false;
    if (dataset.tagExists(DCM_ModalityLUTSequence) ||
        dataset.tagExists(DCM_SharedFunctionalGroupsSequence) ||
        dataset.tagExists(DCM_NumberOfFrames))
        return false;
    std::string photometric;
    if (!readText(dataset, DCM_PhotometricInterpretation, photometric) ||
        (photometric != "MONOCHROME1" && photometric != "MONOCHROME2"))
        return false;
    Uint16 samples = 0, r = 0, c = 0, allocated = 0, stored = 0, high = 0, representation = 0;
    if (dataset.findAndGetUint16(DCM_SamplesPerPixel, samples).bad() ||
        dataset.findAndGetUint16(DCM_Rows, r).bad() ||
        dataset.findAndGetUint16(DCM_Columns, c).bad() ||
        dataset.findAndGetUint16(DCM_BitsAllocated, allocated).bad() ||
        dataset.findAndGetUint16(DCM_BitsStored, stored).bad() ||
        dataset.findAndGetUint16(DCM_HighBit, high).bad() ||
        dataset.findAndGetUint16(DCM_PixelRepresentation, representation).bad())
        return false;
    if (samples != 1 || r < 1 || c < 1 || (allocated != 8 && allocated != 16) || stored < 1 ||
        stored > allocated || high + 1 != stored || representation > 1)
        return false;
    if (dataset.tagExists(DCM_RescaleSlope) || dataset.tagExists(DCM_RescaleIntercept)) {
        Float64 slope = 0.0, intercept = 0.0;
        if (dataset.findAndGetFloat64(DCM_RescaleSlope, slope).bad() ||
            dataset.findAndGetFloat64(DCM_RescaleIntercept, intercept).bad() || slope == 0.0 ||
            !integral(slope, 16384.0) || !integral(intercept, 1073741824.0))
            return false;
        p.slope = static_cast<std::int32_t>(slope);
        p.intercept = static_cast<std::int32_t>(intercept);
    }
    DcmElement* element = nullptr;
    Uint8* bytes = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element).bad() || element == nullptr ||
        element->ident() != EVR_PixelData || element->getUint8Array(bytes).bad() ||
        bytes == nullptr ||
        element->getLength() < static_cast<unsigned long long>(r) * c * (allocated / 8u))
        return false;
    rows = r;
    columns = c;
    p.bytes = bytes;
    p.bitsAllocated = allocated;
    p.bitsStored = stored;
    p.isSigned = representation == 1;
    return true;
}

// Frame 0 of a file, modality-transformed: its direct pixels, or the library's decoded image.
struct DecodedSlice {
    bool direct = false;
    DirectPixels pixels;
    std::unique_ptr<DicomImage> image;
    unsigned long rows = 0;
    unsigned long columns = 0;

    bool decoded() const { return direct || image != nullptr; }
};

// Nothing decoded when the library cannot decode the file. The library drops the raw pixels
// from the dataset once decoded.
DecodedSlice decodeImage(const Image& image) {
    DcmDataset& dataset = *image.file->getDataset();
    DecodedSlice slice;
    if (readDirectPixels(dataset, slice.rows, slice.columns, slice.pixels)) {
        slice.direct = true;
        return slice;
    }
    // After decompression the dataset holds its pixels uncompressed, whatever it was read in.
    auto decoded =
        std::make_unique<DicomImage>(&dataset, dataset.getCurrentXfer(), DECODE_FLAGS, 0, 1);
    if (decoded->getStatus() != EIS_Normal || decoded->getInterData() == nullptr)
        return slice;
    if (!decoded->isMonochrome() || decoded->getInterData()->getPlanes() != 1)
        throw Error(Code::NotMonochrome,
                    "DicomCT-file '" + image.path + "' is not a monochrome image.");
    slice.rows = decoded->getHeight();
    slice.columns = decoded->getWidth();
    slice.image = std::move(decoded);
    return slice;
}

// Every slice must lie on the lowest slice's grid: the same dimensions, x and y, orientation
// and pixel spacing; only the slice position differs. A series that shares its UID with
// slices of another patient or frame of reference is not one CT.
void validateImages(const ImageList& images) {
    const Image& first = *images.front();
    for (std::size_t i = 1; i < images.size(); ++i) {
        const Image& image = *images[i];
        const std::string pair = "'" + image.path + "' has different ";
        if (image.rows != first.rows || image.columns != first.columns)
            throw Error(Code::DifferentDimensions,
                        "'" + image.path + "' has different dimensions than '" + first.path + "'.");
        if (std::fabs(image.x - first.x) > TOLERANCE || std::fabs(image.y - first.y) > TOLERANCE)
            throw Error(Code::Offset, "'" + image.path +
                                          "' is offset in the x or y direction from '" +
                                          first.path + "'.");
        for (std::size_t c = 0; c < image.orientation.size(); ++c)
            if (std::fabs(image.orientation[c] - first.orientation[c]) > TOLERANCE)
                throw Error(Code::DifferentOrientation,
                            "'" + image.path + "' has a different ImageOrientationPatient than '" +
                                first.path + "'.");
        if (std::fabs(image.rowSpacing - first.rowSpacing) > TOLERANCE ||
            std::fabs(image.columnSpacing - first.columnSpacing) > TOLERANCE)
            throw Error(
                Code::DifferentPixelSpacing,
                "'" + image.path + "' has a different PixelSpacing than '" + first.path + "'.");
        if (image.patientID != first.patientID)
            throw Error(
                Code::DifferentPatient,
                "'" + image.path + "' has a different PatientID than '" + first.path + "'.");
        if (image.frameOfReferenceUID != first.frameOfReferenceUID)
            throw Error(Code::DifferentFrameOfReference,
                        "'" + image.path + "' has a different FrameOfReferenceUID than '" +
                            first.path + "'.");
    }
}

template <typename T>
void copyPixels(const void* data, float* target, std::size_t count) {
    const T* source = static_cast<const T*>(data);
    for (std::size_t n = 0; n < count; ++n)
        target[n] = static_cast<float>(source[n]);
}

// Masks the stored bits, extends their sign and applies slope and intercept, as the library
// does; 16-bit words are little-endian. Blocks of a fixed length go through local arrays, so
// that the compiler turns them into vector code.
template <unsigned BITS_ALLOCATED>
void convertDirect(const DirectPixels& p, float* target, std::size_t count) {
    const std::int32_t mask = static_cast<std::int32_t>((1u << p.bitsStored) - 1u);
    const std::int32_t signBit = p.isSigned ? (std::int32_t{1} << (p.bitsStored - 1)) : 0;
    const std::int32_t slope = p.slope, intercept = p.intercept;
    constexpr std::size_t BLOCK = 32, WIDTH = BITS_ALLOCATED / 8;
    const auto convertBlock = [=](const Uint8* source, float* out, std::size_t n) {
        Uint8 bytes[BLOCK * WIDTH] = {};
        float values[BLOCK];
        std::memcpy(bytes, source, n * WIDTH);
        for (std::size_t i = 0; i < BLOCK; ++i) {
            std::int32_t value = WIDTH == 1 ? bytes[i] : bytes[2 * i] | (bytes[2 * i + 1] << 8);
            value &= mask;
            value -= (value & signBit) * 2;  // two's complement of the stored bits
            values[i] = static_cast<float>(value * slope + intercept);
        }
        std::memcpy(out, values, n * sizeof(float));
    };
    std::size_t n = 0;
    for (; n + BLOCK <= count; n += BLOCK)
        convertBlock(p.bytes + n * WIDTH, target + n, BLOCK);
    if (n < count)
        convertBlock(p.bytes + n * WIDTH, target + n, count - n);
}

void copySliceValues(const DecodedSlice& slice, Grid3D<float>& grid, int k) {
    const DiPixel* pixels = slice.image ? slice.image->getInterData() : nullptr;
    if (!slice.direct && pixels == nullptr)
        throw Error(Code::ImageDataNotAvailable, "Image data was not available.");
    const void* data = slice.direct ? slice.pixels.bytes : pixels->getData();
    if (data == nullptr)
        throw Error(Code::PixelsPointerNull, "Pixels-pointer was NULL.");
    if (k >= grid.nz)
        throw Error(Code::InvalidSliceIndex, "Invalid internal slice index '" + std::to_string(k) +
                                                 "', exceeding '" + std::to_string(grid.nz) + "'.");
    float* target = grid.slices[k][0];
    const std::size_t count = static_cast<std::size_t>(grid.nx) * grid.ny;
    if (slice.direct) {
        // The pixel data's length was checked against the slice's rows and columns.
        if (slice.pixels.bitsAllocated == 8)
            convertDirect<8>(slice.pixels, target, count);
        else
            convertDirect<16>(slice.pixels, target, count);
        return;
    }
    // The checks above leave the decoded frame at columns x rows of the grid; a shorter one
    // would be read past its end.
    if (pixels->getCount() < count)
        throw Error(Code::ImageDataNotAvailable, "Image data was not available.");
    switch (pixels->getRepresentation()) {
        case EPR_Uint8:
            copyPixels<Uint8>(data, target, count);
            break;
        case EPR_Sint8:
            copyPixels<Sint8>(data, target, count);
            break;
        case EPR_Uint16:
            copyPixels<Uint16>(data, target, count);
            break;
        case EPR_Sint16:
            copyPixels<Sint16>(data, target, count);
            break;
        case EPR_Uint32:
            copyPixels<Uint32>(data, target, count);
            break;
        case EPR_Sint32:
            copyPixels<Sint32>(data, target, count);
            break;
        default:
            throw Error(Code::InvalidPixelRepresentation, "Invalid pixel representation.");
    }
}

// Asks for huge pages behind a grid not yet touched, where the system grants them on request:
// the workers' first writes then take far fewer page faults. Only advice; refusal is harmless.
void adviseHugePages(Grid3D<float>& grid) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(pageSize);
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(grid.values);
    const std::uintptr_t begin = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + grid.size() * sizeof(float)) / page * page;
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)grid;
#endif
}

// The slices decoded in ascending order and copied into the grid as they come, each file
// released once its pixels are in: the lowest slice fixes the grid. Failures are kept per slice
// and raised by the caller in the order of a read slice by slice, after the series checks.
struct DecodedSeries {
    std::unique_ptr<Grid3D<float>> grid;
    bool tooLarge = false;
    std::vector<std::exception_ptr> failures;
};

DecodedSeries decodeSeries(const ImageList& images) {
    DecodedSeries d;
    const std::size_t nz = images.size();
    d.failures.resize(nz);
    const auto fill = [&](std::size_t k, DecodedSlice slice) {
        Image& record = *images[k];
        if (slice.decoded()) {
            record.rows = slice.rows;
            record.columns = slice.columns;
        }
        if (d.grid) {
            if (!slice.decoded())
                throw Error(Code::ImageDataNotAvailable, "Image data was not available.");
            if (record.rows == static_cast<unsigned long>(d.grid->ny) &&
                record.columns == static_cast<unsigned long>(d.grid->nx))
                copySliceValues(slice, *d.grid, static_cast<int>(k));
        }
        slice = DecodedSlice();
        record.file.reset();
    };

    DecodedSlice lowest;
    try {
        lowest = decodeImage(*images[0]);
    } catch (...) {
        d.failures[0] = std::current_exception();
    }
    if (lowest.decoded()) {
        const unsigned long nx = lowest.columns, ny = lowest.rows;
        if (nx < 1 || ny < 1 || nz > static_cast<std::size_t>(Grid3D<float>::max_voxels) ||
            Grid3D<float>::too_large(static_cast<int>(nx), static_cast<int>(ny),
                                     static_cast<int>(nz))) {
            d.tooLarge = true;
        } else {
            // Every slice is written once, by the worker that decodes it; a slice left unwritten
            // fails the read, so the grid is never returned with unwritten voxels.
            d.grid = std::make_unique<Grid3D<float>>(static_cast<int>(nx), static_cast<int>(ny),
                                                     static_cast<int>(nz), Grid3D<float>::unfilled);
            adviseHugePages(*d.grid);
        }
    }
    if (!d.failures[0]) {
        try {
            fill(0, std::move(lowest));
        } catch (...) {
            d.failures[0] = std::current_exception();
        }
    }
    resample3d::thread_split::run(1, static_cast<unsigned>(nz), workersFor(nz - 1),
                                  [&](unsigned first, unsigned end) {
                                      for (unsigned k = first; k < end; ++k) {
                                          try {
                                              fill(k, decodeImage(*images[k]));
                                          } catch (...) {
                                              d.failures[k] = std::current_exception();
                                          }
                                      }
                                  });
    return d;
}

}  // namespace

std::unique_ptr<Grid3D<float>> ImageSetReader::getDensityGrid(const std::vector<std::string>& files,
                                                              std::unique_ptr<ImageSet>& imageSet) {
    if (files.empty())
        throw Error(Code::EmptyFileList,
                    "Need at least one DicomCT-image to create a density grid.");
    registerDicomDecoders();
    const DcmtkLogCapture capture;

    const ImageList images = readImages(files, imageSet);
    std::vector<double> slicePositions;
    std::vector<std::string> sopInstanceUIDs;
    slicePositions.reserve(images.size());
    sopInstanceUIDs.reserve(images.size());
    for (const auto& image : images) {
        slicePositions.push_back(image->z);
        sopInstanceUIDs.push_back(image->sopInstanceUID);
    }

    DecodedSeries decoded = decodeSeries(images);
    validateImages(images);
    const Image& first = *images.front();
    // The decoding failures of the slices, lowest first; then the copies' own.
    if (!decoded.grid && !decoded.tooLarge) {
        if (decoded.failures.front())
            std::rethrow_exception(decoded.failures.front());
        throw Error(Code::ImageDataNotAvailable, "Image data was not available.");
    }
    if (decoded.tooLarge)
        throw Error(Code::GridTooLarge, "The CT series of " + std::to_string(first.columns) +
                                            " x " + std::to_string(first.rows) + " x " +
                                            std::to_string(images.size()) +
                                            " voxels exceeds the largest grid of " +
                                            std::to_string(Grid3D<float>::max_voxels) + " voxels.");
    for (const std::exception_ptr& failure : decoded.failures)
        if (failure)
            std::rethrow_exception(failure);
    std::unique_ptr<Grid3D<float>> grid = std::move(decoded.grid);

    const ImageSet& header = *imageSet;
    imageSet = std::make_unique<ImageSet>(
        header.getPatientName(), header.getPatientID(), header.getPatientBirthDate(),
        header.getPatientSex(), header.getStudyInstanceUID(), header.getStudyDate(),
        header.getStudyTime(), header.getStudyID(), header.getSeriesInstanceUID(),
        header.getSeriesDate(), header.getSeriesTime(), header.getAccessionNumber(),
        header.getImagePositionPatientText(), header.getImageOrientationPatientText(),
        header.getPatientPositionText(), header.getFrameOfReferenceUID(),
        header.getManufacturerModelName(), header.getStationName(), header.getStudyDescription(),
        header.getConvolutionKernel(), sopInstanceUIDs, header.getOrientation(),
        header.getPatientPosition(), first.x, first.y, slicePositions.front(), first.columnSpacing,
        first.rowSpacing, slicePositions, header.getSpecificCharacterSet());
    return grid;
}

ImageSetReader::ImageList ImageSetReader::readImages(const std::vector<std::string>& files,
                                                     std::unique_ptr<ImageSet>& imageSet) {
    // Files are independent: workers load, check and decode them side by side. Their results
    // are then taken in list order, so that the records and the failure are those of a read
    // file by file; files after the first failure may be skipped.
    struct Loaded {
        std::shared_ptr<Image> image;
        bool rescaleTypeWarning = false;
        std::exception_ptr failure;
    };
    std::vector<Loaded> loaded(files.size());
    std::atomic<std::size_t> firstFailure(files.size());
    resample3d::thread_split::run(
        0, static_cast<unsigned>(files.size()), workersFor(files.size()),
        [&](unsigned first, unsigned end) {
            for (unsigned i = first; i < end && i < firstFailure.load(); ++i) {
                try {
                    loaded[i].image = createImage(loadImageFile(files[i]), files[i],
                                                  loaded[i].rescaleTypeWarning);
                } catch (...) {
                    loaded[i].failure = std::current_exception();
                    std::size_t known = firstFailure.load();
                    while (i < known && !firstFailure.compare_exchange_weak(known, i)) {
                    }
                }
            }
        });

    ImageList images;
    images.reserve(files.size());
    std::size_t lowest = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (loaded[i].rescaleTypeWarning)
            logRescaleTypeWarning(files[i]);
        if (loaded[i].failure) {
            try {
                std::rethrow_exception(loaded[i].failure);
            } catch (const std::exception& e) {
                std::throw_with_nested(Error(Code::FileFailed, "Error when reading image from '" +
                                                                   files[i] + "': " + e.what()));
            }
        }
        images.push_back(std::move(loaded[i].image));
        if (images.back()->z < images[lowest]->z)
            lowest = images.size() - 1;
    }

    const Image& lowestImage = *images[lowest];
    imageSet = readHeader(*lowestImage.file->getDataset(), lowestImage.path);

    std::stable_sort(images.begin(), images.end(),
                     [](const std::shared_ptr<Image>& a, const std::shared_ptr<Image>& b) {
                         return a->z < b->z;
                     });
    return images;
}

std::unique_ptr<ImageSet> ImageSetReader::readHeader(DcmDataset& dataset, const std::string& path) {
    const std::string accessionNumber = optionalText(dataset, DCM_AccessionNumber);
    const std::string patientBirthDate = optionalText(dataset, DCM_PatientBirthDate);
    const std::string patientSex = optionalText(dataset, DCM_PatientSex);
    const std::string studyDate = optionalText(dataset, DCM_StudyDate);
    const std::string seriesDate = optionalText(dataset, DCM_SeriesDate);
    const std::string studyID = optionalText(dataset, DCM_StudyID);
    const std::string studyTime = optionalText(dataset, DCM_StudyTime);
    const std::string seriesTime = optionalText(dataset, DCM_SeriesTime);
    const std::string studyDescription = optionalText(dataset, DCM_StudyDescription);
    const std::string convolutionKernel = optionalText(dataset, DCM_ConvolutionKernel);
    const std::string manufacturerModelName = optionalText(dataset, DCM_ManufacturerModelName);
    const std::string stationName = optionalText(dataset, DCM_StationName);
    std::string specificCharacterSet;
    readText(dataset, DCM_SpecificCharacterSet, specificCharacterSet, true);

    struct Mandatory {
        const char* keyword;
        DcmTagKey tag;
        bool allValues;
        std::string value;
    };
    Mandatory mandatory[] = {{"PatientName", DCM_PatientName, false, {}},
                             {"PatientID", DCM_PatientID, false, {}},
                             {"StudyInstanceUID", DCM_StudyInstanceUID, false, {}},
                             {"SeriesInstanceUID", DCM_SeriesInstanceUID, false, {}},
                             {"ImagePositionPatient", DCM_ImagePositionPatient, true, {}},
                             {"ImageOrientationPatient", DCM_ImageOrientationPatient, true, {}},
                             {"PatientPosition", DCM_PatientPosition, false, {}},
                             {"FrameOfReferenceUID", DCM_FrameOfReferenceUID, false, {}}};
    for (Mandatory& m : mandatory)
        if (!readText(dataset, m.tag, m.value, m.allValues))
            throw Error(Code::MissingAttribute, missingTag(m.keyword, path));

    const std::array<double, 6> c = readOrientationComponents(dataset, path);
    const auto near = [](double dot) { return std::fabs(dot - 1.0) < TOLERANCE; };
    const bool plusX = near(c[0]), minusX = near(-c[0]);
    const bool plusY = near(c[4]), minusY = near(-c[4]);
    int orientation = -1;
    if (plusX && plusY)
        orientation = ImageSet::ORIENTATION_HFS;
    else if (minusX && plusY)
        orientation = ImageSet::ORIENTATION_FFS;
    else if (plusX && minusY)
        orientation = ImageSet::ORIENTATION_FFP;
    else if (minusX && minusY)
        orientation = ImageSet::ORIENTATION_HFP;

    const std::string& position = mandatory[6].value;
    int positionCode = -1;
    for (int code = ImageSet::HFS; code <= ImageSet::FFP; ++code)
        if (position == ImageSet::patientPositionName(code))
            positionCode = code;
    if (positionCode < 0)
        throw Error(Code::InvalidPatientPosition, "Invalid PatientPosition '" + position +
                                                      "' in DicomCT-file '" + path +
                                                      ". Valid values: HFS, FFS, HFP, FFP");

    return std::make_unique<ImageSet>(
        mandatory[0].value, mandatory[1].value, patientBirthDate, patientSex, mandatory[2].value,
        studyDate, studyTime, studyID, mandatory[3].value, seriesDate, seriesTime, accessionNumber,
        mandatory[4].value, mandatory[5].value, position, mandatory[7].value, manufacturerModelName,
        stationName, studyDescription, convolutionKernel, std::vector<std::string>(), orientation,
        positionCode, 0.0, 0.0, 0.0, 0.0, 0.0, std::vector<double>(), specificCharacterSet);
}
