/*
 * Holds the result of one import and serves the session from it: settings, patient model, plan
 * data and beam models go out, computed doses come in, and summaries and dose files are stored.
 * The constructor refuses an incomplete import, which lets the later methods dereference its parts
 * directly. A dose passes through evaluateSpecificationPoints into the patient model factory, and
 * storeDose later takes the factory's sum from there. Failures reported as Error are logged when
 * the Error object is built.
 */
#include "plancalc/import/AllDataManager.h"

#include <boost/filesystem.hpp>
#include <exception>
#include <stdexcept>

#include "plancalc/frame/ClientLog.h"
#include "plancalc/frame/ConfigurationDirectory.h"
#include "plancalc/frame/SessionArgumentsReader.h"
#include "plancalc/import/ImportedData.h"
#include "plancalc/import/importDataDirectory.h"
#include "plancalc/import/importSteps.h"
#include "plancalc/patient/orientationFlips.h"
#include "plancalc/results/PlanSummaryWriter.h"
#include "plancalc/results/ResultStorage.h"
#include "plancalc/results/evaluateSpecificationPoints.h"

namespace {

const char* const DEFAULT_SCRIPT = "DosvaraDefault.xml";

}  // namespace

// Building an Error writes the log record, so a throw site needs no logging of its own, and
// wrapping one Error in another would log the failure twice.
AllDataManager::Error::Error(const std::string& message) : message_(message) {
    logErrorRecord(message_, __LINE__, __FILE__, __func__);
}

AllDataManager::AllDataManager(const std::string& dataDirectory, const std::string& outputDirectory)
    : AllDataManager(importDataDirectory(dataDirectory, outputDirectory)) {}

AllDataManager::AllDataManager(ImportResult result) : result_(std::move(result)) {
    checkComplete();
}

AllDataManager::~AllDataManager() = default;

// Guards the dereferences in the other methods. The pointers are tested first because the last
// check already reads the plan data factory; there, three specification points require exactly
// three result entries, and none require none.
void AllDataManager::checkComplete() const {
    if (!result_.arguments)
        throw std::invalid_argument("AllDataManager: import result without settings");
    const ImportedData* data = result_.importedData.get();
    if (!data || !data->imageSet || !data->plan || !data->patientModelFactory ||
        !data->planDataFactory)
        throw std::invalid_argument(
            "AllDataManager: imported data without image set, plan, patient model or plan data");
    if (result_.specificationPointResults.size() !=
        data->planDataFactory->getSpecificationPoints().size())
        throw std::invalid_argument(
            "AllDataManager: imported data without one result per specification point");
}

std::string AllDataManager::getConfigurationDirectory() {
    return ConfigurationDirectory::path();
}

std::unique_ptr<SessionArguments> AllDataManager::loadDefaultScript() {
    const std::string directory = getConfigurationDirectory();
    // The two parts are joined without a separator, so the directory string has to end with one.
    const std::string script = directory + DEFAULT_SCRIPT;
    // A directory that happens to bear the script's name also counts as missing.
    if (!boost::filesystem::is_regular_file(script))
        throw Error(std::string("Mandatory Default Script File '") + DEFAULT_SCRIPT +
                    "' not present in '" + directory + "'");
    std::unique_ptr<SessionArguments> arguments;
    SessionArgumentsReader::readScript(script, arguments, 0);
    return arguments;
}

// Works on the import passed in and not on result_. Its imported data, image set and plan must
// already be set.
void AllDataManager::initializeSpecificSessionArguments(ImportResult& import,
                                                        const std::string& dataDirectory) {
    const ImportedData& data = *import.importedData;
    importSteps::applySettingsLayers(import.arguments, *data.imageSet, *data.plan,
                                     getConfigurationDirectory(), dataDirectory);
}

// Dereferences the settings as well as the plan, so the import's arguments must exist before this
// call.
void AllDataManager::assignMachineIDsToPlanComponents(ImportResult& import) {
    importSteps::assignMachineIDsToPlanComponents(*import.importedData->plan, *import.arguments,
                                                  getConfigurationDirectory());
}

const std::string& AllDataManager::getServerAddress() const {
    return result_.arguments->server();
}

