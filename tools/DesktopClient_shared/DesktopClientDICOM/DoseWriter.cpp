/*
 * Turns a dose grid and the identity data of a CT series into one RT Dose file. writeDose first
 * refuses grids that the format cannot hold and finds the largest dose, then generates the UIDs
 * and time stamp, fills a DCMTK dataset module by module and saves it. The largest dose ties two
 * steps together: the voxels are scaled by it and DoseGridScaling undoes that scaling, so both
 * must get the same value. Each failed step throws DoseWriter::Error with a message of its own,
 * and a path is returned only after the file was saved completely.
 */
#include "DesktopClientDICOM/DoseWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <vector>

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcostrmf.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcwcache.h"
#include "dosewire/ArrayText.h"
#include "dosewire/DosvaraVersion.h"
#include "plancalc/frame/ResultFile.h"

#ifndef DOSVARA_DICOM_UID_ROOT
#error "DOSVARA_DICOM_UID_ROOT must be set by the build"
#endif

const char* const DoseWriter::UID_ROOT = DOSVARA_DICOM_UID_ROOT;

namespace {

const char* const RT_DOSE_STORAGE = "1.2.840.10008.5.1.4.1.1.481.2";
const char* const RT_PLAN_STORAGE = "1.2.840.10008.5.1.4.1.1.481.5";
const char* const MANUFACTURER = "Orvelant GmbH";
const char* const MODEL_NAME = "Dosvara_plancalc";

// Turns DCMTK's returned status into an exception, so that no failed insertion goes unnoticed. The
// caller's message names the element; DCMTK's own status text is dropped.
void check(const OFCondition& status, const char* message) {
    if (status.bad())
        throw DoseWriter::Error(message);
}

// An empty value still inserts the element, with zero length; a caller that wants it left out must
// not call this.
void putText(DcmItem& item, const DcmTagKey& tag, const std::string& value, const char* message) {
    check(item.putAndInsertString(tag, value.c_str(), static_cast<Uint32>(value.size())), message);
}

void putUS(DcmItem& item, const DcmTagKey& tag, Uint16 value, const char* message) {
    check(item.putAndInsertUint16(tag, value), message);
}

// pattern must take exactly one double, as snprintf cannot check it here.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The check with isUID is needed because the prefix comes from the build: one with a letter in it,
// for example, raises Error here instead of ending up in a file.
std::string newUID(const char* message) {
    char uid[128];
    if (dcmGenerateUniqueIdentifier(uid, DoseWriter::UID_ROOT) == nullptr)
        throw DoseWriter::Error(message);
    const std::string result(uid);
    if (!DoseWriter::isUID(result))
        throw DoseWriter::Error(message);
    return result;
}

// Saves `file` as DCMTK's saveFile does, and also fails when the file on disk is shorter than
// what was written: DCMTK does not check the last flush when it closes the file, so a full
// disk could otherwise leave a cut-short RT Dose reported as written. The file is opened by
// the result helper, which refuses a name that is not a regular file and removes a file cut
// short, as it does for every result file.
void save(DcmFileFormat& file, const std::string& path) {
    ResultFile result(path);
    if (!result.isOpen())
        throw DoseWriter::Error("Error writing dose file " + path + ": " +
                                (result.whyNotOpen() == ResultFile::Outcome::NOT_A_FILE
                                     ? "not a regular file; nothing was written to it"
                                     : std::strerror(result.openError())));
    // The stream may be missing even though the file was opened, so it is tested before DCMTK gets
    // it.
    std::FILE* opened = result.stdioStream();
    if (opened == nullptr)
        throw DoseWriter::Error("Error writing dose file " + path + ": " + std::strerror(errno));
    OFCondition status;
    offile_off_t written = 0;
    {
        // This block must end before keepIfComplete: the stream's destructor closes the file, and
        // only then have the last buffered bytes gone out and can the size on disk be compared.
        DcmWriteCache cache;
        DcmOutputFileStream stream(opened);  // closes `opened`
        // DCMTK needs transferInit before a write and transferEnd after it, as they reset the
        // transfer state of all elements.
        file.transferInit();
        status = file.write(stream, EXS_LittleEndianExplicit, EET_UndefinedLength, &cache,
                            EGL_recalcGL, EPD_withoutPadding);
        file.transferEnd();
        stream.flush();
        // Read while the stream still exists. It counts the bytes the stream accepted, which may
        // be more than reached the disk.
        written = stream.tell();
    }
    if (result.keepIfComplete(status.good(), static_cast<std::uintmax_t>(written)))
        return;
    // A good status here means that DCMTK noticed nothing and the completeness check alone failed,
    // so there is no status text to report.
    const std::string failure =
        status.bad() ? status.text() : "the file was not written completely";
    throw DoseWriter::Error("Error writing dose file " + path + ": " + failure);
}

// What the writer generates for one file: its UIDs and one clock reading for both date and
// time, so that they belong to one instant.
struct Instance {
    std::string sopInstanceUID;
    std::string seriesInstanceUID;
    std::string date;
    std::string time;
};

// Called once per file, so each written dose gets a new instance UID and a new series UID.
Instance newInstance() {
    Instance instance;
    instance.sopInstanceUID = newUID("Error writing SOP instance UID.");
    instance.seriesInstanceUID = newUID("Error writing series instance UID.");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Local time, not UTC. localtime_r fills the caller's struct instead of a shared static one.
    localtime_r(&now, &local);
    char date[16];
    char time[16];
    // Eight digits for the date and six for the time, the forms of DICOM's DA and TM values:
    // 14:05:09 becomes 140509.
    std::strftime(date, sizeof date, "%Y%m%d", &local);
    std::strftime(time, sizeof time, "%H%M%S", &local);
    instance.date = date;
    instance.time = time;
    return instance;
}

// Runs before anything is built, since later casts to 16 and 32 bits rely on it. Zero extents are
// tested before the division that uses them. Dividing the limit avoids a product that could
// overflow: 2147483646 words are allowed, so a 512 x 512 grid may have 8191 frames, while 8192
// would need 4294967296 bytes, one more than 32 bits can express.
void checkExtent(const Tavri::CubicArray<float>& dose) {
    const std::size_t width = dose.width();
    const std::size_t height = dose.height();
    const std::size_t depth = dose.depth();
    if (width > DoseWriter::MAX_EXTENT || height > DoseWriter::MAX_EXTENT)
        throw DoseWriter::Error("Dose grid of " + std::to_string(width) + " x " +
                                std::to_string(height) +
                                " voxels exceeds the 65535 rows or columns of an RT Dose file.");
    // The pixel data's length is a 32-bit field.
    if (width == 0 || height == 0 || depth == 0 ||
        depth > (std::numeric_limits<Uint32>::max() / 2 - 1) / (width * height))
        throw DoseWriter::Error("Error creating dose pixel data.");
}

// The dose that DoseGridScaling maps to the full 16-bit word.
float largestDose(const Tavri::CubicArray<float>& dose) {
    // Starting at 0 means that a grid of only zero or negative doses returns 0, never a negative
    // maximum that would turn the scaling round.
    float maximum = 0.0f;
    for (const float value : dose)
        if (value > maximum)
            maximum = value;
    // An infinite dose has no scaling that DoseGridScaling could hold.
    if (!std::isfinite(maximum))
        throw DoseWriter::Error("Dose grid holds an infinite dose.");
    return maximum;
}

void writeSOPCommon(DcmItem& dataset, const ImageSet& imageSet, const Instance& instance) {
    // The patient and study texts are copied without conversion, so the character set they were
    // read with must go along. If the series named none, the element is left out rather than
    // written empty.
    if (!imageSet.getSpecificCharacterSet().empty())
        putText(dataset, DCM_SpecificCharacterSet, imageSet.getSpecificCharacterSet(),
                "Error writing specific character set.");
    putText(dataset, DCM_InstanceCreationDate, instance.date,
            "Error writing instance creation date.");
    putText(dataset, DCM_InstanceCreationTime, instance.time,
            "Error writing instance creation time.");
    putText(dataset, DCM_SOPClassUID, RT_DOSE_STORAGE, "Error writing SOP class UID.");
    putText(dataset, DCM_SOPInstanceUID, instance.sopInstanceUID,
            "Error writing SOP instance UID.");
}

// Copies the texts of the CT series as they stand, so that the dose is filed under the same
// patient; empty ones become empty elements.
void writePatient(DcmItem& dataset, const ImageSet& imageSet) {
    putText(dataset, DCM_PatientName, imageSet.getPatientName(), "Error writing patient name.");
    putText(dataset, DCM_PatientID, imageSet.getPatientID(), "Error writing patient ID.");
    putText(dataset, DCM_PatientBirthDate, imageSet.getPatientBirthDate(),
            "Error writing patient birth date.");
    putText(dataset, DCM_PatientSex, imageSet.getPatientSex(), "Error writing patient sex.");
}

void writeGeneralStudy(DcmItem& dataset, const ImageSet& imageSet) {
    putText(dataset, DCM_StudyInstanceUID, imageSet.getStudyInstanceUID(),
            "Error writing study instance UID.");
    putText(dataset, DCM_StudyDate, imageSet.getStudyDate(), "Error writing study date.");
    putText(dataset, DCM_StudyTime, imageSet.getStudyTime(), "Error writing study time.");
    // Empty because the standard wants this element present but lets its value be unknown. The
    // same holds for the other elements written with an empty text below.
    putText(dataset, DCM_ReferringPhysicianName, "", "Error writing referring physician's name.");
    putText(dataset, DCM_StudyID, imageSet.getStudyID(), "Error writing study ID.");
    putText(dataset, DCM_AccessionNumber, imageSet.getAccessionNumber(),
            "Error writing accession number.");
}

// The dose joins the study of the CT but forms a series of its own, with the UID generated for
// this file.
void writeRTSeries(DcmItem& dataset, const Instance& instance) {
    putText(dataset, DCM_Modality, "RTDOSE", "Error writing modality.");
    putText(dataset, DCM_SeriesInstanceUID, instance.seriesInstanceUID,
            "Error writing series instance UID.");
    putText(dataset, DCM_SeriesNumber, "", "Error writing series number.");
    putText(dataset, DCM_OperatorsName, "", "Error writing operators' name.");
}

// The UID comes from the inputs and not from the image set. It names the coordinate system in
// which writeImagePlane's position is meant.
void writeFrameOfReference(DcmItem& dataset, const std::string& frameOfReferenceUID) {
    putText(dataset, DCM_FrameOfReferenceUID, frameOfReferenceUID,
            "Error writing frame of reference UID.");
    putText(dataset, DCM_PositionReferenceIndicator, "",
            "Error writing position reference indicator.");
}

void writeGeneralEquipment(DcmItem& dataset) {
    putText(dataset, DCM_Manufacturer, MANUFACTURER, "Error writing manufacturer.");
    putText(dataset, DCM_ManufacturerModelName, MODEL_NAME,
            "Error writing manufacturer model name.");
    // Joined with a comma to stay one value; a backslash would split it into two.
    putText(dataset, DCM_SoftwareVersions,
            Tavri::DosvaraVersionRaw() + ", " + Tavri::libraryVersionString(),
            "Error writing software versions.");
}

void writeGeneralImage(DcmItem& dataset) {
    // The series UID is new for each file, so this is the first and only instance in it.
    putText(dataset, DCM_InstanceNumber, "1", "Error writing instance number.");
}

// Places the first voxel and gives the in-plane grid. The orientation is fixed, columns along +x
// and rows along +y, because the dose is already on the axes of the patient coordinate system,
// whatever the patient's position.
void writeImagePlane(DcmItem& dataset, const std::array<double, 3>& origin,
                     const Tavri::GridSize& voxelSize) {
    char position[256];
    std::snprintf(position, sizeof position, "%f\\%f\\%f", origin[0], origin[1], origin[2]);
    putText(dataset, DCM_ImagePositionPatient, position, "Error writing Image Position (Patient).");
    putText(dataset, DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0",
            "Error writing Image Orientation (Patient).");
    // DICOM puts the distance between rows first, hence y before x: xDim 2 and yDim 3 give
    // "3.000000\2.000000".
    putText(dataset, DCM_PixelSpacing,
            format("%f", voxelSize.yDim()) + "\\" + format("%f", voxelSize.xDim()),
            "Error writing pixel spacing.");
    putText(dataset, DCM_SliceThickness, "", "Error writing slice thickness.");
}

// Each voxel scaled so that `maximum` is the full word, truncated, negative doses at zero.
void writeImagePixel(DcmItem& dataset, const Tavri::CubicArray<float>& dose, float maximum) {
    putUS(dataset, DCM_SamplesPerPixel, 1, "Error writing samples per pixel.");
    putText(dataset, DCM_PhotometricInterpretation, "MONOCHROME2",
            "Error writing photometric interpretation.");
    // The casts lose nothing because checkExtent has refused more than 65535 rows or columns.
    putUS(dataset, DCM_Rows, static_cast<Uint16>(dose.height()), "Error writing rows.");
    putUS(dataset, DCM_Columns, static_cast<Uint16>(dose.width()), "Error writing columns.");
    putUS(dataset, DCM_BitsAllocated, 16, "Error writing bits allocated.");
    putUS(dataset, DCM_BitsStored, 16, "Error writing bits stored.");
    // With 16 bits stored the highest is bit 15, counted from 0; the representation 0 below means
    // unsigned words.
    putUS(dataset, DCM_HighBit, 15, "Error writing high bit.");
    putUS(dataset, DCM_PixelRepresentation, 0, "Error writing pixel representation.");

    const std::size_t count = dose.width() * dose.height() * dose.depth();
    // Owned here until the dataset takes it, so that an exception in between frees it.
    std::unique_ptr<DcmPixelData> pixelData(new DcmPixelData(DCM_PixelData));
    Uint16* words = nullptr;
    // Allocates the words inside pixelData and points `words` at them; they must not be freed
    // separately.
    check(pixelData->createUint16Array(static_cast<Uint32>(count), words),
          "Error creating dose pixel data.");
    // With a maximum of 2 Gy the factor is 32767.5, so a voxel of 1 Gy becomes 32767 after
    // truncation and reads back as about 0.99998 Gy.
    const double factor = 65535.0 / maximum;
    for (std::size_t n = 0; n < count; ++n) {
        const double v = static_cast<double>(dose[n]) * factor;
        // Written as a negation so that NaN also lands here: a zero maximum makes the factor
        // infinite, and 0 times infinity is NaN. It also stops a product rounded up past the range
        // from reaching the cast, which would be undefined.
        if (!(v < 65535.0))
            words[n] = 65535;  // also a zero maximum: 0 Gy times a scaling of 0
        else if (v > 0.0)
            words[n] = static_cast<Uint16>(v);
        else
            words[n] = 0;
    }
    // After a successful insert the dataset owns the element and deletes it, so the pointer is
    // released next; releasing earlier would leak it if the insert failed.
    check(dataset.insert(pixelData.get(), true), "Error writing pixel data.");
    pixelData.release();
}

void writeMultiFrame(DcmItem& dataset, std::size_t frames) {
    putText(dataset, DCM_NumberOfFrames, std::to_string(frames), "Error writing number of frames.");
    // Points at the Grid Frame Offset Vector, which writeRTDose adds; the frames have no positions
    // without it.
    putText(dataset, DCM_FrameIncrementPointer, "(3004,000c)",
            "Error writing frame increment pointer.");
}

// Offsets of the frames along z, counted from the first one: three frames at 2.5 give
// "0.00\2.50\5.00". Each is multiplied out rather than summed, so rounding does not build up over
// many frames.
std::string gridFrameOffsets(std::size_t frames, double spacing) {
    std::string offsets;
    for (std::size_t k = 0; k < frames; ++k) {
        if (k > 0)
            offsets += "\\";
        offsets += format("%.2f", static_cast<double>(k) * spacing);
    }
    return offsets;
}

void writePlanReference(DcmItem& dataset, const std::string& planSOPInstanceUID) {
    DcmItem* reference = nullptr;
    // The -2 makes DCMTK append a new item, creating the sequence if needed. The item belongs to
    // the dataset; `reference` only borrows it.
    check(dataset.findOrCreateSequenceItem(DCM_ReferencedRTPlanSequence, reference, -2),
          "Error creating referenced RT plan sequence item.");
    if (reference == nullptr)
        throw DoseWriter::Error("Error creating referenced RT plan sequence item.");
    putText(*reference, DCM_ReferencedSOPClassUID, RT_PLAN_STORAGE,
            "Error writing referenced plan SOP class UID.");
    putText(*reference, DCM_ReferencedSOPInstanceUID, planSOPInstanceUID,
            "Error writing referenced plan SOP instance UID.");
}

// `maximum` must be the value that writeImagePixel scaled with, or every dose read from the file
// would be wrong by the ratio of the two.
void writeRTDose(DcmItem& dataset, const DoseWriter::Inputs& in, float maximum) {
    putText(dataset, DCM_DoseUnits, "GY", "Error writing dose units.");
    putText(dataset, DCM_DoseType, "PHYSICAL", "Error writing dose type.");
    putText(dataset, DCM_DoseSummationType, "PLAN", "Error writing dose summation type.");
    putText(dataset, DCM_GridFrameOffsetVector,
            gridFrameOffsets(in.dose->depth(), in.voxelSize.zDim()),
            "Error writing grid frame offset vector.");
    // Kept whole even beyond the 64 characters of its VR: the host reads the whole text.
    putText(dataset, DCM_DoseComment,
            "MCuncertainty " + Tavri::toStdString(in.uncertainty.toString()) + " Calibration " +
                Tavri::toStdString(in.calibration.methodAsString()) + in.beamModelDescription,
            "Error writing dose comment.");
    // The inverse of the factor in writeImagePixel: the word 65535 times this gives the maximum
    // again. The exponent form keeps seven significant digits of a small number: 2 Gy gives
    // 3.051804e-05, where "%f" would leave 0.000031.
    const float scaling = static_cast<float>(maximum / 65535.0);
    putText(dataset, DCM_DoseGridScaling, format("%e", scaling),
            "Error writing dose grid scaling.");
    if (in.planSOPInstanceUID)
        writePlanReference(dataset, *in.planSOPInstanceUID);
}

// A given file name is used unchanged, with no extension added. An empty directory gets no slash,
// which would otherwise lead to the root directory.
std::string filePath(const DoseWriter::Inputs& in, const std::string& sopInstanceUID) {
    std::string path = in.outputDirectory;
    if (!path.empty())
        path += "/";
    path += in.fileName.empty() ? "RD." + sopInstanceUID + ".dcm" : in.fileName;
    return path;
}

}  // namespace

