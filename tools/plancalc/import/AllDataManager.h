#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "dosewire/CubicArray.h"
#include "dosewire/MachineSpecification.h"
#include "dosewire/PatientModel.h"
#include "dosewire/PlanData.h"
#include "plancalc/frame/SessionArguments.h"
#include "plancalc/results/SpecificationPointResult.h"

struct ImportedData;

// The data import of one run: settings, planning data, patient model and plan data per
// beam model; it also receives the returned doses, sums them and stores the results.
class AllDataManager {
public:
    class Error : public std::exception {
    public:
        // Sends "\t<Error>" + message + "</Error>" on the channel "logging".
        explicit Error(const std::string& message);
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        std::string message_;
    };

    // What the import of a data directory has produced.
    struct ImportResult {
        std::unique_ptr<SessionArguments> arguments;
        // The planning data, the patient model and the plan data factory.
        std::unique_ptr<ImportedData> importedData;
        std::string studyInstanceUID;
        std::string sopInstanceUID;
        std::vector<BeamModelVersionEntry> beamModels;
        // One per specification point of the plan data factory, all zero.
        std::vector<SpecificationPointResult> specificationPointResults;
    };

    // Runs the whole import for a data directory.
    AllDataManager(const std::string& dataDirectory, const std::string& outputDirectory);
    // Takes over the results of importDataDirectory.
    explicit AllDataManager(ImportResult result);
    ~AllDataManager();

    AllDataManager(const AllDataManager&) = delete;
    AllDataManager& operator=(const AllDataManager&) = delete;

    // The configuration directory, always ending with a separator.
    static std::string getConfigurationDirectory();
    // Settings layer 0 from "DosvaraDefault.xml" in the configuration directory.
    static std::unique_ptr<SessionArguments> loadDefaultScript();

    // Steps of the import on what it has read so far (`import`: its settings, image set and
    // plan). The CT calibration of the image set, the case class script of the plan and the
    // data directory's case script, in this order, over the settings; failures of the
    // dictionaries and scripts pass unchanged.
    static void initializeSpecificSessionArguments(ImportResult& import,
                                                   const std::string& dataDirectory);
    // A beam model ID for every beam of the plan, from the Machine setting or the beam model
    // dictionary.
    static void assignMachineIDsToPlanComponents(ImportResult& import);

    const std::string& getServerAddress() const;
    bool getRemoteInterface() const;
    const SessionArguments& getSessionArguments() const;
    const std::vector<BeamModelVersionEntry>& getBeamModels() const;
    std::string getPlanID() const;
    const Tavri::PatientModel& getPatientModel() const;
    const Tavri::PlanData& getPlanData(const Tavri::MachineSpecification& machine);
    std::string getCorrectionsDescription(const Tavri::MachineSpecification& machine);

    // Evaluates one returned dose at the specification points of its beam model's beams,
    // then adds it into the summed dose; refuses a grid whose dimensions differ from the
    // calculation grid's with std::runtime_error "Received invalid DoseGrid" before reading
    // it.
    void evaluateSpecificationPoints(const Tavri::CubicArray<float>& dose,
                                     const BeamModelVersionEntry& entry);
    void setBeamModelDescription(const std::string& description);
    const std::string& beamModelDescription() const { return beamModelDescription_; }
    // One per beam of the plan, in plan order; empty for a TomoTherapy plan.
    const std::vector<SpecificationPointResult>& specificationPointResults() const {
        return result_.specificationPointResults;
    }

    void storeRoiSummary() const;
    // Histograms, plan summary and RT Dose file, then the JobFinished record. A plan summary
    // that cannot be stored raises Error with its text, before the RT Dose file.
    void storeDose();

private:
    void checkComplete() const;

    ImportResult result_;
    std::string beamModelDescription_;
};
