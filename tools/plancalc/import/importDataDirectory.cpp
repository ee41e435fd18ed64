#include "plancalc/import/importDataDirectory.h"

#include "plancalc/import/ImportedData.h"

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

#include "DesktopClientDICOM/BeamComponents.h"
#include "DesktopClientDICOM/ImageSet.h"
#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientDICOM/PlanComponents.h"
#include "DesktopClientDICOM/PlanReader.h"
#include "DesktopClientDICOM/Registration.h"
#include "DesktopClientDICOM/SpatialRegistrationReader.h"
#include "DesktopClientDICOM/StructureSet.h"
#include "DesktopClientDICOM/StructureSetReader.h"
#include "DesktopClientDICOM/StructureSetRoi.h"
#include "DesktopClientDICOM/TomoBeamComponents.h"
#include "DesktopClientDICOM/TomoPlanComponents.h"
#include "dosewire/PrintableText.h"
#include "plancalc/frame/ClientLog.h"
#include "plancalc/frame/DictionaryReader.h"
#include "plancalc/frame/SessionArgumentsReader.h"
#include "plancalc/frame/SessionArgumentsWriter.h"
#include "plancalc/frame/escapeXML.h"
#include "plancalc/frame/upperCased.h"
#include "plancalc/patient/CTCalibrationReader.h"
#include "plancalc/patient/PatientModelFactory.h"
#include "plancalc/translation/PlanDataFactory.h"
#include "plancalc/translation/TomoCalibrator.h"
#include "plancalc/translation/cyberknife/CKCollimatorCalibrator.h"
#include "plancalc/translation/cyberknife/CKPlanTranslator.h"

