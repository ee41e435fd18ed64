/*
 * Stores a run's results in the output directory through the writers for histograms, plan summary,
 * dose and region summary. storeDose runs its steps in a fixed order with the dose last, so an
 * exception from an earlier step leaves the dose unwritten. storeRoiSummary is separate and more
 * lenient: a failed analysis is logged and ends the job, while a file cut short or a name that is
 * not a regular file fails the run.
 */
#include "plancalc/results/ResultStorage.h"

#include "DesktopClientDICOM/DoseWriter.h"
#include "plancalc/frame/ClientLog.h"
#include "plancalc/results/DoseVolumeHistogram.h"
#include "plancalc/results/PlanSummaryWriter.h"
#include "plancalc/results/RoiSummaryWriter.h"

std::string ResultStorage::storeDose(const Inputs& in) {
    const SessionArguments& arguments = *in.arguments;
    const std::string& output = arguments.outputDirectory();
    // An empty directory name switches the histograms off. Without voxel lists the computation
    // gets an empty set of regions.
    if (!arguments.dvhDirectory().empty()) {
        const resample3d::roi_voxel_lists none;
        const auto histograms = computeDVH(*in.imageOrderDose, in.gridSize,
                                           in.roiVoxelLists ? *in.roiVoxelLists : none);
        storeDVHs(*histograms, output + "/" + arguments.dvhDirectory());
    }

    const ImageSet& imageSet = *in.imageSet;
    const auto summary = createPlanSummary(
        *in.plan, *in.specificationPoints, imageSet.getSeriesInstanceUID(),
        imageSet.getSeriesDate(), imageSet.getSeriesTime(), imageSet.getStationName());
    PlanSummaryWriter::writeToFile(summary, output + "/" + PlanSummaryWriter::FILE_NAME);

    DoseWriter::Inputs dose{};
    dose.imageSet = &imageSet;
    // Passed on only for a plan from DICOM; otherwise the field keeps its value from the
    // initialisation above.
    if (in.planFromDicom)
        dose.planSOPInstanceUID = in.plan->getSOPInstanceUID();
    const std::string& planFrame = in.plan->getFrameOfReferenceUID();
    // The plan's frame of reference takes precedence; the image's is used only when the plan has
    // none.
    dose.frameOfReferenceUID = planFrame.empty() ? imageSet.getFrameOfReferenceUID() : planFrame;
    dose.dose = in.imageOrderDose;
    dose.voxelSize = in.gridSize;
    dose.uncertainty = arguments.minimumUncertainty();
    dose.calibration = arguments.calibration();
    dose.beamModelDescription = in.beamModelDescription;
    dose.origin = in.firstVoxelPosition;
    dose.outputDirectory = output;
    return DoseWriter::writeDose(dose);
}

// Takes the analysis as a callable so that its exceptions arise inside the first try block; a null
// result ends the job without a file. createRoiSummary runs outside both try blocks, so its
// exceptions reach the caller.
void ResultStorage::storeRoiSummary(
    const std::function<boost::shared_ptr<std::vector<RoiAnalysis>>()>& analysis,
    const std::string& outputDirectory) {
    boost::shared_ptr<std::vector<RoiAnalysis>> statistics;
    try {
        statistics = analysis();
    } catch (const std::exception& e) {
        logErrorRecord(e.what(), __LINE__, __FILE__, __func__);
        return;
    }
    if (!statistics)
        return;
    const std::string path = outputDirectory + "/" + RoiSummaryWriter::FILE_NAME;
    const auto summary = createRoiSummary(*statistics);
    try {
        RoiSummaryWriter::writeToFile(summary, path);
    } catch (const RoiSummaryWriter::Error& e) {
        // A file this job created and cut short fails the run (the writer has removed it), as
        // does a name that no result can be written to. One it could not create (a read-only
        // summary already there) ends the job.
        if (e.code() == RoiSummaryWriter::Error::CUT_SHORT)
            throw Error(Error::INCOMPLETE_ROI_SUMMARY,
                        "RoiSummary output file '" + path +
                            "' could not be written completely and was removed");
        if (e.code() == RoiSummaryWriter::Error::NOT_A_FILE)
            throw Error(Error::ROI_SUMMARY_NOT_A_FILE,
                        "RoiSummary output file '" + path + "' is not a regular file");
    }
}
