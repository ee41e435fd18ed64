/*
 * Turns a DICOM RT structure set file into a StructureSet. getStructureSet loads the file, checks
 * its class and identifiers, creates the ROIs, sorts them by number and indexes their positions;
 * then it fills in contours, densities and image references, and finally removes ROIs without
 * contours. The index holds positions in the sorted list, so the list must not be reordered or
 * shortened while the index is in use. The numbers of the contours are read by several workers,
 * while checks of the surrounding items stay on the calling thread. The first failure ends the
 * read.
 */
#include "DesktopClientDICOM/StructureSetReader.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcvrds.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DesktopClientDICOM/DcmtkLogCapture.h"
#include "DesktopClientDICOM/private/ClientLogRecord.h"
#include "DesktopClientDICOM/private/DatasetAccess.h"
#include "DesktopClientResampler/thread_split.h"
#include "plancalc/frame/relativeElectronToMassDensity.h"
#include "plancalc/frame/upperCased.h"

const char* const StructureSetReader::Error::PREFIX = "DICOM-RT-StructureSet input: ";

StructureSetReader::Error::Error(Code code, const std::string& message)
    : DicomReaderError<Code>(code, std::string(PREFIX) + ": " + message) {}

namespace {

using Code = StructureSetReader::Code;
using Error = StructureSetReader::Error;
using QuietCode = StructureSetReader::QuietCode;
using QuietError = StructureSetReader::QuietError;
using RoiList = StructureSet::RoiList;
using RoiIndex = std::map<int, unsigned>;
using resample3d::thread_split;

const char* const RT_STRUCTURE_SET_STORAGE = "1.2.840.10008.5.1.4.1.1.481.3";
// Text from the file is upper-cased before it is compared with these four terms, so they must stay
// in upper case to match.
const std::string CLOSED_PLANAR = "CLOSED_PLANAR";
const std::string POINT = "POINT";
const std::string REL_ELEC_DENSITY = "REL_ELEC_DENSITY";
const std::string REL_MASS_DENSITY = "REL_MASS_DENSITY";
// Points of one contour share its plane within this (mm).
const double PLANE_TOLERANCE = 1e-5;

std::string mandatoryTag(const std::string& keyword, const std::string& fileName) {
    return "Error reading mandatory Dicom-tag (" + keyword + ") from '" + fileName + "'.";
}

// Gives false when the tag is absent or DCMTK cannot deliver it as an integer; the callers turn
// that into their own error.
bool readInt(DcmItem& item, const DcmTagKey& tag, Sint32& value) {
    return item.findAndGetSint32(tag, value).good();
}

std::string roiIndexText(unsigned long i) {
    return "(roiIndex: '" + std::to_string(i) + "')";
}

// The single item of a sequence of the reference tree.
DcmItem& onlyItem(DcmItem& parent, const DcmTagKey& tag, const std::string& keyword) {
    DcmSequenceOfItems* sequence = findSequence(parent, tag);
    if (sequence == nullptr)
        throw Error(Code::MissingSequence, "DicomRTstruct-file does not contain " + keyword);
    // Refuses an empty sequence as well as one with several items, so item 0 exists in range
    // afterwards.
    if (sequence->card() != 1)
        throw Error(Code::ItemCount, "DicomRTstruct-file contains multiple items in " + keyword +
                                         " - only one item per sequence accepted");
    DcmItem* item = sequence->getItem(0);
    if (item == nullptr)
        throw Error(Code::MissingItem,
                    "DicomRTstruct-file, " + keyword + ", could not obtain first item.");
    return *item;
}

std::unique_ptr<RoiList> readRoiList(DcmDataset& dataset) {
    DcmSequenceOfItems* sequence = findSequence(dataset, DCM_StructureSetROISequence);
    if (sequence == nullptr)
        throw Error(Code::MissingSequence,
                    "DicomRTstruct-file does not contain StructureSetROISequence");
    auto rois = std::make_unique<RoiList>();
    rois->reserve(sequence->card());
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmItem* item = sequence->getItem(i);
        if (item == nullptr)
            throw Error(Code::MissingItem,
                        "StructureSetROISequence in DicomRTstruct-file does not contain item with "
                        "roiIndex '" +
                            std::to_string(i) + "'.");
        Sint32 number = 0;
        if (!readInt(*item, DCM_ROINumber, number))
            throw Error(Code::MissingAttribute,
                        "Error reading mandatory Dicom-tag (ROINumber) from DicomRTstruct-file " +
                            roiIndexText(i) + ".");
        std::string name;
        if (!readText(*item, DCM_ROIName, name))
            throw Error(Code::MissingAttribute,
                        "Error reading mandatory Dicom-tag (ROIName) from DicomRTstruct-file " +
                            roiIndexText(i) + ".");
        // The ROI starts without contours, and -1 marks "no density". readDensity replaces it only
        // with a value of 0 or more, and the clean-up at the end of getStructureSet tests its
        // sign.
        rois->push_back(
            std::make_unique<StructureSetRoi>(name, number, std::vector<RoiContour>(), -1.0f));
    }
    return rois;
}

