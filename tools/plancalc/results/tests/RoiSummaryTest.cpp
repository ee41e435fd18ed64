/*
 * Checks the path from voxel lists and a density grid to the RoiSummary document on disk: the
 * numbers per region, the exact XML text, the file write and its failures. computeRoiAnalysis
 * yields a vector of results, createRoiSummary turns such a vector into a string stream, and
 * RoiSummaryWriter::writeToFile puts that stream at a path. Two table-driven suites hold the
 * numeric and the failure cases, single tests fix region order, escaping and empty input, and the
 * last test runs the whole chain on a phantom. The writer's failure tests also capture the log,
 * because an error must leave a record there.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "plancalc/patient/computeRoiAnalysis.h"
#include "plancalc/patient/tests/support/PhantomRun.h"
#include "plancalc/results/RoiSummaryWriter.h"
#include "tests/support/FullDisk.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using resample3d::roi_voxel_list;
using resample3d::roi_voxel_lists;

// One region, its grid and the expected texts. Voxel edges are in millimetres and the volume comes
// out in cubic centimetres, so a 10 x 10 x 10 voxel counts as 1.
struct AnalysisCase {
    const char* name;
    Tavri::GridSize voxelSize;
    // Pairs of a grid index and the fraction with which that voxel counts.
    roi_voxel_list voxels;
    std::vector<float> densities;  // the density grid's values
    // Volume, mean, minimum and maximum as written.
    std::vector<std::string> written;
};

class RoiAnalysisTest : public ::testing::TestWithParam<AnalysisCase> {};

TEST_P(RoiAnalysisTest, ComputesVolumeAndDensities) {
    const AnalysisCase& c = GetParam();
    // A single row as long as the densities, so list index n addresses densities[n].
    Grid3D<float> grid(static_cast<int>(c.densities.size()), 1, 1);
    std::copy(c.densities.begin(), c.densities.end(), grid.values);
    roi_voxel_lists lists;
    lists["roi"] = boost::make_shared<roi_voxel_list>(c.voxels);
    const auto analysis = computeRoiAnalysis(lists, grid, c.voxelSize);
    // Fatal on a mismatch, since front() on an empty vector is undefined.
    ASSERT_EQ(analysis->size(), 1u);
    const RoiAnalysis& r = analysis->front();
    EXPECT_EQ(r.name, "roi");
    // Comparing six-decimal text instead of floats with a tolerance pins the rounding too, and one
    // failure shows all four values.
    EXPECT_EQ(
        (std::vector<std::string>{std::to_string(r.volume), std::to_string(r.meanDensity),
                                  std::to_string(r.minDensity), std::to_string(r.maxDensity)}),
        c.written);
}

// Voxels 0 to n - 1, each counted whole; a grid used with them needs at least n values.
roi_voxel_list fullVoxels(unsigned n) {
    roi_voxel_list voxels;
    for (unsigned i = 0; i < n; ++i) {
        voxels.emplace_back(i, 1.0f);
    }
    return voxels;
}

// In the second case a voxel is 2 * 2 * 2.5 = 10 cubic mm, or 0.01 cubic cm; float rounding makes
// a thousand of them the next float above 10, written 10.000001. In the third the volume is 0.5 +
// 1 = 1.5 and the mean (0.5 * 1.0 + 1 * 0.4) / 1.5 = 0.6, while minimum and maximum ignore the
// fractions. An empty list must give a mean of 0 rather than a division by zero, and a minimum of
// 1e10.
INSTANTIATE_TEST_SUITE_P(
    Regions, RoiAnalysisTest,
    ::testing::Values(AnalysisCase{"ThousandCentimetreVoxels",
                                   Tavri::GridSize(10, 10, 10),
                                   fullVoxels(1000),
                                   std::vector<float>(1000, 1.0f),
                                   {"1000.000000", "1.000000", "1.000000", "1.000000"}},
                      AnalysisCase{"VoxelVolumeRoundedToFloatFirst",
                                   Tavri::GridSize(2, 2, 2.5),
                                   fullVoxels(1000),
                                   std::vector<float>(1000, 1.0f),
                                   {"10.000001", "1.000000", "1.000000", "1.000000"}},
                      AnalysisCase{"FractionsWeighTheMean",
                                   Tavri::GridSize(10, 10, 10),
                                   {{0, 0.5f}, {1, 1.0f}},
                                   {1.0f, 0.4f},
                                   {"1.500000", "0.600000", "0.400000", "1.000000"}},
                      AnalysisCase{"EmptyList",
                                   Tavri::GridSize(2, 2, 2),
                                   {},
                                   {1.0f},
                                   {"0.000000", "0.000000", "10000000000.000000", "0.000000"}}),
    [](const ::testing::TestParamInfo<AnalysisCase>& info) {
        // GoogleTest makes this part of the test's name, so it must be unique in the suite and
        // hold no spaces or punctuation.
        return std::string(info.param.name);
    });

// Names sort by character code, not alphabetically: "B" is 66, "a" 97 and "b" 98. They are
// inserted in another order, so insertion order cannot pass for the sorted one.
TEST(RoiAnalysis, RegionsComeInTheOrderOfTheirNames) {
    Grid3D<float> grid(1, 1, 1);
    roi_voxel_lists lists;
    for (const char* name : {"b", "B", "a"}) {
        lists[name] = boost::make_shared<roi_voxel_list>(fullVoxels(1));
    }
    const auto analysis = computeRoiAnalysis(lists, grid, Tavri::GridSize(1, 1, 1));
    ASSERT_EQ(analysis->size(), 3u);
    EXPECT_EQ((*analysis)[0].name, "B");
    EXPECT_EQ((*analysis)[1].name, "a");
    EXPECT_EQ((*analysis)[2].name, "b");
}

// Two voxels have the indices 0 and 1, so 2 is the first one outside and catches a bound that is
// off by one.
TEST(RoiAnalysis, RefusesAVoxelOutsideTheGrid) {
    Grid3D<float> grid(2, 1, 1);
    roi_voxel_lists lists;
    lists["roi"] = boost::make_shared<roi_voxel_list>(roi_voxel_list{{2, 1.0f}});
    EXPECT_THROW(computeRoiAnalysis(lists, grid, Tavri::GridSize(1, 1, 1)), std::out_of_range);
}

// The first name needs escaping, which uses numeric references such as &#38; for the ampersand.
// The second is empty, and its block must then lack the Name element altogether instead of holding
// an empty one.
TEST(RoiSummary, DocumentHasTheDeclarationRootAndOneBlockPerRegion) {
    const std::vector<RoiAnalysis> analysis = {{"Lung & <left>", 1.05f, 0.25f, 0.1f, 0.5f},
                                               {"", 2.0f, 1.0f, 1.0f, 1.0f}};
    EXPECT_EQ(createRoiSummary(analysis)->str(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<DosvaraRoiSummary>\n"
              "\t<Roi>\n"
              "\t\t<Name>Lung &#38; &#60;left&#62;</Name>\n"
              "\t\t<Volume>1.050000</Volume>\n"
              "\t\t<MeanDensity>0.250000</MeanDensity>\n"
              "\t\t<MinDensity>0.100000</MinDensity>\n"
              "\t\t<MaxDensity>0.500000</MaxDensity>\n"
              "\t</Roi>\n"
              "\t<Roi>\n"
              "\t\t<Volume>2.000000</Volume>\n"
              "\t\t<MeanDensity>1.000000</MeanDensity>\n"
              "\t\t<MinDensity>1.000000</MinDensity>\n"
              "\t\t<MaxDensity>1.000000</MaxDensity>\n"
              "\t</Roi>\n"
              "</DosvaraRoiSummary>\n");
}

TEST(RoiSummary, EmptyAnalysisGivesTheEmptyRoot) {
    EXPECT_EQ(createRoiSummary({})->str(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DosvaraRoiSummary>\n"
              "</DosvaraRoiSummary>\n");
}

TEST(RoiSummary, WritesTheDocumentToTheFile) {
    TempDir dir;
    const auto summary = createRoiSummary({{"Body", 1.0f, 1.0f, 1.0f, 1.0f}});
    const std::string path = dir.file(RoiSummaryWriter::FILE_NAME);
    // The target exists already, so the comparison of the whole file fails if the writer appends
    // to the old content or keeps it.
    dir.write(RoiSummaryWriter::FILE_NAME, "an older, longer summary that is replaced entirely");
    RoiSummaryWriter::writeToFile(summary, path);
    EXPECT_EQ(readWholeFile(path), summary->str());
}

// One call of writeToFile that must throw, with the expected exception text and code. A "@" in
// `text` is replaced like the one in `path`.
struct FailureCase {
    const char* name;
    std::string path;  // "@" stands for the temporary directory
    bool badStream;
    std::string text;
    RoiSummaryWriter::Error::Code code = RoiSummaryWriter::Error::INVALID_REQUEST;
    // What is put at `path` first: a link to a file on a full disk (the file must be gone
    // after, the link stays), or a FIFO (which must not be waited for).
    enum class At { NOTHING, FULL_DISK_LINK, FIFO } at = At::NOTHING;
};

class RoiSummaryFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Prepares the stream and the path as the case asks, calls the writer, then checks the exception,
// what is left at the path and the log.
TEST_P(RoiSummaryFailureTest, FailsWithARecord) {
    const FailureCase& c = GetParam();
    TempDir dir;
    std::string path = c.path;
    std::string text = c.text;
    // Works on copies, as the parameter is const. Only the first "@" of each string is replaced,
    // and a string without one, such as "/dev/full", stays as it is.
    for (std::string* s : {&path, &text}) {
        const auto at = s->find('@');
        if (at != std::string::npos) {
            s->replace(at, 1, dir.str());
        }
    }
    const auto summary = createRoiSummary({});
    if (c.badStream) {
        summary->setstate(std::ios::failbit);
    }
    // Declared outside the branch so that the full disk outlives the write and the checks after
    // it; null in the other cases.
    std::unique_ptr<FullDisk> fullDisk;
    if (c.at == FailureCase::At::FULL_DISK_LINK) {
        if (!enterPrivateMounts())
            GTEST_SKIP() << "needs a mount namespace of its own (run as root)";
        fullDisk = std::make_unique<FullDisk>(dir.file("full"));
        fullDisk->linkAt(path);
    }
    if (c.at == FailureCase::At::FIFO) {
        // No reader has this FIFO open, so a plain blocking open for writing would hang the test
        // here.
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    LogCapture log;
    try {
        RoiSummaryWriter::writeToFile(summary, path);
        // Reached only if nothing was thrown. FAIL returns from the test, so the checks below are
        // skipped.
        FAIL() << "no error";
    } catch (const RoiSummaryWriter::Error& e) {
        EXPECT_EQ(e.what(), text);
        EXPECT_EQ(e.code(), c.code);
    }
    // is_symlink looks at the link itself, not its target. The empty file list shows that the
    // partly written file behind the link was removed.
    if (fullDisk) {
        EXPECT_TRUE(boost::filesystem::is_symlink(path));
        EXPECT_EQ(fullDisk->files(), std::vector<std::string>());
    }
    if (c.at == FailureCase::At::FIFO) {
        EXPECT_EQ(boost::filesystem::status(path).type(), boost::filesystem::fifo_file);
    }
    EXPECT_EQ(log.records().size(), 1u);
    // Fatal, unlike the count above, because the next line reads the first record.
    ASSERT_FALSE(log.records().empty());
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(log.records()[0].rfind("\t<Error>", 0), 0u);
}

// The first two cases keep the default code INVALID_REQUEST. Only MissingDirectory has the Error
// element in the exception text itself; in the others it appears just in the log record.
INSTANTIATE_TEST_SUITE_P(
    Failures, RoiSummaryFailureTest,
    ::testing::Values(
        FailureCase{"BadSummaryStream", "@/RoiSummary.xml", true,
                    "RoiSummaryWriter initialized with empty summary"},
        FailureCase{"EmptyPath", "", false,
                    "RoiSummaryWriter initialized with empty path & file name"},
        FailureCase{"MissingDirectory", "@/absent/RoiSummary.xml", false,
                    "\t<Error>Could not create RoiSummary output file '@/absent/RoiSummary.xml"
                    "</Error>",
                    RoiSummaryWriter::Error::NOT_CREATED},
        FailureCase{"ADeviceIsRefused", "/dev/full", false,
                    "RoiSummaryWriter: RoiSummary output file '/dev/full' is not a regular file; "
                    "nothing was written to it",
                    RoiSummaryWriter::Error::NOT_A_FILE},
        FailureCase{"AFifoIsRefusedWithoutWaiting", "@/RoiSummary.xml", false,
                    "RoiSummaryWriter: RoiSummary output file '@/RoiSummary.xml' is not a regular "
                    "file; nothing was written to it",
                    RoiSummaryWriter::Error::NOT_A_FILE, FailureCase::At::FIFO},
        FailureCase{"FullDiskUnderTheResultName", "@/RoiSummary.xml", false,
                    "RoiSummaryWriter: could not write RoiSummary output file '@/RoiSummary.xml'",
                    RoiSummaryWriter::Error::CUT_SHORT, FailureCase::At::FULL_DISK_LINK}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// writeRoi and writeTag each check the stream themselves, hence two equal records before the one
// for the empty tag. The newline that ends each message is logged as &#10;.
TEST(RoiSummary, WritingIntoABadStreamOrAnEmptyTagFails) {
    LogCapture log;
    std::stringstream bad;
    bad.setstate(std::ios::badbit);
    EXPECT_THROW(RoiSummaryWriter::writeRoi(bad, {"x", 1, 1, 1, 1}, 1), RoiSummaryWriter::Error);
    EXPECT_THROW(RoiSummaryWriter::writeTag(bad, "Name", "x", 2), RoiSummaryWriter::Error);
    std::stringstream good;
    EXPECT_THROW(RoiSummaryWriter::writeTag(good, "", "x", 2), RoiSummaryWriter::Error);
    EXPECT_EQ(log.records(),
              (std::vector<std::string>{
                  "\t<Error>RoiSummaryWriter: request to write into invalid file.&#10;</Error>",
                  "\t<Error>RoiSummaryWriter: request to write into invalid file.&#10;</Error>",
                  "\t<Error>RoiSummaryWriter: request to write empty tag.&#10;</Error>"}));
    // An empty value is no error but writes nothing. The empty string below also shows that the
    // refused empty tag left no output.
    RoiSummaryWriter::writeTag(good, "Name", "", 2);
    EXPECT_EQ(good.str(), "");
}

// The summary of the patient-model tests' phantom.
TEST(RoiSummaryPhantom, RoiSummaryOfThePhantom) {
    using namespace patientfixtures;
    PhantomRun run("HFS", Phantom::Couch::None, phantomSettings(-1, false, true, phantomDensities));
    TempDir out;
    const std::string path = out.file(RoiSummaryWriter::FILE_NAME);
    RoiSummaryWriter::writeToFile(createRoiSummary(*run.factory().getRoiAnalysis()), path);
    const std::string text = readWholeFile(path);
    // Regions in the order of their names, uppercase first; the sphere's densities are water.
    const std::vector<std::string> names = {"BODY",  "Bolus", "Inner", "Outer",
                                            "PrioA", "PrioB", "Sphere"};
    // Each search starts at the previous match, so a region out of order is not found.
    std::size_t at = 0;
    for (const std::string& name : names) {
        at = text.find("\t\t<Name>" + name + "</Name>\n", at);
        ASSERT_NE(at, std::string::npos) << name;
    }
    const std::size_t sphere = text.find("<Name>Sphere</Name>");
    // Searching from the sphere's name onwards keeps an earlier region with the same densities
    // from satisfying the check.
    EXPECT_NE(text.find("\t\t<MeanDensity>1.000000</MeanDensity>\n\t\t<MinDensity>1.000000</"
                        "MinDensity>\n\t\t<MaxDensity>1.000000</MaxDensity>",
                        sphere),
              std::string::npos);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DosvaraRoiSummary>\n", 0),
              0u);
}

}  // namespace
