// The plan sources of a data directory: a DICOM RT Plan, a CyberKnife export, a TomoTherapy
// plan.
#include <iostream>
#include <sstream>

#include <boost/make_shared.hpp>

#include "DesktopClientDICOM/PlanReader.h"
#include "DesktopClientDICOM/TomoBeamComponents.h"
#include "DesktopClientDICOM/TomoPlanComponents.h"
#include "dosewire/PrintableText.h"
#include "plancalc/frame/DictionaryReader.h"
#include "plancalc/import/importRecords.h"
#include "plancalc/import/importSteps.h"
#include "plancalc/translation/TomoCalibrator.h"
#include "plancalc/translation/cyberknife/CKCollimatorCalibrator.h"
#include "plancalc/translation/cyberknife/CKPlanTranslator.h"

namespace importSteps {

using Error = AllDataManager::Error;

namespace {

// The collimator dictionary is optional: without it a default-constructed calibrator is returned
// and a warning names the fallback to nominal diameters. The configuration path is joined to the
// file name without a separator, so it has to end in one already.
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
        DictionaryReader::readCKCollimatorCalibration(dictionaryFile));
    return boost::make_shared<CKCollimatorCalibrator>(dictionary);
}

// The two dictionaries carry different weight. A missing calibration ends the import, while a
// missing latency dictionary leaves its pointer null, and the calibrator is built with that null
// after a warning.
boost::shared_ptr<TomoCalibrator> readTomoCalibrator(const std::string& configuration,
                                                     const std::string& machineName) {
    const std::string calibrationFile = configuration + "TomoTherapyDictionary.xml";
    if (!present(calibrationFile))
        throw Error("TomoTherapyDictionary.xml not present - is compulsory");
    boost::shared_ptr<Dictionary> calibration(
        DictionaryReader::readTomoTherapyCalibration(calibrationFile));
    boost::shared_ptr<Dictionary> latency;
    const std::string latencyFile = configuration + "TomoTherapyLatencyDictionary.xml";
    if (present(latencyFile)) {
        latency = DictionaryReader::readTomoTherapyLatency(latencyFile);
    } else {
        warn(
            "TomoTherapyLatencyDictionary.xml not present. Will use nominal exposure times "
            "without latency correction reversal.");
    }
    return boost::make_shared<TomoCalibrator>(calibration, latency, machineName);
}

// The console line of a TomoTherapy plan, from its first beam.
std::string tomoConsoleLine(const TomoPlanComponents& tomoPlan) {
    // Calling front() on an empty list is undefined, so a plan without beams gives an empty
    // string, which readTomoTherapyPlan takes as nothing to print.
    if (tomoPlan.getBeams().empty())
        return std::string();
    const auto& beam = *tomoPlan.getBeams().front();
    std::ostringstream line;
    line << "BeamDescription: " << Tavri::printableText(beam.getBeamDescription()) << ", "
         << "Duration: " << beam.getBeamMeterset() << " minutes, "
         << "Period: " << beam.getGantryPeriod() << " seconds, "
         << "ControlPoints " << beam.getControlPoints().size();
    return line.str();
}

}  // namespace

// The plan is stored before checkPatient runs because the check dereferences it. Neither sectors
// nor outlineFromPlan is set here, unlike in the TomoTherapy reader, which sets both.
PlanSource readDicomPlan(const SessionArguments& settings, const ImageSet& imageSet) {
    PlanSource source;
    source.plan = rethrown<PlanReader::Error>(
        [&] { return PlanReader::getPlanComponents(settings.rtPlanFile()); });
    source.planFromDicom = true;
    checkPatient(settings, imageSet, *source.plan, "DICOM");
    return source;
}

// The DICOM plan may be null, in which case the translator works from the export files alone. The
// file names are checked before anything is read, so an incomplete export fails early.
PlanSource readCyberKnifePlan(const SessionArguments& settings, const ImageSet& imageSet,
                              const boost::shared_ptr<PlanComponents>& dicomPlan,
                              const std::string& configuration) {
    // Either plan file is enough, but the reports file is needed in both cases. With just a
    // reports file set, readPlanSources still calls this function and the import ends here, so a
    // partial export is not passed over silently.
    if (settings.ckPlanFile().empty() && settings.ckPlanDetailsFile().empty())
        throw Error("Neither Cyberknife plan.xml nor PlanDetails.xml file found");
    if (settings.ckReportsFile().empty())
        throw Error("Cyberknife reports.xml file not found");
    const auto calibrator = readCKCollimatorCalibrator(configuration);
    PlanSource source;
    source.plan = rethrown<CKPlanTranslator::Error>([&] {
        const CKPlanTranslator translator(settings.ckPlanFile(), settings.ckPlanDetailsFile(),
                                          settings.ckReportsFile());
        return translator.translate(dicomPlan, imageSet, calibrator);
    });
    // The translated plan counts as coming from DICOM only if a DICOM plan was handed in to
    // translate with.
    source.planFromDicom = static_cast<bool>(dicomPlan);
    checkPatient(settings, imageSet, *source.plan, "CyberKnife");
    source.outlineFromPlan = true;
    return source;
}

// The TomoTherapy plan is read once and used three times: converted to the general plan
// components, turned into sectors by the calibrator, and summarised on the console. The patient
// check comes before the sectors are made, so a plan it rejects costs no sector generation.
PlanSource readTomoTherapyPlan(const SessionArguments& settings, const ImageSet& imageSet,
                               const std::string& configuration) {
    const auto tomoPlan = rethrown<PlanReader::Error>(
        [&] { return PlanReader::getTomoPlanComponents(settings.tomoPlanFile()); });
    PlanSource source;
    source.plan = PlanReader::getPlanComponentsFromTomoPlan(*tomoPlan);
    source.planFromDicom = true;
    checkPatient(settings, imageSet, *source.plan, "DICOM");
    // The import's own errors, such as the one for the missing compulsory dictionary, pass through
    // unchanged. Other standard exceptions keep their text but become import errors, and anything
    // else gets a fixed text.
    try {
        const auto calibrator =
            readTomoCalibrator(configuration, tomoPlan->getTreatmentMachineName());
        source.sectors = calibrator->createTomoSectors(*tomoPlan);
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(e.what());
    } catch (...) {
        throw Error("Unidentified error in generation of TomoSectors");
    }
    const std::string line = tomoConsoleLine(*tomoPlan);
    if (!line.empty())
        std::cout << line << std::endl;
    source.outlineFromPlan = true;
    return source;
}

// The sources are read in a fixed order and each one replaces the whole result of the one before.
// With both a DICOM and a TomoTherapy plan file set, the DICOM plan is still read and checked, and
// can still end the import, but the TomoTherapy plan is returned.
PlanSource readPlanSources(const SessionArguments& settings, const ImageSet& imageSet,
                           const std::string& configuration) {
    PlanSource source;
    if (!settings.rtPlanFile().empty())
        source = readDicomPlan(settings, imageSet);
    // Any one of the three names selects this source. The DICOM plan read above, or null, goes in
    // as an argument; the assignment replaces it only after the translation has returned.
    if (!settings.ckPlanFile().empty() || !settings.ckPlanDetailsFile().empty() ||
        !settings.ckReportsFile().empty())
        source = readCyberKnifePlan(settings, imageSet, source.plan, configuration);
    if (!settings.tomoPlanFile().empty())
        source = readTomoTherapyPlan(settings, imageSet, configuration);
    // With no plan file named at all, none of the branches ran and the plan is still null.
    if (!source.plan)
        throw Error("No treatment plan data available.");
    return source;
}

}  // namespace importSteps
