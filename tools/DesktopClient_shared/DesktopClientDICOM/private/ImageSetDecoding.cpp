#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmimgle/dipixel.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientDICOM/private/DatasetAccess.h"
#include "DesktopClientDICOM/private/ImageSetReading.h"
#include "DesktopClientResampler/thread_split.h"

namespace imagesetreading {

namespace {

const unsigned long DECODE_FLAGS =
    CIF_AcrNemaCompatibility | CIF_MayDetachPixelData | CIF_CheckLutBitDepth;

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

}  // namespace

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

}  // namespace imagesetreading

using imagesetreading::createImage;
using imagesetreading::loadImageFile;
using imagesetreading::logRescaleTypeWarning;
using imagesetreading::workersFor;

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