// Item i of a sequence whose items refer to ROIs by ReferencedROINumber, and its ROI.
struct ReferringItem {
    // Both members refer to objects owned elsewhere, the item by the dataset and the ROI by the
    // list, so a ReferringItem must not outlive either.
    DcmItem& item;
    StructureSetRoi& roi;
};

ReferringItem referringItem(DcmSequenceOfItems& sequence, unsigned long i, const char* keyword,
                            RoiList& rois, const RoiIndex& index) {
    DcmItem* item = sequence.getItem(i);
    if (item == nullptr)
        throw Error(Code::MissingItem, std::string(keyword) +
                                           " in DicomRTstruct-file does not contain item with "
                                           "roiIndex '" +
                                           std::to_string(i) + "'.");
    Sint32 number = 0;
    if (!readInt(*item, DCM_ReferencedROINumber, number))
        throw Error(Code::MissingAttribute,
                    "Error reading mandatory Dicom-tag 'ReferencedROINumber' in " +
                        std::string(keyword) + " from DicomRTstruct-file " + roiIndexText(i) + ".");
    const auto found = index.find(number);
    if (found == index.end())
        throw Error(Code::UnknownRoiNumber,
                    std::string(keyword) + " item " + roiIndexText(i) +
                        " in DicomRTstruct-file contains ReferencedRoiNumber '" +
                        std::to_string(number) + "' that cannot be associated.");
    // The index gives the place in the sorted list, not in the file, so the items of this sequence
    // may come in a different order from the ROI list.
    return {*item, *rois[found->second]};
}

// Fills `contour`, whose points are empty; `values` is room for the contour data's numbers.
void readContourPoints(DcmItem& item, const std::string& roiName, unsigned long j,
                       RoiContour& contour, OFVector<Float64>& values) {
    const auto where = [&] {
        return "(roi '" + roiName + "', contourIndex: '" + std::to_string(j) + "').";
    };
    Sint32 n = 0;
    // Refusing zero and negative counts here also guarantees a first point for the closing step at
    // the end, where front() of an empty vector would be undefined.
    if (!readInt(item, DCM_NumberOfContourPoints, n) || n <= 0)
        throw Error(Code::InvalidPointCount,
                    "NumberOfContourPoints not present, empty or zero " + where());
    DcmElement* data = nullptr;
    if (item.findAndGetElement(DCM_ContourData, data).bad() || data == nullptr)
        throw Error(Code::MissingContourData, "List of contour points not existent for " + where());
    Float64 z = 0.0;
    // Value 2 is the z of the first point. It sets the plane that the later points are compared
    // with, and reading it fails when the data holds fewer than three values.
    if (data->getFloat64(z, 2).bad() || !std::isfinite(z))
        throw Error(Code::InvalidComponents,
                    "ContourPoint has invalid number of components " + where());
    contour.z = z;
    // Bulk conversion is done through the decimal string class, so an element stored with another
    // value representation gives a null pointer and is refused. The call replaces the numbers that
    // the previous contour left in `values`.
    auto* decimals = dynamic_cast<DcmDecimalString*>(data);
    if (decimals == nullptr || decimals->getFloat64Vector(values).bad() ||
        std::any_of(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }))
        throw Error(Code::InvalidContourData,
                    "ContourPoint vector could not be retrieved from data string for " + where());
    // The count is checked against the values actually present before any room is reserved.
    if (values.size() != 3 * static_cast<std::uint64_t>(n))
        throw Error(Code::ContourDataLength,
                    "ContourData has invalid number of points for " + where());
    contour.points.reserve(static_cast<std::size_t>(n) + 1);
    for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
        // Point k has its z at value 3 * k + 2, so for point 1 that is value 5. Against a first z
        // of 10, a z of 10.000005 passes and 10.00002 is refused.
        if (!(std::fabs(values[3 * k + 2] - z) < PLANE_TOLERANCE))
            throw Error(Code::ContourNotPlanar,
                        "z-coordinate at index '" + std::to_string(3 * k + 2) +
                            "' does not match the first z-coordinate found in the contour data.");
        contour.points.emplace_back(values[3 * k], values[3 * k + 1]);
    }
    // Closes the polygon using the extra place reserved above. A square of four vertices is stored
    // as five points, and a contour with a single vertex as two equal points.
    contour.points.push_back(contour.points.front());
}

