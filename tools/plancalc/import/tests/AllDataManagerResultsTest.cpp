// A completed run's results from a real patient model: the returned doses evaluated at the
// specification points, summed, mirrored back into the CT's orientation and stored.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "DesktopClientDICOM/ImageSetReader.h"
#include "DesktopClientDICOM/PlanComponents.h"
#include "DesktopClientDICOM/StructureSetReader.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "plancalc/import/AllDataManager.h"
#include "plancalc/import/ImportedData.h"
#include "plancalc/patient/PatientModelFactory.h"
#include "tests/support/DefaultArguments.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/PhantomSeries.h"
#include "tests/support/dicom/StructureSetWriter.h"

namespace {

std::shared_ptr<PlanComponents> plan() {
    std::vector<ControlPointComponents> cps;
    for (int k = 0; k < 2; ++k) {
        ControlPointComponents cp(k, 1);
        cp.nominalBeamEnergy = 6.0;
        cp.gantryAngle = 0;
        cp.leftLeafPositions = {-5};
        cp.rightLeafPositions = {5};
        cp.jawX1 = cp.jawY1 = -50;
        cp.jawX2 = cp.jawY2 = 50;
        cp.beamLimitingDeviceAngle = cp.patientSupportAngle = 0;
        cp.cumulativeMetersetWeight = k;
        cp.isocenterPosition = {0.0, 0.0, 5.0};
        cps.push_back(cp);
    }
    PlanComponents::BeamList beams;
    beams.push_back(std::make_unique<BeamComponents>(1, "B1", "STATIC", "LINAC", "", 1.0, 100.0, 1,
                                                     0, 0.0, std::vector<double>{0, 20}, cps, 2.0,
                                                     BeamComponents::Point{0, 0, 0}));
    return std::make_shared<PlanComponents>(PlanComponents::Dicom, "Fixture^Patient", "FIX-0001",
                                            "L", "N", "", "1.2.3.1", "1.2.3.9", "1.2.3.8", "",
                                            "HFS", 1, 2.0, 100.0, "", std::move(beams));
}

// The dose the server would return, in its axis order: x and y ramps, doubled on odd slices,
// so that a flip of any axis or a shift by one voxel shows after 16-bit scaling.
float returned(int i, int j, int k) {
    return static_cast<float>((1 + i + 80 * j) * (k % 2 == 0 ? 1 : 2));
}

struct Case {
    const char* position;
    bool reverse[3];  // the axes the position mirrors between server and image order
};

class AllDataManagerResults : public testing::TestWithParam<Case> {};

}  // namespace