bool DoseWriter::isUID(const std::string& text) {
    if (text.empty() || text.size() > 64)
        return false;
    // True once the current component has a digit. A dot needs it set and clears it, which rejects
    // ".1" and "1..2"; the final return rejects "1." in the same way, while "1.2.840" passes.
    bool componentStarted = false;
    for (const char c : text) {
        if (c == '.') {
            if (!componentStarted)
                return false;
            componentStarted = false;
        } else if (c >= '0' && c <= '9') {
            componentStarted = true;
        } else {
            return false;
        }
    }
    return componentStarted;
}

// One writer per module of the RT Dose IOD; DCMTK keeps the elements in tag order whatever
// the order they are put in.
std::string DoseWriter::writeDose(const Inputs& in) {
    // Both checks come first, so that a refused grid leaves no file behind.
    checkExtent(*in.dose);
    const float maximum = largestDose(*in.dose);
    // One Instance serves the whole file, so the UID in the dataset and the one in the default
    // file name agree.
    const Instance instance = newInstance();

    DcmFileFormat file;
    // The dataset belongs to `file`, which must outlive this reference.
    DcmItem& dataset = *file.getDataset();
    writeSOPCommon(dataset, *in.imageSet, instance);
    writePatient(dataset, *in.imageSet);
    writeGeneralStudy(dataset, *in.imageSet);
    writeRTSeries(dataset, instance);
    writeFrameOfReference(dataset, in.frameOfReferenceUID);
    writeGeneralEquipment(dataset);
    writeGeneralImage(dataset);
    writeImagePlane(dataset, in.origin, in.voxelSize);
    writeImagePixel(dataset, *in.dose, maximum);
    writeMultiFrame(dataset, in.dose->depth());
    writeRTDose(dataset, in, maximum);

    const std::string path = filePath(in, instance.sopInstanceUID);
    save(file, path);
    return path;
}