// One contour whose points are read apart from the others: its item (touched by one thread
// only), its ROI and index, where its points go and what reading them gave.
struct ContourTask {
    DcmItem* item;
    StructureSetRoi* roi;
    unsigned long index;
    // An index and not a pointer, because queueContours keeps appending to the ROI's contours, and
    // a reallocation would leave pointers to earlier ones dangling.
    std::size_t slot;  // in the ROI's contours
    // Null after a successful read. It is written by the worker that drew the task and looked at
    // only after readContours has returned.
    std::exception_ptr error;
};

// Checks one ROI's contour items and queues their points for reading.
void queueContours(DcmItem& roiContour, StructureSetRoi& roi, std::vector<ContourTask>& tasks) {
    DcmSequenceOfItems* contours = findSequence(roiContour, DCM_ContourSequence);
    // Not an error here: the ROI just stays without contours, and the end of getStructureSet
    // decides whether it is erased or refused.
    if (contours == nullptr)
        return;
    for (unsigned long j = 0; j < contours->card(); ++j) {
        DcmItem* item = contours->getItem(j);
        if (item == nullptr)
            throw Error(Code::MissingItem, "ContourSequence of ROI '" + roi.getName() +
                                               "' does not contain item with contourIndex '" +
                                               std::to_string(j) + "'.");
        std::string type;
        if (!readText(*item, DCM_ContourGeometricType, type) ||
            (upperCasedAscii(type) != CLOSED_PLANAR && upperCasedAscii(type) != POINT))
            throw Error(Code::InvalidContourType,
                        "ContourSequence of ROI '" + roi.getName() +
                            "' has a contour with missing or invalid contour-type (contourIndex '" +
                            std::to_string(j) + "').");
        // The slot is taken before the empty contour is appended, so it names that contour. It can
        // differ from j: if two ROIContourSequence items refer to the same ROI and the first holds
        // two contours, the second item's contour 0 goes to slot 2.
        tasks.push_back({item, &roi, j, roi.getContours().size(), nullptr});
        roi.getContours().emplace_back();
    }
}

// Runs on a worker. Tasks may share an ROI, but each writes only to its own slot, and the contour
// list itself no longer grows at this stage. The inner handler adds the contour and ROI to the
// message and nests the original error.
void readContour(ContourTask& task, OFVector<Float64>& values) {
    try {
        try {
            readContourPoints(*task.item, task.roi->getName(), task.index,
                              task.roi->getContours()[task.slot], values);
        } catch (const std::exception& e) {
            std::throw_with_nested(
                Error(Code::ContourFailed, "Error when reading contour with contourIndex '" +
                                               std::to_string(task.index) + "' of ROI'" +
                                               task.roi->getName() + "': " + e.what()));
        }
    } catch (...) {
        // Stores whatever was thrown, including the error just composed by the inner handler. An
        // exception that left a plain thread's function would end the program, and readROIs needs
        // all the errors to choose the first in file order.
        task.error = std::current_exception();
    }
}

