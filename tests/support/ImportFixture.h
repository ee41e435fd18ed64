#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "dosewire/CollimatorLimits.h"
#include "dosewire/ControlPoint.h"
#include "dosewire/ControlPointSequence.h"
#include "dosewire/CubicArray.h"
#include "dosewire/DensityGrid.h"
#include "dosewire/GridSize.h"
#include "dosewire/IsoCenter.h"
#include "dosewire/PatientModel.h"
#include "dosewire/PlanData.h"
#include "plancalc/frame/SessionArgumentsReader.h"
#include "plancalc/frame/toCharArray.h"
#include "plancalc/import/AllDataManager.h"
#include "tests/support/StandInServer.h"
#include "tests/support/TempDir.h"

// Stands in for the import of DICOM planning data: the results an import would have
// produced (settings read from a real script, a small patient model, one plan-data
// set per beam model) handed to AllDataManager directly, and result writers that keep
// what they were given for the test to check. Only for what the real import of the
// phantom (PhantomImport.h) cannot give: a plan without beam models, a failing summary job.
struct ImportRecord {
    std::mutex mutex;
    bool doseStored = false;
    std::vector<float> storedDose;
    std::string storedDescription;
    std::atomic<bool> roiSummaryRan{false};
    bool failDoseWriter = false;
    bool failRoiSummary = false;
};

struct ImportFixture {
    static constexpr std::size_t WIDTH = 6;
    static constexpr std::size_t HEIGHT = 5;
    static constexpr std::size_t DEPTH = 3;

    // Density of voxel n of the fixture's patient model.
    static float density(std::size_t n) { return 0.5f + 0.1f * static_cast<float>(n); }

    static std::string settingsScript(const std::string& extraKeys = "") {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>\n"
               "\t<Server>127.0.0.1</Server>\n\t<RemoteInterface>TRUE</RemoteInterface>\n"
               "\t<MinimumUncertainty>FAST</MinimumUncertainty>\n"
               "\t<Calibration>DOSETOWATER</Calibration>\n"
               "\t<ClientIdentifier>plancalc-test-client</ClientIdentifier>\n" +
               extraKeys + "</Settings>\n";
    }

    // beamModels: one entry per beam model of the plan, in plan order.
    static std::unique_ptr<AllDataManager> make(
        const TempDir& dir, const std::vector<BeamModelVersionEntry>& beamModels,
        const std::shared_ptr<ImportRecord>& record,
        const std::string& settings = settingsScript()) {
        AllDataManager::ImportResult result;
        const std::string script = dir.write("settings/DosvaraDefault.xml", settings);
        SessionArgumentsReader::readScript(script, result.arguments, 0);
        result.arguments->setOutputDirectory(dir.str());

        Tavri::CubicArray<float> densities(WIDTH, HEIGHT, DEPTH, 0.0f);
        for (std::size_t n = 0; n < densities.size(); ++n)
            densities[n] = density(n);
        result.patientModel = std::make_unique<Tavri::PatientModel>(
            toCharArray("PM-1"), Tavri::DensityGrid(densities, Tavri::GridSize(2.0, 2.0, 2.0)));
        result.studyInstanceUID = "1.2.3";
        result.sopInstanceUID = "1.2.3.4";
        result.beamModels = beamModels;

        std::vector<std::string> ids;
        for (const auto& entry : beamModels)
            ids.push_back(entry.ModelID);
        result.planData = [ids](const Tavri::MachineSpecification& machine) {
            const std::string id = toStdString(machine.beamModelID());
            bool known = false;
            for (const auto& i : ids)
                known = known || i == id;
            if (!known)
                throw std::runtime_error("Attempt to access plan data with invalid BeamModelID");
            const Tavri::CollimatorLimits& limits = machine.collimatorLimits();
            // One beam: the open field from 0 to 100 MU.
            const Tavri::ControlPoint first(limits);
            const Tavri::ControlPoint last(limits, first.leftLeafPositions(),
                                           first.rightLeafPositions(), first.leftXJawPosition(),
                                           first.rightXJawPosition(), first.upperYJawPosition(),
                                           first.lowerYJawPosition(), 0.0, 0.0, 0.0, 100.0, false);
            const std::vector<Tavri::ControlPoint> sequence = {first, last};
            const Tavri::Array<Tavri::ControlPoint> points(sequence.begin(), sequence.end());
            const Tavri::Array<Tavri::ControlPointSequence> beams(
                1, Tavri::ControlPointSequence(points, Tavri::IsoCenter(0.0, 0.0, 0.0)));
            return Tavri::PlanData(toCharArray("PLAN-1"), beams, limits.leafEdges(), 1.0);
        };
        result.corrections = [](const Tavri::MachineSpecification&) { return std::string(); };
        result.roiSummaryWriter = [record](const AllDataManager&) {
            record->roiSummaryRan = true;
            if (record->failRoiSummary)
                throw std::runtime_error("RoiSummary.xml was cut short");
        };
        result.doseWriter = [record](const AllDataManager& data) {
            std::lock_guard<std::mutex> lock(record->mutex);
            if (record->failDoseWriter)
                throw std::runtime_error("RT Dose file could not be written");
            const Tavri::CubicArray<float>& sum = data.summedDose();
            record->storedDose.assign(sum.begin(), sum.end());
            record->storedDescription = data.beamModelDescription();
            record->doseStored = true;
            return std::string("RD.1.2.3.dcm");
        };
        return std::make_unique<AllDataManager>(std::move(result));
    }
};

