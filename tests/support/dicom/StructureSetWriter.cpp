/*
 * Builds an RT Structure Set dataset from a StructureSetSpec and saves it. makeStructureSet first
 * writes the general attributes, then the chain from frame of reference through study and series
 * to the images, and last the regions of interest. A region is spread over three parallel
 * sequences, which share its position in the vector and its number. The item helper reaches nested
 * items by index, and contourData turns vertices into the text of one attribute.
 */
#include "tests/support/dicom/StructureSetWriter.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <iomanip>
#include <sstream>

namespace dicomfixtures {

namespace {

const char* const RT_STRUCTURE_SET_STORAGE = "1.2.840.10008.5.1.4.1.1.481.3";
const char* const CT_IMAGE_STORAGE = "1.2.840.10008.5.1.4.1.1.2";

// Returns the item at this index, creating the sequence and the item when they are missing. Asking
// again for the same index gives the same item, unlike an append. The parent keeps ownership.
DcmItem* item(DcmItem& parent, const DcmTagKey& sequence, long index) {
    DcmItem* result = nullptr;
    parent.findOrCreateSequenceItem(sequence, result, index);
    return result;
}

std::string contourData(const FixtureContour& contour) {
    std::ostringstream out;
    // The stream default of 6 significant digits would turn 123.45678 into 123.457; with 10 it
    // stays whole.
    out << std::setprecision(10);
    bool first = true;
    for (const auto& p : contour.points)
        for (double v : p) {
            // Vertices run together as x\y\z\x\y\z without a mark between points, so the separator
            // goes before each number but the first. Points (1, 2, 5) and (3, 2, 5) give
            // 1\2\5\3\2\5.
            out << (first ? "" : "\\") << v;
            first = false;
        }
    return out.str();
}

}  // namespace

FixtureContour squareContour(double cx, double cy, double half, double z) {
    FixtureContour c;
    // Corners follow the outline, so neighbours in the list share a side. With centre (0, 0), half
    // 10 and z 5 they are (-10, -10, 5), (10, -10, 5), (10, 10, 5) and (-10, 10, 5).
    c.points = {{cx - half, cy - half, z},
                {cx + half, cy - half, z},
                {cx + half, cy + half, z},
                {cx - half, cy + half, z}};
    return c;
}

std::unique_ptr<DcmFileFormat> makeStructureSet(const StructureSetSpec& spec) {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset& d = *file->getDataset();
    putSop(d, RT_STRUCTURE_SET_STORAGE, spec.sopInstanceUID, "RTSTRUCT");
    putPatient(d, spec.patient);
    d.putAndInsertString(DCM_SeriesInstanceUID, newUID().c_str());
    d.putAndInsertString(DCM_StructureSetLabel, "Fixture");
    d.putAndInsertString(DCM_StructureSetDate, "20261226");
    d.putAndInsertString(DCM_StructureSetTime, "121000");

    // The references are nested: frame of reference, study, series, images. The frame UID is the
    // one the regions name below, which ties their coordinates to this frame.
    DcmItem* frame = item(d, DCM_ReferencedFrameOfReferenceSequence, 0);
    frame->putAndInsertString(DCM_FrameOfReferenceUID, spec.patient.frameOfReferenceUID.c_str());
    DcmItem* study = item(*frame, DCM_RTReferencedStudySequence, 0);
    study->putAndInsertString(DCM_ReferencedSOPClassUID, "1.2.840.10008.3.1.2.3.1");
    study->putAndInsertString(DCM_ReferencedSOPInstanceUID, spec.patient.studyInstanceUID.c_str());
    DcmItem* series = item(*study, DCM_RTReferencedSeriesSequence, 0);
    series->putAndInsertString(DCM_SeriesInstanceUID, spec.referencedSeriesUID.c_str());
    // With no image UIDs the loop does not run, and the series item has no ContourImageSequence.
    for (std::size_t i = 0; i < spec.referencedImageUIDs.size(); ++i) {
        DcmItem* image = item(*series, DCM_ContourImageSequence, static_cast<long>(i));
        image->putAndInsertString(DCM_ReferencedSOPClassUID, CT_IMAGE_STORAGE);
        image->putAndInsertString(DCM_ReferencedSOPInstanceUID,
                                  spec.referencedImageUIDs[i].c_str());
    }

    // The three ROI sequences are written even without ROIs, as empty sequences.
    d.insertEmptyElement(DCM_StructureSetROISequence);
    d.insertEmptyElement(DCM_ROIContourSequence);
    d.insertEmptyElement(DCM_RTROIObservationsSequence);
    // This must come after the empty sequences are inserted, because inserting an empty element
    // replaces an existing one and would drop the items made here.
    for (std::size_t r = 0; r < spec.rois.size(); ++r) {
        const FixtureRoi& roi = spec.rois[r];
        const long index = static_cast<long>(r);
        // The number joins the three items of a region, while the index places them. Numbers are
        // not checked for duplicates, and FixtureRoi defaults to 1, so a spec with several regions
        // has to set them apart.
        const std::string number = std::to_string(roi.number);
        DcmItem* info = item(d, DCM_StructureSetROISequence, index);
        info->putAndInsertString(DCM_ROINumber, number.c_str());
        info->putAndInsertString(DCM_ReferencedFrameOfReferenceUID,
                                 spec.patient.frameOfReferenceUID.c_str());
        info->putAndInsertString(DCM_ROIName, roi.name.c_str());
        info->putAndInsertString(DCM_ROIGenerationAlgorithm, "MANUAL");

        DcmItem* contours = item(d, DCM_ROIContourSequence, index);
        contours->putAndInsertString(DCM_ROIDisplayColor, "255\\0\\0");
        contours->putAndInsertString(DCM_ReferencedROINumber, number.c_str());
        for (std::size_t c = 0; c < roi.contours.size(); ++c) {
            const FixtureContour& contour = roi.contours[c];
            DcmItem* ci = item(*contours, DCM_ContourSequence, static_cast<long>(c));
            ci->putAndInsertString(DCM_ContourGeometricType, contour.type.c_str());
            // Counts vertices, not numbers: a square has 4 points and 12 values in ContourData.
            ci->putAndInsertString(DCM_NumberOfContourPoints,
                                   std::to_string(contour.points.size()).c_str());
            // Contour numbers start at 1, item indexes at 0.
            ci->putAndInsertString(DCM_ContourNumber, std::to_string(c + 1).c_str());
            ci->putAndInsertString(DCM_ContourData, contourData(contour).c_str());
        }

        DcmItem* observation = item(d, DCM_RTROIObservationsSequence, index);
        observation->putAndInsertString(DCM_ObservationNumber, number.c_str());
        observation->putAndInsertString(DCM_ReferencedROINumber, number.c_str());
        observation->putAndInsertString(DCM_RTROIInterpretedType, "ORGAN");
        observation->putAndInsertString(DCM_ROIInterpreter, "");
        for (std::size_t p = 0; p < roi.physicalProperties.size(); ++p) {
            DcmItem* property =
                item(*observation, DCM_ROIPhysicalPropertiesSequence, static_cast<long>(p));
            property->putAndInsertString(DCM_ROIPhysicalProperty,
                                         roi.physicalProperties[p].first.c_str());
            property->putAndInsertString(DCM_ROIPhysicalPropertyValue,
                                         roi.physicalProperties[p].second.c_str());
        }
    }
    return file;
}

// For a dataset that is to be changed before saving, call makeStructureSet instead.
std::string writeStructureSet(const StructureSetSpec& spec, const std::string& path) {
    std::unique_ptr<DcmFileFormat> file = makeStructureSet(spec);
    return saveFile(*file, path);
}

}  // namespace dicomfixtures