TEST_P(AllDataManagerResults, StoreTheDoseInTheOrientationOfTheCT) {
    const Case& c = GetParam();
    TempDir dir;
    dicomfixtures::FixturePatient patient;
    const auto series =
        dicomfixtures::phantomSeries(patient, c.position, dicomfixtures::Phantom::Couch::None, 6);
    std::unique_ptr<ImageSet> images;
    boost::shared_ptr<Grid3D<float>> ct(ImageSetReader::getDensityGrid(
        dicomfixtures::writeCtSeries(series, dir.file("ct")), images));
    dicomfixtures::StructureSetSpec spec;
    spec.patient = patient;
    dicomfixtures::FixtureRoi body;
    body.number = 1;
    body.name = "BODY";
    for (int k = 0; k < 6; ++k)
        body.contours.push_back(dicomfixtures::circleContour(0, 0, 40, k * 2.5));
    spec.rois.push_back(body);
    boost::shared_ptr<StructureSet> structures(StructureSetReader::getStructureSet(
        dicomfixtures::writeStructureSet(spec, dir.file("rs.dcm"))));

    AllDataManager::ImportResult result;
    result.arguments = defaultArguments();
    result.arguments->setOutputDirectory(dir.file("out"));
    result.arguments->setDvhDirectory("dvh");
    boost::filesystem::create_directories(dir.file("out"));
    auto imported = std::make_shared<ImportedData>();
    imported->patientModelFactory = boost::make_shared<PatientModelFactory>(
        result.arguments.get(), images.get(), ct, structures, nullptr);
    imported->imageSet = std::move(images);
    imported->plan = plan();
    imported->plan->setAllBeamModelIDs("M");
    const PatientModelFactory& factory = *imported->patientModelFactory;
    imported->planDataFactory = std::make_shared<PlanDataFactory>(
        imported->plan, *factory.getIsoCenterTrafo(), 1.0, false, false);
    result.patientModel = std::make_shared<const Tavri::PatientModel>(*factory.getPatientModel());
    result.planData = [](const Tavri::MachineSpecification&) -> Tavri::PlanData {
        throw std::logic_error("not calculated here");
    };
    result.importedData = imported;
    const std::array<int, 3> n = *factory.getGridDimensions();
    AllDataManager data(std::move(result));
    ASSERT_EQ(data.specificationPointResults().size(), 1u);

    Tavri::CubicArray<float> dose(n[0], n[1], n[2], 0.0f);
    for (int k = 0; k < n[2]; ++k)
        for (int j = 0; j < n[1]; ++j)
            for (int i = 0; i < n[0]; ++i)
                dose(i, j, k) = returned(i, j, k);
    data.evaluateSpecificationPoints(dose, {"M", -1});
    EXPECT_THROW(data.evaluateSpecificationPoints(
                     Tavri::CubicArray<float>(n[0], n[1], n[2] + 1, 1.0f), {"M", -1}),
                 std::runtime_error);
    EXPECT_GT(data.specificationPointResults()[0].dose, 0.0);
    EXPECT_GT(data.specificationPointResults()[0].density, 0.5);

    LogCapture log;
    data.storeDose();
    std::string path;
    for (const auto& entry : boost::filesystem::directory_iterator(dir.file("out")))
        if (entry.path().filename().string().compare(0, 3, "RD.") == 0)
            path = entry.path().string();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(log.contains("\t<State>JobFinished=\"" + path + "\"</State>")) << log.text();
    EXPECT_TRUE(boost::filesystem::is_regular_file(dir.file("out/PlanSummary.xml")));
    EXPECT_TRUE(boost::filesystem::is_regular_file(dir.file("out/dvh/BODY.dvh")));

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    DcmDataset& ds = *file.getDataset();
    Uint16 rows = 0, columns = 0;
    ds.findAndGetUint16(DCM_Rows, rows);
    ds.findAndGetUint16(DCM_Columns, columns);
    ASSERT_EQ(columns, n[0]);
    ASSERT_EQ(rows, n[1]);
    OFString scalingText, position;
    ds.findAndGetOFString(DCM_DoseGridScaling, scalingText);
    ds.findAndGetOFStringArray(DCM_ImagePositionPatient, position);
    const auto& first = *factory.getFirstVoxelPosition();
    char expectedPosition[128];
    std::snprintf(expectedPosition, sizeof expectedPosition, "%f\\%f\\%f", first[0], first[1],
                  first[2]);
    EXPECT_EQ(std::string(position.c_str()), expectedPosition);
    const double scaling = std::stod(scalingText.c_str());
    const Uint16* words = nullptr;
    ASSERT_TRUE(ds.findAndGetUint16Array(DCM_PixelData, words).good());
    int wrong = 0;
    for (int z = 0; z < n[2]; ++z)
        for (int y = 0; y < n[1]; ++y)
            for (int x = 0; x < n[0]; ++x) {
                const int i = c.reverse[0] ? n[0] - 1 - x : x;
                const int j = c.reverse[1] ? n[1] - 1 - y : y;
                const int k = c.reverse[2] ? n[2] - 1 - z : z;
                const double stored = words[(z * n[1] + y) * n[0] + x] * scaling;
                if (std::fabs(stored - returned(i, j, k)) > scaling && ++wrong < 5)
                    ADD_FAILURE() << "voxel " << x << "," << y << "," << z << ": " << stored
                                  << " instead of " << returned(i, j, k);
            }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    PatientPositions, AllDataManagerResults,
    testing::Values(Case{"HFS", {false, false, false}}, Case{"HFP", {true, true, false}},
                    Case{"FFS", {true, false, true}}, Case{"FFP", {false, true, true}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.position); });
