#pragma once

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <boost/filesystem.hpp>

#include "plancalc/frame/ConfigurationDirectory.h"
#include "plancalc/import/AllDataManager.h"
#include "plancalc/import/ImportedData.h"
#include "plancalc/import/importDataDirectory.h"
#include "tests/support/ImportFixture.h"
#include "tests/support/SettingsScripts.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/PhantomCase.h"
#include "tests/support/dicom/RtPlanArrangements.h"

// The real import of the phantom patient, as a run makes it: the default script and the beam
// model dictionary in a configuration directory of the test's own (DOSVARA_CONFIG_DIR), the
// data directory written by PhantomCase, and AllDataManager's constructor on both.
struct PhantomImport {
    // The plan's request IDs start with "1.2.3/1.2.3.4", as the hand-over fixture's do.
    static constexpr const char* STUDY_UID = "1.2.3";
    static constexpr const char* PLAN_UID = "1.2.3.4";

    // The phantom with one beam per beam model (at most two): the first the step-and-shoot
    // beam at 6 MV, the second the sliding-window beam at 10 MV flattening filter free.
    static dicomfixtures::PhantomCase patientCase(std::size_t beamModels) {
        if (beamModels < 1 || beamModels > 2)
            throw std::invalid_argument("the phantom plan holds one or two beam models");
        dicomfixtures::PhantomCase c;
        c.patient.studyInstanceUID = STUDY_UID;
        c.plan.sopInstanceUID = PLAN_UID;
        if (beamModels == 2)
            c.plan.beams.push_back(
                dosvara_test::RtPlanArrangements::imrtSlidingWindow().beams.front());
        return c;
    }

    // Matches the beams of patientCase() to the beam model IDs, in plan order.
    static std::string beamModelDictionary(const std::vector<BeamModelVersionEntry>& models) {
        const char* const matches[] = {
            "TreatmentMachineName=\"LINAC1\" NominalBeamEnergy=\"6\"",
            "TreatmentMachineName=\"LINAC1\" NominalBeamEnergy=\"10\" FluenceMode=\"FFF\""};
        std::string entries;
        for (std::size_t n = 0; n < models.size() && n < 2; ++n)
            entries += std::string("<Entry ") + matches[n] + " BeamModelID=\"" + models[n].ModelID +
                       "\"/>\n";
        return "<?xml version=\"1.0\"?>\n<BeamModelDictionary><BeamModelMatch>\n" + entries +
               "</BeamModelMatch></BeamModelDictionary>\n";
    }

    // The hand-over fixture's settings with a mass-density table.
    static std::string settingsScript(const std::string& extraKeys = "") {
        return ImportFixture::settingsScript(twoRowHUTable() + extraKeys);
    }

    // The case script with the revisions asked for; empty when none is.
    static std::string caseScript(const std::vector<BeamModelVersionEntry>& models) {
        std::string versions;
        for (const auto& entry : models)
            if (entry.Revision >= 0)
                versions += "\t\t<Mapping ModelID=\"" + entry.ModelID + "\" Revision=\"" +
                            std::to_string(entry.Revision) + "\"/>\n";
        if (versions.empty())
            return std::string();
        return ::settingsScript("\t<BeamModelVersionMap>\n" + versions +
                                "\t</BeamModelVersionMap>\n");
    }

    // Writes configuration ("config"), data ("data") and output ("out") directories under
    // `dir` and imports. `models`: one entry per beam model of the plan, in plan order.
    static std::unique_ptr<AllDataManager> make(const TempDir& dir,
                                                const std::vector<BeamModelVersionEntry>& models,
                                                const std::string& extraKeys = "") {
        return make(dir, patientCase(models.size()), settingsScript(extraKeys),
                    beamModelDictionary(models), caseScript(models));
    }

    // `caseScript`, when not empty, goes into the data directory.
    static std::unique_ptr<AllDataManager> make(const TempDir& dir,
                                                dicomfixtures::PhantomCase patientCase,
                                                const std::string& settings,
                                                const std::string& dictionary,
                                                const std::string& caseScript = "") {
        dir.write("config/DosvaraDefault.xml", settings);
        dir.write("config/BeamModelDictionary.xml", dictionary);
        ::setenv(ConfigurationDirectory::OVERRIDE_VARIABLE, dir.file("config").c_str(), 1);
        patientCase.write(dir.file("data"));
        if (!caseScript.empty())
            dir.write("data/DosvaraScript.xml", caseScript);
        boost::filesystem::create_directories(dir.file("out"));
        return std::make_unique<AllDataManager>(dir.file("data"), dir.file("out"));
    }

