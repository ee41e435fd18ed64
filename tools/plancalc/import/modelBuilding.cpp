// The patient model and the plan data factory of an import.
#include <algorithm>
#include <new>

#include <boost/make_shared.hpp>

#include "plancalc/import/importRecords.h"
#include "plancalc/import/importSteps.h"
#include "plancalc/patient/PatientModelFactory.h"
#include "plancalc/translation/PlanDataFactory.h"

namespace importSteps {

using Error = AllDataManager::Error;

namespace {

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

// One entry per beam model, in the order of the plan's beams, with the revision the
// settings ask for (-1 when none).
std::vector<BeamModelVersionEntry> beamModelsOf(const PlanComponents& plan,
                                                const SessionArguments& settings) {
    std::vector<BeamModelVersionEntry> models;
    for (const auto& beam : plan.getBeamComponents()) {
        const std::string& id = beam->getBeamModelID();
        if (std::any_of(models.begin(), models.end(),
                        [&](const BeamModelVersionEntry& e) { return e.ModelID == id; }))
            continue;
        BeamModelVersionEntry entry{id, -1};
        for (const auto& version : settings.beamModelVersionMap()) {
            if (version.ModelID == id)
                entry.Revision = version.Revision;
        }
        models.push_back(entry);
    }
    return models;
}

}  // namespace

void buildModels(ImportedData& data, PlanningFiles& files, const Registration* registration,
                 const SessionArguments& settings, AllDataManager::ImportResult& result) {
    // The factory takes the only reference to the CT grid, which its model lets go as soon as
    // it no longer needs it.
    guarded("density model", "Density Model", [&] {
        data.patientModelFactory = boost::make_shared<PatientModelFactory>(
            &settings, data.imageSet.get(), std::move(files.ctGrid), files.structureSet,
            registration);
    });

    guarded("plan data model", "Plan Data", [&] {
        const IsoCenterTrafo& trafo = *data.patientModelFactory->getIsoCenterTrafo();
        if (!data.sectors)
            data.planDataFactory = boost::make_shared<PlanDataFactory>(
                data.plan, trafo, settings.siemensVirtualWedgeCorrection(),
                settings.validateWedgeType() == ValidationLevel::Error,
                settings.validateMLCCompatibility() == ValidationLevel::Error);
        else
            data.planDataFactory =
                boost::make_shared<PlanDataFactory>(data.plan, data.sectors, trafo);
        result.beamModels = beamModelsOf(*data.plan, settings);
        result.specificationPointResults.assign(
            data.planDataFactory->getSpecificationPoints().size(), SpecificationPointResult{});
    });
}

}  // namespace importSteps
