#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "DesktopClientDICOM/ImageSet.h"
#include "DesktopClientDICOM/PlanComponents.h"
#include "DesktopClientResampler/patient_model.h"
#include "dosewire/CubicArray.h"
#include "dosewire/GridSize.h"
#include "plancalc/frame/MessageError.h"
#include "plancalc/frame/SessionArguments.h"
#include "plancalc/patient/RoiAnalysis.h"
#include "plancalc/results/SpecificationPointResult.h"

// The results of a completed run in the output directory: dose-volume histograms, plan
// summary and RT Dose file, in this order; and the region-of-interest summary job.
class ResultStorage {
public:
    class Error : public MessageError {
    public:
        enum Code { INCOMPLETE_ROI_SUMMARY, ROI_SUMMARY_NOT_A_FILE };
        // Writes no record; the caller records it.
        Error(Code code, const std::string& message) : MessageError(message), code_(code) {}
        Code code() const noexcept { return code_; }

    private:
        Code code_;
    };

    struct Inputs {
        const SessionArguments* arguments;
        const ImageSet* imageSet;
        const PlanComponents* plan;
        const std::vector<SpecificationPointResult>* specificationPoints;
        // The summed dose mirrored into the image set's orientation.
        const Tavri::CubicArray<float>* imageOrderDose;
        Tavri::GridSize gridSize;
        std::array<double, 3> firstVoxelPosition;          // patient coordinates, mm
        const resample3d::roi_voxel_lists* roiVoxelLists;  // may be null
        std::string beamModelDescription;
        // The plan's SOP instance UID is a DICOM RT Plan's, which the RT Dose references.
        bool planFromDicom = true;
    };

    // Writes the results and returns the RT Dose file's path. Raises PlanSummaryWriter::Error
    // (before the RT Dose file) and DvhWriteError, each with its record; DoseWriter::Error and
    // computeDVH's std::runtime_error for a dose it cannot bin, without one.
    static std::string storeDose(const Inputs& inputs);

    // The region-of-interest summary job. A failure of the statistics or a summary file that
    // cannot be created ends it after its Error record; a file that was created but not
    // written completely is removed and raises Error INCOMPLETE_ROI_SUMMARY; a summary name
    // that is not a regular file is left as it was and raises Error ROI_SUMMARY_NOT_A_FILE.
    static void storeRoiSummary(
        const std::function<boost::shared_ptr<std::vector<RoiAnalysis>>()>& analysis,
        const std::string& outputDirectory);
};
