/*
 * Builds DICOM files on disk from a list of tag and text pairs, so a test can choose exactly which
 * header fields a file carries. The helpers for CT slices, plans and files of an arbitrary class
 * only assemble such a list; one shared writer adds a fresh instance UID and optional pixels,
 * saves, and hands back the path it was given.
 */
#pragma once

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <boost/filesystem.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Small DICOM files written by DCMTK for the scan tests.
namespace dicom {

const char* const CT = "1.2.840.10008.5.1.4.1.1.2";
const char* const ENHANCED_CT = "1.2.840.10008.5.1.4.1.1.2.1";
const char* const MR = "1.2.840.10008.5.1.4.1.1.4";
const char* const RT_DOSE = "1.2.840.10008.5.1.4.1.1.481.2";
const char* const RT_PLAN = "1.2.840.10008.5.1.4.1.1.481.5";
// Lies outside the 1.2.840.10008 root shared by the standard classes here, so comparing with
// RT_PLAN alone does not match it.
const char* const VENDOR_RT_PLAN = "1.2.246.352.70.1.70";
const char* const RT_STRUCT = "1.2.840.10008.5.1.4.1.1.481.3";
const char* const REGISTRATION = "1.2.840.10008.5.1.4.1.1.66.1";

using Attributes = std::vector<std::pair<DcmTagKey, std::string>>;

// Writes a dataset with the given attributes. With `metaHeader` false the
// bare dataset is written (as some archives store files).
inline std::string write(const std::string& path, const Attributes& attributes,
                         bool metaHeader = true, unsigned pixels = 0) {
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
    DcmFileFormat file;
    DcmDataset* data = file.getDataset();
    char uid[100];
    data->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    // Runs after the generated UID is set, so a caller's own SOPInstanceUID replaces it.
    for (const auto& a : attributes)
        data->putAndInsertString(a.first, a.second.c_str());
    // Zero leaves out the whole image group, Rows and Columns included. With 64, the square image
    // holds 4096 values of 1024; BitsAllocated must stay 16 to match the Uint16 array.
    if (pixels > 0) {
        std::vector<Uint16> values(pixels * pixels, 1024);
        data->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(pixels));
        data->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(pixels));
        data->putAndInsertUint16(DCM_BitsAllocated, 16);
        data->putAndInsertUint16Array(DCM_PixelData, values.data(),
                                      static_cast<unsigned long>(values.size()));
    }
    // The bare form has no preamble or meta header naming its transfer syntax, so it uses implicit
    // little endian, DICOM's default.
    const OFCondition status = metaHeader ? file.saveFile(path.c_str(), EXS_LittleEndianExplicit)
                                          : data->saveFile(path.c_str(), EXS_LittleEndianImplicit);
    if (status.bad())
        throw std::runtime_error("cannot write " + path + ": " + status.text());
    return path;
}

inline std::string ct(const std::string& path, const std::string& series, unsigned pixels = 64) {
    return write(path,
                 {{DCM_SOPClassUID, CT}, {DCM_Modality, "CT"}, {DCM_SeriesInstanceUID, series}},
                 true, pixels);
}

inline std::string plan(const std::string& path, const std::string& manufacturer,
                        const std::string& protocol = "", const char* sopClass = RT_PLAN) {
    Attributes a = {
        {DCM_SOPClassUID, sopClass}, {DCM_Modality, "RTPLAN"}, {DCM_Manufacturer, manufacturer}};
    // An empty protocol leaves the attribute absent instead of present without a value.
    if (!protocol.empty())
        a.emplace_back(DCM_TreatmentProtocols, protocol);
    return write(path, a);
}

// Sets no modality or series, leaving the SOP class as the only clue to the file's kind.
inline std::string ofClass(const std::string& path, const char* sopClass) {
    return write(path, {{DCM_SOPClassUID, sopClass}});
}

}  // namespace dicom
