// The settings layers over the default script, the session recovery script and the beam
// model assignment.
#include "plancalc/frame/DictionaryReader.h"
#include "plancalc/frame/SessionArgumentsReader.h"
#include "plancalc/frame/SessionArgumentsWriter.h"
#include "plancalc/frame/upperCased.h"
#include "plancalc/import/importRecords.h"
#include "plancalc/import/importSteps.h"
#include "plancalc/patient/CTCalibrationReader.h"

namespace importSteps {

using Error = AllDataManager::Error;

namespace {

// Picks a density map by scanner model, study description and kernel. The settings stay as they
// are if the dictionary is absent, no key matches or the calibration cannot be obtained as a
// table.
void associateCTCalibration(SessionArguments& settings, const ImageSet& imageSet,
                            const std::string& configuration) {
    const std::string dictionaryFile = configuration + "CTCalibrationDictionary.xml";
    if (!present(dictionaryFile))
        return;
    const auto dictionary = DictionaryReader::readCTCalibrationMatch(dictionaryFile);
    const std::string& m = imageSet.getManufacturerModelName();
    const std::string& d = imageSet.getStudyDescription();
    const std::string& k = imageSet.getConvolutionKernel();
    // Points into the dictionary, which therefore has to stay alive until the entry's attribute
    // has been used.
    const DictionaryEntry* entry = nullptr;
    // Keys run from the most specific to the model alone, and the first hit wins. For model A,
    // description B and kernel C they are A_B_C, A_B_, A__C and A__. The underscores stay when a
    // field is left out, so A_B_ cannot be taken for A__B.
    for (const std::string& key :
         {m + "_" + d + "_" + k, m + "_" + d + "_", m + "__" + k, m + "__"}) {
        const auto found = dictionary->find(upperCasedKey(key));
        if (found != dictionary->end()) {
            entry = &found->second;
            break;
        }
    }
    if (!entry) {
        warn("CT Calibration Dictionary did not contain a valid entry for ManufacturerModelName: ",
             m);
        return;
    }
    const std::string& instance = entry->attribute(0);
    const auto table = CTCalibrationReader::readCalibrationInstance(configuration + instance);
    if (!table)
        return;
    logNotification(RECORD_SOURCE(IMPORT), "Associating HU-to-density map ", instance,
                    " from dictionary");
    settings.setHUToDensityMap(*table);
}

// Finds a script for the plan's machine, label and name and reads it into the settings. A missing
// dictionary is passed over silently, whereas a missing entry or script file gives a warning; in
// none of these cases does the import stop.
void readCaseClassScript(std::unique_ptr<SessionArguments>& settings, const PlanComponents& plan,
                         const std::string& configuration) {
    const std::string dictionaryFile = configuration + "CaseClassDictionary.xml";
    if (!present(dictionaryFile))
        return;
    const auto dictionary = DictionaryReader::readCaseClassMatch(dictionaryFile);
    const std::string t = upperCasedKey(plan.getTreatmentMachineName());
    const std::string l = upperCasedKey(plan.getRTPlanLabel());
    const std::string n = upperCasedKey(plan.getRTPlanName());
    // Full matches come first, then pairs, then single fields, so the order of this array is the
    // precedence. For machine T, label L and name N the keys are T_L_N, T_L_, T__N, _L_N, T__, _L_
    // and __N. An entry for the machine alone thus beats one for the label alone.
    const std::string keys[] = {
        t + "_" + l + "_" + n, t + "_" + l + "_", t + "__" + n, "_" + l + "_" + n, t + "__",
        "_" + l + "_",         "__" + n};
    const DictionaryEntry* entry = nullptr;
    for (const std::string& key : keys) {
        const auto found = dictionary->find(key);
        if (found != dictionary->end()) {
            entry = &found->second;
            break;
        }
    }
    if (!entry) {
        warn("No Case Class Specific Script found for: ", keys[0]);
        return;
    }
    const std::string& caseClass = entry->attribute(0);
    if (!present(configuration + caseClass)) {
        warn("Case Class Specific Script: ", caseClass, " not present");
        return;
    }
    SessionArgumentsReader::readScript(configuration + caseClass, settings, 1);
}

// A directory given by the caller wins over the one in the settings, and the data directory is the
// last resort. Only the directory from the settings is tested for existence here.
void chooseOutputDirectory(SessionArguments& settings, const std::string& dataDirectory,
                           const std::string& outputDirectory) {
    if (!outputDirectory.empty()) {
        settings.setOutputDirectory(outputDirectory);
    } else if (!settings.outputDirectory().empty()) {
        if (!boost::filesystem::is_directory(settings.outputDirectory()))
            throw Error("Specified output directory " + settings.outputDirectory() +
                        " does not exist");
    } else {
        settings.setOutputDirectory(dataDirectory);
    }
}

}  // namespace

// The layers act on the same settings one after another, so their order matters: the calibration
// match, then the case class script, then the script beside the data. Each is optional, and a
// missing file just leaves its layer out.
void applySettingsLayers(std::unique_ptr<SessionArguments>& settings, const ImageSet& imageSet,
                         const PlanComponents& plan, const std::string& configuration,
                         const std::string& dataDirectory) {
    associateCTCalibration(*settings, imageSet, configuration);
    readCaseClassScript(settings, plan, configuration);
    const std::string caseScript = dataDirectory + "/" + "DosvaraScript.xml";
    if (present(caseScript))
        SessionArgumentsReader::readScript(caseScript, settings, 2);
}

// Completeness is judged first, so incomplete settings fail before an output directory is chosen.
void completeSettings(SessionArguments& settings, const std::string& dataDirectory,
                      const std::string& outputDirectory) {
    if (!settings.isValid())
        throw Error("<Error>Terminated due to incomplete arguments.</Error>");
    chooseOutputDirectory(settings, dataDirectory, outputDirectory);
}

// The path is built from the output directory in the settings, so completeSettings has to run
// first. With that directory still empty, the path would be /SessionRecovery.xml in the file
// system root.
void writeSessionRecovery(const SessionArguments& settings) {
    const std::string path = settings.outputDirectory() + "/" + "SessionRecovery.xml";
    try {
        SessionArgumentsWriter::write(path, settings);
    } catch (const SessionArgumentsWriter::Error& e) {
        // Only this code gets a text of its own, since the user can act on it; other failures
        // share the general message.
        if (e.code() == SessionArgumentsWriter::Error::Code::NOT_A_FILE)
            throw Error("Could not write session recovery script: '" + path +
                        "' is not a regular file; nothing was written to it");
        throw Error("Could not write session recovery script");
    } catch (...) {
        throw Error("Could not write session recovery script");
    }
}

// Collects the regions that are set to be erased and exist in the structure set, then reports them
// in one message. A negative threshold means no automatic outline detection, so there is nothing
// to conflict with.
void checkOutlineAgainstErasedRegions(const SessionArguments& settings,
                                      const StructureSet& structureSet) {
    if (settings.externalDensityThreshold() < 0)
        return;
    std::string names;
    for (const RoiDensitySetting& entry : settings.roiDensityMap()) {
        // Only negative densities mean erasing. A density of 0.0 is an ordinary overwrite and
        // passes, which is why the message can recommend it.
        if (entry.Density >= 0)
            continue;
        for (const auto& roi : structureSet.getRois()) {
            if (roi->getName() == entry.ROI) {
                names += (names.empty() ? "" : ", ") + entry.ROI;
                // Stopping at the first match keeps a name from being listed twice for one setting
                // when two regions share it.
                break;
            }
        }
    }
    if (!names.empty())
        check(settings.validateStructureSetIntegrity(), true,
              "Automatic detection of patient outline via ExternalDensityThreshold should not be "
              "used with erase option for ROIs. Use density overwrite with 0.0 instead for ROIs: " +
                  names + ".");
}

// Gives each beam its model ID, from the machine in the settings or else from the dictionary. It
// has to run before buildModels, which collects its beam models from these IDs.
void assignMachineIDsToPlanComponents(PlanComponents& plan, const SessionArguments& settings,
                                      const std::string& configuration) {
    if (plan.getBeamComponents().empty())
        throw Error("No treatment beams were initialized at the end of data import.");
    const std::string dictionaryFile = configuration + "BeamModelDictionary.xml";
    // The dictionary has to be present even when the settings name a machine, although its content
    // is then not read.
    if (!present(dictionaryFile))
        throw Error(
            "Mandatory Beam Model Dictionary File 'BeamModelDictionary.xml' not present in '" +
            configuration + "'.");
    if (!settings.machine().empty()) {
        plan.setAllBeamModelIDs(settings.machine());
    } else {
        const auto dictionary = DictionaryReader::readBeamModelMatch(dictionaryFile);
        try {
            plan.setBeamModelID(*dictionary);
        } catch (const std::exception& e) {
            throw Error(
                "Assignment of beam model ID and beam model properties to treatment plan "
                "failed: " +
                std::string(e.what()));
        }
    }
    const auto& beams = plan.getBeamComponents();
    // Checks the outcome of both ways of assignment. Beams are counted from zero in the message,
    // so the first one is reported as Beam 0.
    for (std::size_t n = 0; n < beams.size(); ++n) {
        if (beams[n]->getBeamModelID().empty())
            throw Error("Beam " + std::to_string(n) + " could not be assigned to a BeamModelID");
    }
}

}  // namespace importSteps