bool AllDataManager::getRemoteInterface() const {
    return result_.arguments->remoteInterface();
}

const SessionArguments& AllDataManager::getSessionArguments() const {
    return *result_.arguments;
}

const std::vector<BeamModelVersionEntry>& AllDataManager::getBeamModels() const {
    return result_.beamModels;
}

// For example, study "1.2" and instance "3.4" give "1.2/3.4".
std::string AllDataManager::getPlanID() const {
    return result_.studyInstanceUID + "/" + result_.sopInstanceUID;
}

const Tavri::PatientModel& AllDataManager::getPatientModel() const {
    return *result_.importedData->patientModelFactory->getPatientModel();
}

// An Error from below has already been logged and passes through unchanged. Other standard
// exceptions become an Error with the same text, so callers can catch a single type for them.
const Tavri::PlanData& AllDataManager::getPlanData(const Tavri::MachineSpecification& machine) {
    try {
        return *result_.importedData->planDataFactory->getPlanData(machine);
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(e.what());
    }
}

std::string AllDataManager::getCorrectionsDescription(const Tavri::MachineSpecification& machine) {
    try {
        return result_.importedData->planDataFactory->getCorrectionsDescription(machine);
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(e.what());
    }
}

// Has the same name as the free function it calls, hence the leading :: there; without it, lookup
// would stop at this member.
void AllDataManager::evaluateSpecificationPoints(const Tavri::CubicArray<float>& dose,
                                                 const BeamModelVersionEntry& entry) {
    const ImportedData& data = *result_.importedData;
    PatientModelFactory& factory = *data.patientModelFactory;
    const SpecificationPointGrid grid{*factory.getGridSize(), *factory.getGridDimensions(),
                                      factory.getDensityGrid().get(),
                                      data.imageSet->getPatientPosition()};
    ::evaluateSpecificationPoints(dose, entry.ModelID, grid,
                                  data.planDataFactory->getSpecificationPoints(),
                                  result_.specificationPointResults);
    // Comes after the evaluation, so a dose whose evaluation throws is not added to the factory.
    factory.addDoseGrid(dose);
}

// Has to be called before storeDose, which passes on whatever text is held at that time.
void AllDataManager::setBeamModelDescription(const std::string& description) {
    beamModelDescription_ = description;
}

void AllDataManager::storeRoiSummary() const {
    const PatientModelFactory* factory = result_.importedData->patientModelFactory.get();
    // Hands over a callable instead of a finished analysis, leaving it to the storing code when to
    // compute it. The captured pointer stays owned by result_.
    ResultStorage::storeRoiSummary([factory]() { return factory->getRoiAnalysis(); },
                                   result_.arguments->outputDirectory());
}

void AllDataManager::storeDose() {
    const ImportedData& data = *result_.importedData;
    const PatientModelFactory& factory = *data.patientModelFactory;
    // Checked before the flip below, which dereferences the sum.
    if (!factory.getDoseSum())
        throw Error("No dose has been received");
    // The image set's orientation, once for the histograms and the RT Dose file.
    const boost::shared_ptr<Tavri::CubicArray<float>> dose =
        flipCubicArray(*factory.getDoseSum(), data.imageSet->getPatientPosition());
    std::string written;
    try {
        // Passes borrowed pointers: most belong to result_, while the flipped dose is a local that
        // is released when this method returns.
        written = ResultStorage::storeDose(
            {result_.arguments.get(), data.imageSet.get(), data.plan.get(),
             &result_.specificationPointResults, dose.get(), *factory.getGridSize(),
             *factory.getFirstVoxelPosition(), factory.getRoiVoxelLists().get(),
             beamModelDescription_, data.planFromDicom});
    } catch (const PlanSummaryWriter::Error& e) {
        // Keeps the writer's exception nested inside the new Error, so its cause can still be
        // unpacked. Exceptions of unrelated types leave this method as they are.
        std::throw_with_nested(Error(e.what()));
    }
    // Reached only after storing succeeded, so a failed job never reports itself as finished.
    logState(RECORD_SOURCE(__func__), "JobFinished=\"", written, "\"");
}