namespace {

using Error = AllDataManager::Error;

const char* const IMPORT = "AllDataManager::AllDataManager";

template <class... Pieces>
void warn(const Pieces&... pieces) {
    logWarning(RECORD_SOURCE(IMPORT), pieces...);
}

bool present(const std::string& path) {
    boost::system::error_code error;
    return boost::filesystem::is_regular_file(path, error);
}

// Runs one governed check: level None skips it, Warning logs a mismatch, any other level
// stops the import.
template <typename Mismatch>
void check(ValidationLevel level, Mismatch mismatch, const std::string& text) {
    if (level == ValidationLevel::None || !mismatch())
        return;
    if (level == ValidationLevel::Warning)
        warn(text);
    else
        throw Error(text);
}

bool validateReferencedSOPiUIDisInImageSet(const ImageSet& imageSet,
                                           const StructureSet& structureSet, bool warnOnly) {
    const auto& images = imageSet.getSOPInstanceUIDs();
    bool complete = true;
    for (const std::string& uid : structureSet.getReferencedSOPInstanceUIDs()) {
        if (std::find(images.begin(), images.end(), uid) != images.end())
            continue;
        const std::string text =
            "ReferencedSOPinstanceUID in StructureSet '" + uid + "' is not present in image set";
        if (!warnOnly)
            throw Error(text);
        warn(text);
        complete = false;
    }
    return complete;
}

std::shared_ptr<Registration> validateFramesOfReference(
    const std::string& imageFrame, const std::string& structureSetFrame,
    const std::string& planFrame, const std::string& structureSetUID,
    const std::string& planStructureSetUID,
    const std::vector<std::shared_ptr<Registration>>& registrations) {
    if (structureSetFrame != imageFrame)
        throw Error(
            "Frames of Reference of Structure Set and Image Set do not match - ROI contours must "
            "be defined in Frame of Reference of Image Set.");
    if (!planStructureSetUID.empty() && planStructureSetUID == structureSetUID) {
        // Accepted as drawn on this structure set; the dose carries the plan's frame.
        if (planFrame != structureSetFrame)
            warn("Treatment plan references the structure set but lies in Frame of Reference ",
                 planFrame, " while the image set lies in ", imageFrame,
                 "; no registration is applied.");
        return nullptr;
    }
    if (planFrame.empty()) {
        warn(
            "Treatment plan has no valid coordinate system association with image set, is "
            "treated as a phantom plan.");
        return nullptr;
    }
    if (planFrame == structureSetFrame)
        return nullptr;
    if (registrations.empty())
        throw Error(
            "Frames of Reference of Structure/Image Set and Plan do not match, and no "
            "Registration given.");
    for (const auto& registration : registrations) {
        if (registration->getFromFrameOfReferenceUID() == imageFrame &&
            registration->getToFrameOfReferenceUID() == planFrame)
            return registration;
    }
    throw Error(
        "Frames of Reference of Structure/Image Set and Plan do not match, none of the "
        "Registrations given provided a link.");
}

void associateCTCalibration(SessionArguments& settings, const ImageSet& imageSet,
                            const std::string& configuration) {
    const std::string dictionaryFile = configuration + "CTCalibrationDictionary.xml";
    if (!present(dictionaryFile))
        return;
    const auto dictionary = DictionaryReader::readCTCalibrationMatch(dictionaryFile);
    const std::string& m = imageSet.getManufacturerModelName();
    const std::string& d = imageSet.getStudyDescription();
    const std::string& k = imageSet.getConvolutionKernel();
    const DictionaryEntry* entry = nullptr;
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

void readCaseClassScript(std::unique_ptr<SessionArguments>& settings, const PlanComponents& plan,
                         const std::string& configuration) {
    const std::string dictionaryFile = configuration + "CaseClassDictionary.xml";
    if (!present(dictionaryFile))
        return;
    const auto dictionary = DictionaryReader::readCaseClassMatch(dictionaryFile);
    const std::string t = upperCasedKey(plan.getTreatmentMachineName());
    const std::string l = upperCasedKey(plan.getRTPlanLabel());
    const std::string n = upperCasedKey(plan.getRTPlanName());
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

void assignMachineIDsToPlanComponents(PlanComponents& plan, const SessionArguments& settings,
                                      const std::string& configuration) {
    if (plan.getBeamComponents().empty())
        throw Error("No treatment beams were initialized at the end of data import.");
    const std::string dictionaryFile = configuration + "BeamModelDictionary.xml";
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
    for (std::size_t n = 0; n < beams.size(); ++n) {
        if (beams[n]->getBeamModelID().empty())
            throw Error("Beam " + std::to_string(n) + " could not be assigned to a BeamModelID");
    }
}

boost::shared_ptr<CKCollimatorCalibrator> readCKCollimatorCalibrator(
    const std::string& configuration) {
    const std::string dictionaryFile = configuration + "CKCollimatorDictionary.xml";
    if (!present(dictionaryFile)) {
        warn(
            "CKCollimatorDictionary.xml not present. Will use nominal diameter of circular "
            "collimators.");
        return boost::make_shared<CKCollimatorCalibrator>();
    }
    boost::shared_ptr<const Dictionary> dictionary(
        DictionaryReader::readCKCollimatorCalibration(dictionaryFile).release());
    return boost::make_shared<CKCollimatorCalibrator>(dictionary);
}

boost::shared_ptr<TomoCalibrator> readTomoCalibrator(const std::string& configuration,
                                                     const std::string& machineName) {
    const std::string calibrationFile = configuration + "TomoTherapyDictionary.xml";
    if (!present(calibrationFile))
        throw Error("TomoTherapyDictionary.xml not present - is compulsory");
    boost::shared_ptr<Dictionary> calibration(
        DictionaryReader::readTomoTherapyCalibration(calibrationFile).release());
    boost::shared_ptr<Dictionary> latency;
    const std::string latencyFile = configuration + "TomoTherapyLatencyDictionary.xml";
    if (present(latencyFile)) {
        latency.reset(DictionaryReader::readTomoTherapyLatency(latencyFile).release());
    } else {
        warn(
            "TomoTherapyLatencyDictionary.xml not present. Will use nominal exposure times "
            "without latency correction reversal.");
    }
    return boost::make_shared<TomoCalibrator>(calibration, latency, machineName);
}

template <typename ReaderError, typename Read>
auto rethrown(Read read) -> decltype(read()) {
    try {
        return read();
    } catch (const ReaderError& e) {
        throw Error(e.what());
    }
}

// Runs one model-building step; its failures leave with the step's texts.
template <typename Step>
void guarded(const char* model, const char* step, Step run) {
    try {
        run();
    } catch (const Error&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw Error(std::string("Out of memory during creation of ") + model);
    } catch (const std::exception& e) {
        throw Error(std::string("Initialization of ") + step + ": " + e.what());
    } catch (...) {
        throw Error(std::string("Initialization of ") + step + " Failed");
    }
}

}  // namespace

AllDataManager::ImportResult importDataDirectory(const std::string& dataDirectory,
                                                 const std::string& outputDirectory) {
    AllDataManager::ImportResult result;
    auto data = std::make_shared<ImportedData>();
    result.arguments = AllDataManager::loadDefaultScript();
    SessionArguments* settings = result.arguments.get();
    const std::string configuration = AllDataManager::getConfigurationDirectory();

    SessionArgumentsReader::assignDataDirectoryFiles(dataDirectory, *settings);

    boost::shared_ptr<Grid3D<float>> ctGrid(rethrown<ImageSetReader::Error>([&] {
                                                return ImageSetReader::getDensityGrid(
                                                    settings->ctImageFiles(), data->imageSet);
                                            }).release());
    const ImageSet& imageSet = *data->imageSet;

    if (settings->rtStructureSetFile().empty())
        check(
            settings->validateStructureSetPresent(), [] { return true; },
            "StructureSet not present");
    boost::shared_ptr<StructureSet> structureSet;
    if (!settings->rtStructureSetFile().empty()) {
        structureSet.reset(rethrown<StructureSetReader::Error>([&] {
                               return StructureSetReader::getStructureSet(
                                   settings->rtStructureSetFile());
                           }).release());
    } else {
        auto rois = std::make_unique<StructureSet::RoiList>();
        structureSet = boost::make_shared<StructureSet>(
            imageSet.getPatientID(), imageSet.getPatientName(), imageSet.getStudyInstanceUID(),
            std::string(), imageSet.getSOPInstanceUIDs(), imageSet.getFrameOfReferenceUID(), rois);
    }
    check(
        settings->validateStudyInstanceUID(),
        [&] { return imageSet.getStudyInstanceUID() != structureSet->getStudyInstanceUID(); },
        "StudyInstanceUID of image set and structure set do not match");
    if (settings->validateImagesInStructureSet() != ValidationLevel::None)
        validateReferencedSOPiUIDisInImageSet(
            imageSet, *structureSet,
            settings->validateImagesInStructureSet() == ValidationLevel::Warning);

    const auto checkPatient = [&](const PlanComponents& plan, const std::string& source) {
        check(
            settings->validatePatientName(),
            [&] { return imageSet.getPatientName() != plan.getPatientName(); },
            "ImageSet PatientName does not match " + source + " treatment plan");
        check(
            settings->validatePatientID(),
            [&] { return imageSet.getPatientID() != plan.getPatientID(); },
            "ImageSet PatientID does not match " + source + " treatment plan");
    };
    bool outlineFromPlan = false;
    if (!settings->rtPlanFile().empty()) {
        data->plan = rethrown<PlanReader::Error>(
            [&] { return PlanReader::getPlanComponents(settings->rtPlanFile()); });
        checkPatient(*data->plan, "DICOM");
    }
    if (!settings->ckPlanFile().empty() || !settings->ckPlanDetailsFile().empty() ||
        !settings->ckReportsFile().empty()) {
        if (settings->ckPlanFile().empty() && settings->ckPlanDetailsFile().empty())
            throw Error("Neither Cyberknife plan.xml nor PlanDetails.xml file found");
        if (settings->ckReportsFile().empty())
            throw Error("Cyberknife reports.xml file not found");
        const auto calibrator = readCKCollimatorCalibrator(configuration);
        boost::shared_ptr<PlanComponents> dicomPlan;
        if (data->plan) {
            const std::shared_ptr<PlanComponents> held = data->plan;
            dicomPlan.reset(held.get(), [held](PlanComponents*) {});
        }
        const boost::shared_ptr<PlanComponents> translated = rethrown<CKPlanTranslator::Error>([&] {
            const CKPlanTranslator translator(settings->ckPlanFile(), settings->ckPlanDetailsFile(),
                                              settings->ckReportsFile());
            return translator.translate(dicomPlan, imageSet, calibrator);
        });
        data->plan.reset(translated.get(), [translated](PlanComponents*) {});
        checkPatient(*data->plan, "CyberKnife");
        outlineFromPlan = true;
    }
    if (!settings->tomoPlanFile().empty()) {
        const auto tomoPlan = rethrown<PlanReader::Error>(
            [&] { return PlanReader::getTomoPlanComponents(settings->tomoPlanFile()); });
        data->plan = PlanReader::getPlanComponentsFromTomoPlan(*tomoPlan);
        checkPatient(*data->plan, "DICOM");
        try {
            const auto calibrator =
                readTomoCalibrator(configuration, tomoPlan->getTreatmentMachineName());
            data->sectors = calibrator->createTomoSectors(*tomoPlan);
        } catch (const Error&) {
            throw;
        } catch (const std::exception& e) {
            throw Error(e.what());
        } catch (...) {
            throw Error("Unidentified error in generation of TomoSectors");
        }
        if (!tomoPlan->getBeams().empty()) {
            const auto& beam = *tomoPlan->getBeams().front();
            std::cout << "BeamDescription: " << Tavri::printableText(beam.getBeamDescription())
                      << ", "
                      << "Duration: " << beam.getBeamMeterset() << " minutes, "
                      << "Period: " << beam.getGantryPeriod() << " seconds, "
                      << "ControlPoints " << beam.getControlPoints().size() << std::endl;
        }
        outlineFromPlan = true;
    }
    if (!data->plan)
        throw Error("No treatment plan data available.");
    PlanComponents& plan = *data->plan;
    check(
        settings->validatePlanStudyUID(),
        [&] { return imageSet.getStudyInstanceUID() != plan.getStudyInstanceUID(); },
        "ImageSet StudyUID does not match treatment plan StudyUID");
    const std::string imagePosition = ImageSet::patientPositionName(imageSet.getPatientPosition());
    if (imagePosition != plan.getPatientPosition())
        throw Error("ImageSet PatientPosition (" + imagePosition +
                    ") does not match treatment plan PatientPosition (" +
                    plan.getPatientPosition() + ")");

    std::vector<std::shared_ptr<Registration>> registrations;
    if (!settings->registrationFile().empty())
        registrations = rethrown<SpatialRegistrationReader::Error>([&] {
            return SpatialRegistrationReader::getRegistrations(settings->registrationFile());
        });
    const std::shared_ptr<Registration> registration = validateFramesOfReference(
        imageSet.getFrameOfReferenceUID(), structureSet->getFrameOfReferenceUID(),
        plan.getFrameOfReferenceUID(), structureSet->getSOPInstanceUID(),
        plan.getReferencedStructureSetUID(), registrations);
    logState(RECORD_SOURCE(IMPORT), "DataImportComplete");

    associateCTCalibration(*settings, imageSet, configuration);
    readCaseClassScript(result.arguments, plan, configuration);
    settings = result.arguments.get();
    const std::string caseScript = dataDirectory + "/" + "DosvaraScript.xml";
    if (present(caseScript))
        SessionArgumentsReader::readScript(caseScript, result.arguments, 2);
    settings = result.arguments.get();
    if (!settings->isValid())
        throw Error("<Error>Terminated due to incomplete arguments.</Error>");
    if (!outputDirectory.empty()) {
        settings->setOutputDirectory(outputDirectory);
    } else if (!settings->outputDirectory().empty()) {
        if (!boost::filesystem::is_directory(settings->outputDirectory()))
            throw Error("Specified output directory " + settings->outputDirectory() +
                        " does not exist");
    } else {
        settings->setOutputDirectory(dataDirectory);
    }
    logState(RECORD_SOURCE(IMPORT), "ScriptImportComplete");
    if (outlineFromPlan && settings->externalDensityThreshold() < 0)
        warn(
            "Automatic outline detection was deactivated: make sure that a patient external "
            "contour exists");
    try {
        SessionArgumentsWriter::write(settings->outputDirectory() + "/" + "SessionRecovery.xml",
                                      *settings);
    } catch (...) {
        throw Error("Could not write session recovery script");
    }
    if (settings->externalDensityThreshold() >= 0) {
        std::string names;
        for (const RoiDensitySetting& entry : settings->roiDensityMap()) {
            if (entry.Density >= 0)
                continue;
            for (const auto& roi : structureSet->getRois()) {
                if (roi->getName() == entry.ROI) {
                    names += (names.empty() ? "" : ", ") + entry.ROI;
                    break;
                }
            }
        }
        if (!names.empty())
            check(
                settings->validateStructureSetIntegrity(), [] { return true; },
                "Automatic detection of patient outline via ExternalDensityThreshold should not "
                "be used with erase option for ROIs. Use density overwrite with 0.0 instead for "
                "ROIs: " +
                    names + ".");
    }
    structureSet->applyDensitySettings(settings->roiDensityMap(),
                                       settings->densityOverrideRanges());
    assignMachineIDsToPlanComponents(plan, *settings, configuration);

    guarded("density model", "Density Model", [&] {
        data->patientModelFactory = boost::make_shared<PatientModelFactory>(
            settings, data->imageSet.get(), ctGrid, structureSet, registration.get());
    });
    ctGrid.reset();

    guarded("plan data model", "Plan Data", [&] {
        const IsoCenterTrafo& trafo = *data->patientModelFactory->getIsoCenterTrafo();
        if (!data->sectors)
            data->planDataFactory = std::make_shared<PlanDataFactory>(
                data->plan, trafo, settings->siemensVirtualWedgeCorrection(),
                settings->validateWedgeType() == ValidationLevel::Error,
                settings->validateMLCCompatibility() == ValidationLevel::Error);
        else
            data->planDataFactory =
                std::make_shared<PlanDataFactory>(data->plan, data->sectors, trafo);
        for (const auto& beam : plan.getBeamComponents()) {
            const std::string& id = beam->getBeamModelID();
            if (std::any_of(result.beamModels.begin(), result.beamModels.end(),
                            [&](const BeamModelVersionEntry& e) { return e.ModelID == id; }))
                continue;
            BeamModelVersionEntry entry{id, -1};
            for (const auto& version : settings->beamModelVersionMap()) {
                if (version.ModelID == id)
                    entry.Revision = version.Revision;
            }
            result.beamModels.push_back(entry);
        }
    });

    result.studyInstanceUID = plan.getStudyInstanceUID();
    result.sopInstanceUID = plan.getSOPInstanceUID();
    const boost::shared_ptr<Tavri::PatientModel> model =
        data->patientModelFactory->getPatientModel();
    result.patientModel =
        std::shared_ptr<const Tavri::PatientModel>(model.get(), [model](auto*) {});
    PlanDataFactory* factory = data->planDataFactory.get();
    result.planData = [factory](const Tavri::MachineSpecification& machine) {
        return *factory->getPlanData(machine);
    };
    result.corrections = [factory](const Tavri::MachineSpecification& machine) {
        return factory->getCorrectionsDescription(machine);
    };
    result.importedData = data;
    return result;
}