// Reads the points of every task on the workers, each task's item on one thread. The text of
// the contour data is most of a large structure set's reading.
void readContours(std::vector<ContourTask>& tasks) {
    // No more workers than contours are started, and a structure set without contours starts none.
    const unsigned workers =
        static_cast<unsigned>(std::min<std::size_t>(thread_split::worker_count(), tasks.size()));
    if (workers == 0)
        return;
    std::atomic<std::size_t> next{0};
    // The range passed to the function is ignored; work is shared out by the counter instead, so a
    // worker that meets short contours simply draws more of them. The captured locals must stay
    // alive until the last worker is done.
    thread_split::run(0, workers, workers, [&](unsigned, unsigned) {
        // One worker's room for the numbers of every contour it reads, reused: the
        // numbers leave no freed memory behind in the worker's pool.
        OFVector<Float64> values;
        // The atomic post-increment hands out each index once. With three tasks and two workers,
        // 0, 1 and 2 are drawn in some split, and each worker stops at its first number of 3 or
        // more.
        for (std::size_t k = next++; k < tasks.size(); k = next++)
            readContour(tasks[k], values);
    });
}

// Fails as reading the contours one after the other in the file's order would: with the first
// error, of a contour's points or of the items around them.
void readROIs(DcmDataset& dataset, RoiList& rois, const RoiIndex& index) {
    DcmSequenceOfItems* sequence = findSequence(dataset, DCM_ROIContourSequence);
    if (sequence == nullptr)
        throw Error(Code::MissingSequence,
                    "DicomRTstruct-file does not contain ROIContourSequence");
    // A different length is only worth a warning here, because the items are matched by ROI number
    // and ROIs without contours are dealt with later.
    if (sequence->card() != rois.size())
        logWarning(RECORD_SOURCE(__func__),
                   "DICOM StructureSet: Lengths of StructureSetROISequence and "
                   "ROIContourSequence do not match in DicomRTstruct-file.");
    std::vector<ContourTask> tasks;
    std::exception_ptr stopped;  // the first error outside the contours' points
    // An error here stops the queueing but is held back, since a contour queued earlier may have
    // bad points. If item 1 has bad contour data and item 3 an unknown ROI number, the error of
    // item 1 must be the one reported.
    try {
        for (unsigned long i = 0; i < sequence->card(); ++i) {
            const ReferringItem referring =
                referringItem(*sequence, i, "ROIContourSequence", rois, index);
            queueContours(referring.item, referring.roi, tasks);
        }
    } catch (...) {
        stopped = std::current_exception();
    }
    readContours(tasks);
    // The tasks stand in file order, so the error that is thrown does not depend on which worker
    // finished first.
    for (const ContourTask& task : tasks)
        if (task.error)
            std::rethrow_exception(task.error);
    // Comes last because the place where queueing stopped lies behind all the queued contours in
    // the file.
    if (stopped)
        std::rethrow_exception(stopped);
}

// Chooses one density from the ROI's physical properties: the first relative mass density wins and
// ends the search, otherwise the last relative electron density counts, converted to a mass
// density. With electron 1.1 followed by mass 1.05, the ROI gets 1.05.
void readDensity(DcmItem& observation, StructureSetRoi& roi) {
    DcmSequenceOfItems* properties = findSequence(observation, DCM_ROIPhysicalPropertiesSequence);
    if (properties == nullptr || properties->card() == 0)
        return;
    const std::string which =
        "(roiNumber: '" + std::to_string(roi.getNumber()) + "', roi name: '" + roi.getName() + "')";
    double candidate = -1.0;
    for (unsigned long k = 0; k < properties->card(); ++k) {
        DcmItem* item = properties->getItem(k);
        if (item == nullptr)
            throw Error(Code::MissingItem,
                        "RTROIObservationsSequence item " + which +
                            " does not contain physical property item with index '" +
                            std::to_string(k) + "'.");
        std::string property;
        // An item without a readable property name, or with some other property, is passed over;
        // once a density is named, though, its value must be present and finite.
        if (!readText(*item, DCM_ROIPhysicalProperty, property))
            continue;
        property = upperCasedAscii(property);
        if (property != REL_MASS_DENSITY && property != REL_ELEC_DENSITY)
            continue;
        double value = 0.0;
        if (!readFinite(*item, DCM_ROIPhysicalPropertyValue, 0, value))
            throw Error(Code::MissingDensityValue,
                        "Density value not present in RTROIObservationsSequence " + which + ".");
        if (property == REL_MASS_DENSITY) {
            candidate = value;
            break;
        }
        candidate = relativeElectronToMassDensity(value);
    }
    // A candidate still at -1 or a negative value from the file leaves the ROI marked as having no
    // density; 0 counts as a density.
    if (candidate >= 0.0)
        roi.setDensity(static_cast<float>(candidate));
}

