#include "plancalc/frame/FileLocator.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <boost/filesystem.hpp>
#include <iostream>
#include <streambuf>

#include "plancalc/frame/DicomNesting.h"
#include "plancalc/frame/XMLParser.h"

namespace fs = boost::filesystem;

namespace {

// Values longer than this stay in the file: classification never needs
// pixel data.
const Uint32 MAX_READ_LENGTH = 4096;

const char* const RT_PLAN_CLASS = "1.2.840.10008.5.1.4.1.1.481.5";
const char* const VENDOR_RT_PLAN_CLASS = "1.2.246.352.70.1.70";
const char* const RT_STRUCTURE_SET_CLASS = "1.2.840.10008.5.1.4.1.1.481.3";
const char* const CT_IMAGE_CLASS = "1.2.840.10008.5.1.4.1.1.2";
const char* const REGISTRATION_CLASS = "1.2.840.10008.5.1.4.1.1.66.1";

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Drops what it is given.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Keeps the DICOM library's complaints about non-DICOM files off the console while one file
// loads, and drops them: a file of millions of faulty elements costs no memory for them.
class SilencedErrorStream {
public:
    SilencedErrorStream() : saved_(std::cerr.rdbuf(&sink_)) {}
    ~SilencedErrorStream() { std::cerr.rdbuf(saved_); }
    SilencedErrorStream(const SilencedErrorStream&) = delete;
    SilencedErrorStream& operator=(const SilencedErrorStream&) = delete;

private:
    NullBuffer sink_;
    std::streambuf* saved_;
};

// Classification reads only elements before the structure set's sequences; a large file is
// parsed up to them, sparing the scan the contours of a large structure set, which its reader
// parses again.
const DcmTagKey SCAN_STOP = DCM_ReferencedFrameOfReferenceSequence;

DicomNesting::Loaded load(DcmFileFormat& file, const std::string& path, const DcmTagKey& stop) {
    try {
        const SilencedErrorStream silenced;
        return DicomNesting::load(file, path, MAX_READ_LENGTH, DicomNesting::LongValues::Dropped,
                                  stop);
    } catch (const DicomNesting::Error& e) {
        throw FileLocator::Error(e.what());
    }
}

bool isPlanClass(const std::string& sopClass) {
    return sopClass == RT_PLAN_CLASS || sopClass == VENDOR_RT_PLAN_CLASS;
}

bool isPlan(DcmFileFormat& file) {
    OFString sopClass;
    return file.getDataset() != nullptr &&
           file.getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass).good() &&
           isPlanClass(sopClass.c_str());
}

}  // namespace

struct FileLocator::Impl {
    std::string rtPlanFile;
    std::string ckPlanFile;
    std::string ckPlanDetailFile;
    std::string ckReportsFile;
    std::string tomoPlanFile;
    std::string rtStructureSetFile;
    std::vector<std::string> ctImageFiles;
    std::string ctSeriesUID;
    std::string registrationFile;

    void discardNonDICOMFile(const std::string& path, const std::string& below);
    void parseCKxmlFile(const std::string& path, const std::string& below);
    void parseDICOMFile(DcmDataset& dataset, const std::string& path);
    void addCTImageFile(const std::string& path, const std::string& seriesUID);
    static void storeSingle(std::string& slot, const char* kind, const std::string& path);
};

void FileLocator::Impl::storeSingle(std::string& slot, const char* kind, const std::string& path) {
    if (!slot.empty())
        throw Error(std::string(kind) + " not unique in DataDirectory: '" + path + "'.");
    slot = path;
}

// `below` is the part of `path` below the data directory: the directory's own name decides
// nothing.
void FileLocator::Impl::discardNonDICOMFile(const std::string& path, const std::string& below) {
    if (contains(below, ".xml")) {
        parseCKxmlFile(path, below);
        return;
    }
    // Only regular files are loaded: a FIFO or a link to a device would
    // block or feed the DICOM parser without end. A link whose target is gone,
    // or an entry whose status cannot be had, is a file that cannot be opened.
    boost::system::error_code ignored;
    const fs::file_status status = fs::status(path, ignored);
    if (status.type() != fs::file_not_found && status.type() != fs::status_error &&
        !fs::is_regular_file(status))
        return;
    DcmFileFormat file;
    DicomNesting::Loaded loaded = load(file, path, SCAN_STOP);
    // A plan's protocols lie past the stop.
    if (loaded.partial && loaded.status.good() && isPlan(file))
        loaded = load(file, path, DCM_UndefinedTagKey);
    // A file that cannot be opened might be any kind, a CT slice too: it stops the scan.
    if (loaded.outcome == DicomNesting::Outcome::Unopened)
        throw Error("File '" + path +
                    "' in the data directory cannot be opened: " + loaded.status.text() + ".");
    if (loaded.outcome == DicomNesting::Outcome::Refused)
        throw Error(loaded.status.text());
    if (loaded.outcome == DicomNesting::Outcome::NotDicom)
        return;
    // A file with the DICOM marker or a meta group that cannot be loaded is damaged, not
    // foreign.
    if ((loaded.status.bad() || file.getDataset() == nullptr) && loaded.marked)
        throw Error("DICOM file '" + path + "' cannot be read: " + loaded.status.text() + ".");
    if (loaded.status.bad() || file.getDataset() == nullptr)
        return;
    parseDICOMFile(*file.getDataset(), path);
}

