#include "plancalc/import/importDataDirectory.h"

#include <malloc.h>

#include "DesktopClientDICOM/SpatialRegistrationReader.h"
#include "plancalc/frame/SessionArgumentsReader.h"
#include "plancalc/import/ImportedData.h"
#include "plancalc/import/importRecords.h"
#include "plancalc/import/importSteps.h"

using namespace importSteps;

namespace {

// Hands what the import has freed back to the system. The files are parsed, and the model
// built, on threads whose memory pools keep what is freed on another thread resident, where
// the later steps, on other threads, cannot reuse it: the peak would hold it twice.
void returnFreedMemory() {
    malloc_trim(0);
}

}  // namespace

AllDataManager::ImportResult importDataDirectory(const std::string& dataDirectory,
                                                 const std::string& outputDirectory) {
    AllDataManager::ImportResult result;
    result.importedData = std::make_unique<ImportedData>();
    ImportedData* const data = result.importedData.get();
    result.arguments = AllDataManager::loadDefaultScript();
    const std::string configuration = AllDataManager::getConfigurationDirectory();
    SessionArgumentsReader::assignDataDirectoryFiles(dataDirectory, *result.arguments);

    PlanningFiles files = readPlanningFiles(*result.arguments, data->imageSet);
    returnFreedMemory();  // the parsed files, the structure set's as large as its file
    const ImageSet& imageSet = *data->imageSet;
    PlanSource source = readPlanSources(*result.arguments, imageSet, configuration);
    data->plan = source.plan;
    data->sectors = source.sectors;
    data->planFromDicom = source.planFromDicom;
    PlanComponents& plan = *data->plan;
    checkPlanAgainstImageSet(*result.arguments, imageSet, plan);

    std::vector<std::shared_ptr<Registration>> registrations;
    if (!result.arguments->registrationFile().empty())
        registrations = rethrown<SpatialRegistrationReader::Error>([&] {
            return SpatialRegistrationReader::getRegistrations(
                result.arguments->registrationFile());
        });
    const std::shared_ptr<Registration> registration = validateFramesOfReference(
        imageSet.getFrameOfReferenceUID(), files.structureSet->getFrameOfReferenceUID(),
        plan.getFrameOfReferenceUID(), files.structureSet->getSOPInstanceUID(),
        plan.getReferencedStructureSetUID(), registrations);
    logState(RECORD_SOURCE(IMPORT), "DataImportComplete");

    AllDataManager::initializeSpecificSessionArguments(result, dataDirectory);
    completeSettings(*result.arguments, dataDirectory, outputDirectory);
    const SessionArguments& settings = *result.arguments;
    logState(RECORD_SOURCE(IMPORT), "ScriptImportComplete");
    if (source.outlineFromPlan && settings.externalDensityThreshold() < 0)
        warn(
            "Automatic outline detection was deactivated: make sure that a patient external "
            "contour exists");
    writeSessionRecovery(settings);
    checkOutlineAgainstErasedRegions(settings, *files.structureSet);
    files.structureSet->applyDensitySettings(settings.roiDensityMap(),
                                             settings.densityOverrideRanges());
    AllDataManager::assignMachineIDsToPlanComponents(result);

    buildModels(*data, files, registration.get(), settings, result);
    returnFreedMemory();  // the CT as read and the model's intermediate images
    result.studyInstanceUID = plan.getStudyInstanceUID();
    result.sopInstanceUID = plan.getSOPInstanceUID();
    return result;
}