void readDensities(DcmDataset& dataset, RoiList& rois, const RoiIndex& index) {
    DcmSequenceOfItems* sequence = findSequence(dataset, DCM_RTROIObservationsSequence);
    if (sequence == nullptr)
        throw Error(Code::MissingSequence,
                    "DicomRTstruct-file does not contain RTROIObservationsSequence");
    // Stricter than readROIs: here a different number of items is an error and not a warning.
    if (sequence->card() != rois.size())
        throw Error(Code::SequenceLengthMismatch,
                    "Lengths of StructureSetROISequence and RTROIObservationsSequence do not "
                    "match in DicomRTstruct-file.");
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        const ReferringItem referring =
            referringItem(*sequence, i, "RTROIObservationsSequence", rois, index);
        readDensity(referring.item, referring.roi);
    }
}

// Goes down from frame of reference to study to series, with exactly one item allowed at each
// level, and then collects the UID of each image of that series. The results go to the two
// reference parameters, and the UID list holds at least one entry on success.
void readReferences(DcmDataset& dataset, std::string& frameOfReferenceUID,
                    std::vector<std::string>& referencedUIDs) {
    DcmItem& frame = onlyItem(dataset, DCM_ReferencedFrameOfReferenceSequence,
                              "ReferencedFrameOfReferenceSequence");
    if (!readText(frame, DCM_FrameOfReferenceUID, frameOfReferenceUID))
        throw Error(Code::MissingAttribute,
                    "Error reading mandatory Dicom-tag (FrameOfReferenceUID)");
    DcmItem& study = onlyItem(frame, DCM_RTReferencedStudySequence, "RTReferencedStudySequence");
    DcmItem& series = onlyItem(study, DCM_RTReferencedSeriesSequence, "RTReferencedSeriesSequence");
    DcmSequenceOfItems* images = findSequence(series, DCM_ContourImageSequence);
    if (images == nullptr)
        throw Error(Code::MissingSequence,
                    "DicomRTstruct-file does not contain ContourImageSequence");
    if (images->card() == 0)
        throw Error(Code::ItemCount,
                    "DicomRTstruct-file does not contain any items in ContourImageSequence");
    referencedUIDs.clear();
    referencedUIDs.reserve(images->card());
    for (unsigned long i = 0; i < images->card(); ++i) {
        DcmItem* item = images->getItem(i);
        if (item == nullptr)
            throw Error(Code::MissingItem,
                        "DicomRTstruct-file, ContourImageSequence, could not obtain item " +
                            std::to_string(i));
        std::string uid;
        if (!readText(*item, DCM_ReferencedSOPInstanceUID, uid))
            throw Error(Code::MissingUID, "Error while reading ReferencedSOPInstanceUID");
        referencedUIDs.push_back(uid);
    }
}

// Runs one reading step; its failure becomes the QuietError that names the file.
template <class Step>
void guarded(const std::string& fileName, Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        std::throw_with_nested(QuietError(
            QuietCode::ContentFailed,
            "Error occurred when reading DicomRTstruct-file '" + fileName + "': " + e.what()));
    }
}

}  // namespace

