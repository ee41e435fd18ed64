// The import's named steps on the state of a real import of the phantom: the specific
// settings layers, the beam model assignment and the specification-point results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "plancalc/import/AllDataManager.h"
#include "plancalc/import/ImportedData.h"
#include "plancalc/import/importDataDirectory.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhantomImport.h"
#include "tests/support/SettingsScripts.h"
#include "tests/support/TempDir.h"

namespace {

// The phantom with two beam models imported as a run imports it.
AllDataManager::ImportResult importPhantom(const TempDir& dir) {
    const std::vector<BeamModelVersionEntry> models = {{"LINAC1_6X", -1}, {"LINAC1_10X", -1}};
    dir.write("config/DosvaraDefault.xml", PhantomImport::settingsScript());
    dir.write("config/BeamModelDictionary.xml", PhantomImport::beamModelDictionary(models));
    ::setenv(ConfigurationDirectory::OVERRIDE_VARIABLE, dir.file("config").c_str(), 1);
    PhantomImport::patientCase(models.size()).write(dir.file("data"));
    boost::filesystem::create_directories(dir.file("out"));
    return importDataDirectory(dir.file("data"), dir.file("out"));
}

std::vector<std::string> beamModelIDs(const AllDataManager::ImportResult& import) {
    std::vector<std::string> ids;
    for (const auto& beam : import.importedData->plan->getBeamComponents())
        ids.push_back(beam->getBeamModelID());
    return ids;
}

TEST(AllDataManagerSteps, TheImportLeavesOneZeroResultPerSpecificationPoint) {
    TempDir dir;
    const AllDataManager::ImportResult import = importPhantom(dir);
    ASSERT_EQ(import.specificationPointResults.size(), 2u);
    for (const SpecificationPointResult& result : import.specificationPointResults) {
        EXPECT_EQ(result.dose, 0);
        EXPECT_EQ(result.densityGradient, 0);
        EXPECT_EQ(result.z, 0);
    }
    EXPECT_EQ(beamModelIDs(import), (std::vector<std::string>{"LINAC1_6X", "LINAC1_10X"}));
}

// The data directory's case script read over the settings, then its Machine given to every
// beam; the beam model dictionary is required even so.
TEST(AllDataManagerSteps, TheCaseScriptAndTheBeamModelsAreStepsOnTheImportsState) {
    TempDir dir;
    AllDataManager::ImportResult import = importPhantom(dir);
    dir.write("data/DosvaraScript.xml", settingsScript("\t<Machine>OTHER_6X</Machine>\n"));
    AllDataManager::initializeSpecificSessionArguments(import, dir.file("data"));
    EXPECT_EQ(import.arguments->machine(), "OTHER_6X");
    AllDataManager::assignMachineIDsToPlanComponents(import);
    EXPECT_EQ(beamModelIDs(import), (std::vector<std::string>{"OTHER_6X", "OTHER_6X"}));

    boost::filesystem::remove(dir.file("config/BeamModelDictionary.xml"));
    LogCapture log;
    try {
        AllDataManager::assignMachineIDsToPlanComponents(import);
        ADD_FAILURE() << "assigned without a beam model dictionary";
    } catch (const AllDataManager::Error& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "Mandatory Beam Model Dictionary File 'BeamModelDictionary.xml' not present in '" +
                dir.file("config") + "/'.");
    }
}

}  // namespace