void FileLocator::Impl::parseCKxmlFile(const std::string& path, const std::string& below) {
    if (contains(below, "DosvaraClientLog") || contains(below, "RoiSummary") ||
        contains(below, "PlanSummary"))
        return;
    std::string root;
    try {
        const XMLParser parser(path);
        root = parser.getRootName();
    } catch (const XMLParser::Error& e) {
        throw Error("Error in file '" + path + "': " + e.what());
    }
    if (root == "PLAN")
        storeSingle(ckPlanFile, "CyberKnife-PlanFile", path);
    else if (root == "CK_PLAN_DETAILS")
        storeSingle(ckPlanDetailFile, "CyberKnife-PlanDetailFile", path);
    else if (root == "REPORT")
        storeSingle(ckReportsFile, "CyberKnife-Reports", path);
}

void FileLocator::Impl::parseDICOMFile(DcmDataset& dataset, const std::string& path) {
    OFString sopClass;
    if (dataset.findAndGetOFString(DCM_SOPClassUID, sopClass).bad())
        throw Error("Cannot determine DICOM file type because SOPClassUID was not found in '" +
                    path + "'.");
    const std::string sop(sopClass.c_str());
    if (isPlanClass(sop)) {
        OFString manufacturerValue;
        if (dataset.findAndGetOFString(DCM_Manufacturer, manufacturerValue).bad())
            throw Error(
                "Cannot determine DICOM file type because Manufacture name was not found in '" +
                path + "'.");
        OFString protocolValue;
        if (dataset.findAndGetOFString(DCM_TreatmentProtocols, protocolValue).bad())
            protocolValue.clear();
        const std::string manufacturer(manufacturerValue.c_str());
        const std::string protocol(protocolValue.c_str());
        const bool tomo = contains(manufacturer, "TomoTherapy") ||
                          (contains(manufacturer, "RaySearch") && contains(protocol, "Tomo"));
        if (tomo)
            storeSingle(tomoPlanFile, "RT-TomoPlanFile", path);
        else
            storeSingle(rtPlanFile, "RT-PlanFile", path);
    } else if (sop == RT_STRUCTURE_SET_CLASS) {
        storeSingle(rtStructureSetFile, "RT-StructureSetFile", path);
    } else if (sop == CT_IMAGE_CLASS) {
        OFString series;
        if (dataset.findAndGetOFString(DCM_SeriesInstanceUID, series).bad())
            throw Error("Image '" + path + "' has missing series information.");
        addCTImageFile(path, series.c_str());
    } else if (sop == REGISTRATION_CLASS) {
        storeSingle(registrationFile, "RT-RegistrationFile", path);
    }
}

void FileLocator::Impl::addCTImageFile(const std::string& path, const std::string& seriesUID) {
    if (ctSeriesUID.empty())
        ctSeriesUID = seriesUID;
    if (seriesUID != ctSeriesUID)
        throw Error("CT-ImageSetFile has mismatch in SeriesInstanceUID: '" + path + "'.");
    ctImageFiles.push_back(path);
}

FileLocator::FileLocator(const std::string& directory) : impl_(new Impl) {
    const std::string path = directory.empty() ? std::string(".") : directory;
    if (!directory.empty()) {
        const fs::file_status status = fs::status(path);  // throws on other failures
        if (!fs::exists(status))
            throw Error("DICOM data directory " + path + " does not exist.");
        if (!fs::is_directory(status))
            throw Error("Input parameter '" + path + "' is not a directory.");
    }
    if (path == ".") {
        for (fs::directory_iterator it(path), end; it != end; ++it)
            impl_->discardNonDICOMFile(it->path().string(), it->path().filename().string());
    } else {
        for (fs::recursive_directory_iterator it(path), end; it != end; ++it) {
            const std::string entry = it->path().string();
            impl_->discardNonDICOMFile(entry, entry.substr(std::min(path.size(), entry.size())));
        }
    }
}

FileLocator::~FileLocator() = default;

const std::string& FileLocator::getRTPlanFile() const {
    return impl_->rtPlanFile;
}
const std::string& FileLocator::getCyberKnifePlanFile() const {
    return impl_->ckPlanFile;
}
const std::string& FileLocator::getCyberKnifePlanDetailFile() const {
    return impl_->ckPlanDetailFile;
}
const std::string& FileLocator::getCyberKnifeReportsFile() const {
    return impl_->ckReportsFile;
}
const std::string& FileLocator::getTomoPlanFile() const {
    return impl_->tomoPlanFile;
}
const std::string& FileLocator::getRTStructureSetFile() const {
    return impl_->rtStructureSetFile;
}
const std::string& FileLocator::getRegistrationFile() const {
    return impl_->registrationFile;
}
const std::vector<std::string>& FileLocator::getCTImageFiles() const {
    return impl_->ctImageFiles;
}