std::unique_ptr<StructureSet> StructureSetReader::getStructureSet(const std::string& fileName) {
    if (fileName.empty())
        throw Error(Code::EmptyFileName, "File name of DicomRTstruct-file not available.");

    // Declared before the file object, so it is destroyed after it and is still in force while the
    // file is released. It also ties this function to the main thread.
    const DcmtkLogCapture capture;
    // Owns the dataset and the items that the reading steps and contour tasks point into, so it
    // has to live until the workers are done.
    DcmFileFormat file;
    try {
        if (loadDicomFile(file, fileName).bad())
            throw Error(Code::FileNotReadable, "Could not read structure set file " + fileName);
    } catch (const std::exception& e) {
        std::throw_with_nested(
            QuietError(QuietCode::LoadFailed,
                       "Error reading DicomRTstruct-file '" + fileName + "': " + e.what()));
    }
    DcmDataset* dataset = file.getDataset();
    if (dataset == nullptr)
        throw QuietError(QuietCode::NoDataset,
                         "Error interpreting DicomRTstruct-file '" + fileName + "'.");

    std::string sopClass;
    if (!readText(*dataset, DCM_SOPClassUID, sopClass))
        throw Error(Code::MissingAttribute, mandatoryTag("SOPClassUID", fileName));
    // Tested before the contents, so that another kind of DICOM file is reported as such and not
    // as a structure set with something missing.
    if (sopClass != RT_STRUCTURE_SET_STORAGE)
        throw Error(Code::NotStructureSet, "DicomRTStruct-file '" + fileName +
                                               "' does not have RT-structure set SOPClassUID.");

    struct Identifier {
        const char* keyword;
        DcmTagKey tag;
        std::string value;
    };
    // The order of this table is fixed by the return statement, which picks the values by
    // position: the StructureSet takes the patient ID, entry 1, before the name, entry 0.
    Identifier ids[] = {{"PatientName", DCM_PatientName, {}},
                        {"PatientID", DCM_PatientID, {}},
                        {"StudyInstanceUID", DCM_StudyInstanceUID, {}},
                        {"SOPInstanceUID", DCM_SOPInstanceUID, {}}};
    for (Identifier& id : ids)
        if (!readText(*dataset, id.tag, id.value))
            throw Error(Code::MissingAttribute, mandatoryTag(id.keyword, fileName));

    std::unique_ptr<RoiList> rois = readRoiList(*dataset);
    // Must come before the index is built. ROIs numbered 7, 2, 5 in the file end up as 2, 5, 7, so
    // number 7 is found at position 2. The stable sort keeps ROIs with equal numbers in file
    // order.
    std::stable_sort(
        rois->begin(), rois->end(),
        [](const std::unique_ptr<StructureSetRoi>& a, const std::unique_ptr<StructureSetRoi>& b) {
            return a->getNumber() < b->getNumber();
        });
    RoiIndex index;
    // emplace does not replace an existing entry, so if a number occurs twice, references to it go
    // to the ROI that comes first in the file.
    for (unsigned position = 0; position < rois->size(); ++position)
        index.emplace((*rois)[position]->getNumber(), position);

    // Without ROIs the contour and observation sequences are not asked for, but the frame of
    // reference and image references below still are.
    if (!rois->empty()) {
        guarded(fileName, [&] { readROIs(*dataset, *rois, index); });
        guarded(fileName, [&] { readDensities(*dataset, *rois, index); });
    }
    std::string frameOfReferenceUID;
    std::vector<std::string> referencedUIDs;
    guarded(fileName, [&] { readReferences(*dataset, frameOfReferenceUID, referencedUIDs); });

    // Done only now, because erasing shifts the positions stored in the index. A density without
    // contours has no region to apply to and is refused; an ROI with neither is logged and
    // dropped.
    for (auto roi = rois->begin(); roi != rois->end();) {
        if (!(*roi)->getContours().empty()) {
            ++roi;
        } else if ((*roi)->getDensity() >= 0.0f) {
            throw QuietError(QuietCode::DensityWithoutContours,
                             "ROI " + (*roi)->getName() +
                                 " carried mass density setting, but no contours were provided.");
        } else {
            // The name is logged first, since erase destroys the ROI that holds it.
            logErasedRoi((*roi)->getName());
            roi = rois->erase(roi);
        }
    }

    // The constructor takes `rois` by reference and moves the list out, so the local pointer is
    // null afterwards.
    return std::make_unique<StructureSet>(ids[1].value, ids[0].value, ids[2].value, ids[3].value,
                                          referencedUIDs, frameOfReferenceUID, rois);
}