// Machines of the stand-in server with the given collimator limits (JSON) and energies:
// LINAC1_6X in revisions 3, 7 and 7 (the first 7 named "Linac 1 first"), LINAC1_10X in
// revision 2.
inline std::string machineFixtureWith(const std::string& limits, const std::string& extra,
                                      const std::string& energy6X = "6MV",
                                      const std::string& energy10X = "6MV") {
    auto machine = [&](const std::string& id, const std::string& name, int receipt) {
        return "{\"beamModelID\": \"" + id + "\", \"name\": \"" + name + "\", \"energy\": \"" +
               (id == "LINAC1_10X" ? energy10X : energy6X) +
               "\", \"commissioningDate\": \"2020-12-01\", \"owner\": "
               "\"physics\", \"receiptNmbr\": " +
               std::to_string(receipt) + ", " + limits + "}";
    };
    return "{\"sessionId\": 42, \"doseScale\": 2.0, " + extra + "\"machines\": [" +
           machine("LINAC1_6X", "Linac 1 old", 3) + ", " +
           machine("LINAC1_6X", "Linac 1 first", 7) + ", " +
           machine("LINAC1_6X", "Linac 1 second", 7) + ", " +
           machine("LINAC1_10X", "Linac 1 high", 2) + "]}";
}

// The machines of machineFixtureWith with a one-pair MLC.
inline std::string machineFixture(const std::string& extra = "") {
    return machineFixtureWith(
        "\"collimatorLimits\": {\"mlcType\": \"MLC120\", \"leafEdges\": [-1.0, 0.0, 1.0], "
        "\"maxLeafRetractions\": [20.0, 20.0], \"maxXJawRetraction\": 20.0, "
        "\"maxYJawRetraction\": 20.0}",
        extra);
}

// A compressing stand-in server that serves the given fixture, with an optional fault.
inline Tavri::StandInServer::Options standInOptions(const std::string& fixture,
                                                    const std::string& fault = "") {
    Tavri::StandInServer::Options options;
    options.compression = true;
    options.fixtureJson = fixture;
    options.fault = fault;
    return options;
}

// "BeamModelList.xml" of machineFixture() with the stand-in's default version text.
inline std::string expectedBeamModelList() {
    auto model = [](const std::string& id, int receipt, const std::string& name) {
        return "\t<BeamModel>\n\t\t<ID>" + id + "</ID>\n\t\t<ReceiptNumber>" +
               std::to_string(receipt) + "</ReceiptNumber>\n\t\t<Energy>6MV</Energy>\n" +
               "\t\t<SourceFileName>" + name + "</SourceFileName>\n" +
               "\t\t<CommissioningDate>2020-12-01</CommissioningDate>\n\t</BeamModel>\n";
    };
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<DosvaraBeamModelList DosvaraVersion=\"1.5.2.3330\" BuildType=\"\" "
           "UDI=\"UDI:(01)00000000000000(10)1523330(11)201228\" "
           "LibraryVersion=\"2.0.0Srv v1_57 REL\">\n"
           "\t<BeamModelNumber>4</BeamModelNumber>\n" +
           model("LINAC1_6X", 3, "Linac 1 old") + model("LINAC1_6X", 7, "Linac 1 first") +
           model("LINAC1_6X", 7, "Linac 1 second") + model("LINAC1_10X", 2, "Linac 1 high") +
           "</DosvaraBeamModelList>\n";
}
