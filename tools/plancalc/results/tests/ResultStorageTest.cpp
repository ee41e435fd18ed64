// Result storage of a completed run: histograms, plan summary and RT Dose in this order, and
// the region-of-interest summary job.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <stdexcept>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "DesktopClientDICOM/DoseWriter.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "plancalc/results/DoseVolumeHistogram.h"
#include "plancalc/results/PlanSummaryWriter.h"
#include "plancalc/results/ResultStorage.h"
#include "plancalc/results/RoiSummaryWriter.h"
#include "tests/support/DefaultArguments.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = boost::filesystem;

ImageSet images() {
    return ImageSet("Doe^Jane", "PID", "", "F", "1.2.3.1", "", "", "", "1.2.3.2", "20261201",
                    "101000", "", "0\\0\\0", "1\\0\\0\\0\\1\\0", "HFS", "1.2.3.3", "", "STATION",
                    "", "", {"1.2.3.4"}, 0, 0, 0.0, 0.0, 0.0, 1.0, 1.0, {0.0});
}

// One static beam of two control points with the same 10 x 20 mm opening. The frame of reference
// is a parameter because the dose falls back to that of the images when the plan's is empty.
std::unique_ptr<PlanComponents> plan(const std::string& frameOfReference) {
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
        // The index doubles as the cumulative weight: 0 at the first control point, 1 at the last.
        cp.cumulativeMetersetWeight = k;
        cps.push_back(cp);
    }
    PlanComponents::BeamList beams;
    beams.push_back(std::make_unique<BeamComponents>(1, "B1", "STATIC", "LINAC", "", 1.0, 100.0, 1,
                                                     0, 0.0, std::vector<double>{0, 20}, cps, 2.0,
                                                     BeamComponents::Point{0, 0, 0}));
    return std::make_unique<PlanComponents>(PlanComponents::Dicom, "Doe^Jane", "PID", "L", "N", "",
                                            "1.2.3.1", "1.2.3.9", "1.2.3.8", frameOfReference,
                                            "HFS", 1, 2.0, 100.0, "", std::move(beams));
}

// Everything one run needs, in its own temporary directory. It owns the data that inputs() points
// to, so it must outlive the inputs, and a member replaced later needs a new call of inputs().
struct StoredRun {
    TempDir dir;
    std::unique_ptr<SessionArguments> arguments = defaultArguments();
    ImageSet imageSet = images();
    std::unique_ptr<PlanComponents> planComponents = plan("1.2.3.7");
    // One result, for the plan's one beam.
    std::vector<SpecificationPointResult> points = std::vector<SpecificationPointResult>(1);
    // The array is 3 x 2 x 2 while inputs() states a grid of 2 x 2 x 2, so the extent of the array
    // and that of the grid cannot be mixed up unnoticed.
    Tavri::CubicArray<float> dose = Tavri::CubicArray<float>(3, 2, 2, 1.5f);
    resample3d::roi_voxel_lists regions;

    StoredRun() {
        arguments->setOutputDirectory(dir.str());
        // Relative, hence taken below the output directory: the histograms end up in dvh/ next to
        // the summary and the dose.
        arguments->setDvhDirectory("dvh");
        // Two voxels, 0 and 5, each with weight 1. Both indices lie within the 8 voxels of the
        // grid.
        regions["PTV"] = boost::make_shared<std::vector<std::pair<unsigned, float>>>(
            std::vector<std::pair<unsigned, float>>{{0u, 1.0f}, {5u, 1.0f}});
    }

    // Hands out plain pointers and copies nothing they point to. The planFromDicom flag is not set
    // here; a test that needs another value changes it in the returned object.
    ResultStorage::Inputs inputs() const {
        return {arguments.get(), &imageSet, planComponents.get(),
                &points,         &dose,     Tavri::GridSize(2, 2, 2),
                {1.0, 2.0, 3.0}, &regions,  " A"};
    }

    // Finds dose files by their prefix RD., so tests can tell that none was written without
    // knowing the rest of the name.
    std::vector<std::string> doseFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().compare(0, 3, "RD.") == 0)
                files.push_back(entry.path().string());
        return files;
    }
};

// Reads the frame of reference back from the stored file. A file that cannot be loaded fails the
// test but does not stop it; the result is then an empty string.
std::string frameOf(const std::string& path) {
    DcmFileFormat file;
    EXPECT_TRUE(file.loadFile(path.c_str()).good());
    OFString value;
    file.getDataset()->findAndGetOFString(DCM_FrameOfReferenceUID, value);
    return value.c_str();
}