    // The real import of the phantom with one beam model, its beam model list then emptied:
    // what the session sees of a plan that needs no beam model, which no import gives.
    static std::unique_ptr<AllDataManager> withoutBeamModels(const TempDir& dir) {
        const std::vector<BeamModelVersionEntry> models = {{"LINAC1_6X", -1}};
        dir.write("config/DosvaraDefault.xml", settingsScript());
        dir.write("config/BeamModelDictionary.xml", beamModelDictionary(models));
        ::setenv(ConfigurationDirectory::OVERRIDE_VARIABLE, dir.file("config").c_str(), 1);
        patientCase(1).write(dir.file("data"));
        boost::filesystem::create_directories(dir.file("out"));
        AllDataManager::ImportResult result =
            importDataDirectory(dir.file("data"), dir.file("out"));
        result.beamModels.clear();
        return std::make_unique<AllDataManager>(std::move(result));
    }

    // The RT Dose files in the output directory.
    static std::vector<std::string> doseFiles(const TempDir& dir) {
        std::vector<std::string> files;
        for (const auto& entry : boost::filesystem::directory_iterator(dir.file("out")))
            if (entry.path().filename().string().compare(0, 3, "RD.") == 0)
                files.push_back(entry.path().string());
        return files;
    }
};

// The machines of machineFixtureWith with the 60-pair MLC and the energies of the phantom's
// plan, so that the plan data of a real import can be made for them.
inline std::string phantomMachineFixture(const std::string& extra = "") {
    std::string edges, retractions;
    for (double edge : dosvara_test::RtPlanArrangements::varianBoundaries()) {
        if (!edges.empty())
            retractions += retractions.empty() ? "200.0" : ", 200.0";
        edges += (edges.empty() ? "" : ", ") + std::to_string(edge);
    }
    return machineFixtureWith("\"collimatorLimits\": {\"mlcType\": \"MLC120\", \"leafEdges\": [" +
                                  edges + "], \"maxLeafRetractions\": [" + retractions +
                                  "], \"maxXJawRetraction\": 200.0, \"maxYJawRetraction\": 200.0}",
                              extra, "6", "10FFF");
}

// The dose of an RT Dose file (16-bit, as plancalc writes it), read back with DCMTK: stored
// value times DoseGridScaling, column fastest, then row, then frame.
struct StoredDose {
    std::size_t columns = 0, rows = 0, frames = 0;
    double scaling = 0;
    std::vector<double> values;
    std::string comment;
    std::string imagePosition;

    // The largest difference from the written dose: one step of the truncated value, and the
    // six digits of the scaling's text over up to 65535 steps.
    double tolerance() const { return 1.05 * scaling; }

    explicit StoredDose(const std::string& path) {
        DcmFileFormat file;
        if (file.loadFile(path.c_str()).bad())
            throw std::runtime_error("cannot read " + path);
        DcmDataset& data = *file.getDataset();
        Uint16 r = 0, c = 0, bits = 0;
        Sint32 f = 0;
        OFString scalingText, commentText, positionText;
        if (data.findAndGetUint16(DCM_Rows, r).bad() ||
            data.findAndGetUint16(DCM_Columns, c).bad() ||
            data.findAndGetUint16(DCM_BitsAllocated, bits).bad() ||
            data.findAndGetSint32(DCM_NumberOfFrames, f).bad() || f < 0 ||
            data.findAndGetOFString(DCM_DoseGridScaling, scalingText).bad())
            throw std::runtime_error("incomplete RT Dose header in " + path);
        data.findAndGetOFString(DCM_DoseComment, commentText);
        data.findAndGetOFStringArray(DCM_ImagePositionPatient, positionText);
        rows = r;
        columns = c;
        frames = static_cast<std::size_t>(f);
        scaling = std::stod(scalingText.c_str());
        comment = commentText.c_str();
        imagePosition = positionText.c_str();
        const std::size_t count = rows * columns * frames;
        values.resize(count);
        const Uint16* stored = nullptr;
        unsigned long n = 0;
        if (bits != 16 || data.findAndGetUint16Array(DCM_PixelData, stored, &n).bad() || n < count)
            throw std::runtime_error("no 16-bit pixel data of the grid's size in " + path);
        for (std::size_t i = 0; i < count; ++i)
            values[i] = stored[i] * scaling;
    }
};