// The referenced plan's SOP instance UID, "none" without a ReferencedRTPlanSequence.
std::string planReferenceOf(const std::string& path) {
    DcmFileFormat file;
    EXPECT_TRUE(file.loadFile(path.c_str()).good());
    // Points into the dataset of file and is not owned here, so the value is copied into a string
    // before file goes out of scope.
    DcmItem* reference = nullptr;
    if (file.getDataset()->findAndGetSequenceItem(DCM_ReferencedRTPlanSequence, reference, 0).bad())
        return "none";
    OFString value;
    reference->findAndGetOFString(DCM_ReferencedSOPInstanceUID, value);
    return value.c_str();
}

}  // namespace

// Stores complete runs and checks each product: the one dose file with its references, the
// summary, and the histograms where they are possible.
TEST(ResultStorage, WritesHistogramsSummaryAndDoseOfTheRun) {
    const struct {
        const char* name;
        std::string dvhDirectory;
        std::string planFrame;
        std::string doseFrame;
        bool histograms;
        // How many log records the run may leave. The blocked directory costs one, yet the summary
        // and the dose are still written.
        std::size_t records;        // Error records
        bool planFromDicom = true;  // else no plan reference
    } cases[] = {
        {"histograms and the plan's frame", "dvh", "1.2.3.7", "1.2.3.7", true, 0},
        {"no histograms, a plan without frame", "", "", "1.2.3.3", false, 0},
        // A histogram directory that cannot be created costs the histograms only.
        {"histogram directory blocked", "blocked/dvh", "1.2.3.7", "1.2.3.7", false, 1},
        // A CyberKnife export's plan, whose UID-like SOP instance UID no DICOM plan holds.
        {"no DICOM plan", "dvh", "1.2.3.7", "1.2.3.7", true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoredRun run;
        // A plain file, present in every case. A directory blocked/dvh cannot be created below it,
        // which is what the third case relies on.
        run.dir.write("blocked", "a file");
        run.arguments->setDvhDirectory(c.dvhDirectory);
        // Has to come before inputs(), which takes the pointer to the plan; replacing the plan
        // afterwards would leave that pointer dangling.
        run.planComponents = plan(c.planFrame);
        ResultStorage::Inputs inputs = run.inputs();
        inputs.planFromDicom = c.planFromDicom;
        LogCapture log;
        const std::string path = ResultStorage::storeDose(inputs);
        EXPECT_EQ(log.records().size(), c.records) << log.text();
        // The returned path must be that of the only dose file in the output directory.
        EXPECT_EQ(run.doseFiles(), std::vector<std::string>{path});
        EXPECT_EQ(frameOf(path), c.doseFrame);
        EXPECT_EQ(planReferenceOf(path),
                  c.planFromDicom ? run.planComponents->getSOPInstanceUID() : "none");
        EXPECT_TRUE(fs::is_regular_file(run.dir.file("PlanSummary.xml")));
        // Without a configured directory the default name dvh is examined, to show that no such
        // directory appeared on its own.
        const std::string histograms =
            run.dir.file(c.dvhDirectory.empty() ? "dvh" : c.dvhDirectory);
        EXPECT_EQ(fs::exists(histograms + "/PTV.dvh"), c.histograms);
        EXPECT_EQ(fs::exists(histograms + "/PTV.txt"), c.histograms);
        EXPECT_EQ(fs::exists(histograms), c.histograms);
    }
}

// The results are stored in a fixed order, and a failure ends the run at once. Each block breaks
// one step and checks that the later ones left no file.
TEST(ResultStorage, StopsAtTheFirstResultThatCannotBeStored) {
    StoredRun blockedSummary;
    // A directory that already has the summary's name makes writing it fail after the histograms
    // are done but before the dose.
    fs::create_directories(blockedSummary.dir.file("PlanSummary.xml"));
    EXPECT_THROW(ResultStorage::storeDose(blockedSummary.inputs()), PlanSummaryWriter::Error);
    EXPECT_TRUE(blockedSummary.doseFiles().empty());

    StoredRun fullDisk;
    {
        // 16 bytes are too few for the first histogram. The limit lives in its own block, so it is
        // gone before the checks that follow.
        FileSizeLimit limit(16);
        EXPECT_THROW(ResultStorage::storeDose(fullDisk.inputs()), DvhWriteError);
    }
    // The histogram that was cut short is removed, not left behind incomplete.
    EXPECT_FALSE(fs::exists(fullDisk.dir.file("dvh/PTV.dvh")));
    EXPECT_FALSE(fs::exists(fullDisk.dir.file("PlanSummary.xml")));
    EXPECT_TRUE(fullDisk.doseFiles().empty());

    // A FIFO under a result's name is refused at once, and stays.
    for (const char* name : {"dvh/PTV.dvh", "PlanSummary.xml"}) {
        SCOPED_TRACE(name);
        StoredRun fifo;
        // The directory has to exist first, as one of the two FIFOs is placed inside it.
        fs::create_directories(fifo.dir.file("dvh"));
        ASSERT_EQ(mkfifo(fifo.dir.file(name).c_str(), 0600), 0);
        // Accepts any exception, because the histogram and the summary report their failures with
        // different types.
        EXPECT_ANY_THROW(ResultStorage::storeDose(fifo.inputs()));
        EXPECT_EQ(fs::status(fifo.dir.file(name)).type(), fs::fifo_file);
        EXPECT_TRUE(fifo.doseFiles().empty());
    }

    // A dose the histograms cannot bin stops the run before anything is written.
    StoredRun infinite;
    // A single infinite value in the whole array is enough.
    infinite.dose[3] = std::numeric_limits<float>::infinity();
    EXPECT_THROW(ResultStorage::storeDose(infinite.inputs()), std::runtime_error);
    EXPECT_FALSE(fs::exists(infinite.dir.file("PlanSummary.xml")));
    // Even the histogram directory is missing, so the binning has to come before the directory is
    // created.
    EXPECT_FALSE(fs::exists(infinite.dir.file("dvh")));
    EXPECT_TRUE(infinite.doseFiles().empty());
}

// Distinguishes failures that end just this job, where the call returns after one record, from
// those that fail the run with ResultStorage::Error.
TEST(ResultStorage, RoiSummaryJobWritesOrEndsWithItsRecord) {
    // Passed as a function and not as a finished result, so the analysis runs inside the job,
    // which can then deal with its exceptions.
    const auto analysis = [] {
        return boost::make_shared<std::vector<RoiAnalysis>>(
            std::vector<RoiAnalysis>{{"PTV", 1.0f, 1.0f, 1.0f, 1.0f}});
    };
    {
        TempDir dir;
        ResultStorage::storeRoiSummary(analysis, dir.str());
        EXPECT_TRUE(fs::is_regular_file(dir.file("RoiSummary.xml")));
    }
    {
        TempDir dir;
        LogCapture log;
        // The exception of the analysis does not get out of the call: it becomes a record, with
        // the angle brackets escaped as numeric references, and no summary is written.
        ResultStorage::storeRoiSummary(
            []() -> boost::shared_ptr<std::vector<RoiAnalysis>> {
                throw std::out_of_range("voxel <outside>");
            },
            dir.str());
        EXPECT_TRUE(log.contains("\t<Error>voxel &#60;outside&#62;</Error>")) << log.text();
        EXPECT_FALSE(fs::exists(dir.file("RoiSummary.xml")));
    }
    {
        // Cannot be created: the job ends after the writer's record, the run goes on.
        TempDir dir;
        LogCapture log;
        // No exception is expected here, in contrast to the two blocks below; one would end the
        // test.
        ResultStorage::storeRoiSummary(analysis, dir.file("missing"));
        EXPECT_EQ(log.records().size(), 1u) << log.text();
    }
    {
        // Cut short: removed, and the run fails.
        TempDir dir;
        LogCapture log;
        try {
            // Lives inside the try block, so the limit no longer applies when the handler and the
            // checks after it run.
            FileSizeLimit limit(16);
            ResultStorage::storeRoiSummary(analysis, dir.str());
            ADD_FAILURE() << "no error";
        } catch (const ResultStorage::Error& e) {
            // The code tells this failure, a summary cut short, from the one of the next block,
            // where the target is no regular file.
            EXPECT_EQ(e.code(), ResultStorage::Error::INCOMPLETE_ROI_SUMMARY);
        }
        EXPECT_FALSE(fs::exists(dir.file("RoiSummary.xml")));
        EXPECT_EQ(log.records().size(), 1u) << log.text();
    }
    {
        // Not a regular file: refused without waiting for a reader, and the run fails.
        TempDir dir;
        LogCapture log;
        // Nobody reads from this FIFO, so a plain blocking open for writing would hang the test.
        ASSERT_EQ(mkfifo(dir.file("RoiSummary.xml").c_str(), 0600), 0);
        try {
            ResultStorage::storeRoiSummary(analysis, dir.str());
            ADD_FAILURE() << "no error";
        } catch (const ResultStorage::Error& e) {
            EXPECT_EQ(e.code(), ResultStorage::Error::ROI_SUMMARY_NOT_A_FILE);
            EXPECT_EQ(std::string(e.what()), "RoiSummary output file '" +
                                                 dir.file("RoiSummary.xml") +
                                                 "' is not a regular file");
        }
        // The refused target is left in place, unlike the shortened file above, which is removed.
        EXPECT_EQ(fs::status(dir.file("RoiSummary.xml")).type(), fs::fifo_file);
        EXPECT_EQ(log.records().size(), 1u) << log.text();
    }
}
