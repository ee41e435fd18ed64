// Dose-volume histograms: bins, statistics against analytic values for simple shapes, and
// the ".dvh" and ".txt" files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "plancalc/results/DoseVolumeHistogram.h"
#include "tests/support/FullDisk.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

namespace {

using VoxelList = std::vector<std::pair<unsigned int, float>>;

resample3d::roi_voxel_lists regions(const std::map<std::string, VoxelList>& lists) {
    resample3d::roi_voxel_lists result;
    for (const auto& entry : lists)
        result[entry.first] = boost::make_shared<VoxelList>(entry.second);
    return result;
}

VoxelList all(std::size_t count, float weight = 1.0f) {
    VoxelList voxels;
    for (std::size_t n = 0; n < count; ++n)
        voxels.emplace_back(static_cast<unsigned>(n), weight);
    return voxels;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(DoseVolumeHistogram, ChoosesBinsFromTheLargestDose) {
    const struct {
        float dmax;
        std::size_t bins;
        float width;
    } cases[] = {{25.03f, 251, 0.1f},
                 // In single precision 5 / (5 x 0.01) lands just above 100.
                 {5.0f, 101, 0.05f},
                 {10.5f, 105, 0.1f},
                 {0.0f, 1, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dmax);
        Tavri::CubicArray<float> dose(4, 1, 1, 0.0f);
        dose[2] = c.dmax;
        dose[3] = -3.0f;  // never raises the maximum
        const auto dvh = computeDVH(dose, Tavri::GridSize(1, 1, 1), regions({{"R", all(4)}}));
        const dvh_type& r = *dvh->at("R");
        ASSERT_EQ(r.bins.size(), c.bins);
        EXPECT_NEAR(r.bins.front()[0], c.width, 1e-6);
        EXPECT_NEAR(r.bins.back()[0], c.bins * c.width, 1e-4);
        // The voxel holding the maximum lies in the last bin.
        EXPECT_GT(r.bins.back()[1], 0.0f);
    }
}

TEST(DoseVolumeHistogram, MatchesTheAnalyticHistogramOfALinearRamp) {
    // Dose rising evenly from 0 to 20 Gy along x over a box of 1000 x 1 x 1 voxels of 2 mm:
    // the fraction receiving at least d is 1 - d / 20.
    const std::size_t n = 1001;
    Tavri::CubicArray<float> dose(n, 1, 1, 0.0f);
    for (std::size_t i = 0; i < n; ++i)
        dose[i] = 20.0f * static_cast<float>(i) / static_cast<float>(n - 1);
    const auto dvh = computeDVH(dose, Tavri::GridSize(2, 2, 2), regions({{"box", all(n)}}));
    const dvh_type& r = *dvh->at("box");
    EXPECT_NEAR(r.volume, n * 8.0 * 0.001, 1e-4);
    EXPECT_NEAR(r.meanDose, 10.0, 1e-3);
    EXPECT_EQ(r.maxDose, 20.0f);
    EXPECT_EQ(r.minDose, 0.0f);
    for (const float v : {0.98f, 0.9f, 0.5f, 0.2f, 0.02f})
        // Within two bins: a bin's cumulative fraction stands at its upper edge.
        EXPECT_NEAR(r.dose_at_volume(v), 20.0f * (1.0f - v), 0.2f) << v;
    EXPECT_EQ(r.dose_at_volume(0.0f), 20.0f);
    EXPECT_EQ(r.dose_at_volume(1.0f), 0.0f);
    EXPECT_NEAR(r.bins.front()[2], 1.0f, 1e-5);
}

// The D-values pair a bin's cumulative fraction with its upper edge: against the exact dose
// that a fraction of the voxels receives at least, they read one bin width higher where the
// histogram is straight inside a bin, never lower, and at most two bin widths higher; the
// mean comes from the voxel doses and agrees.
TEST(DoseVolumeHistogram, DValuesReadAboutOneBinAboveTheExactDose) {
    const struct {
        const char* name;
        float dmax;
        float power;    // dose profile (i / n)^power
        float width;    // bin width for dmax
        float typical;  // the offset, with a tolerance of a tenth of a bin
    } cases[] = {{"linear ramp to 20 Gy", 20.0f, 1.0f, 0.1f, 0.1f},
                 {"curved ramp to 8 Gy", 8.0f, 2.0f, 0.08f, -1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = 20001;
        Tavri::CubicArray<float> dose(n, 1, 1, 0.0f);
        std::vector<double> sorted;
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            dose[i] = c.dmax * std::pow(static_cast<float>(i) / (n - 1), c.power);
            sorted.push_back(dose[i]);
            sum += dose[i];
        }
        std::sort(sorted.begin(), sorted.end(), std::greater<double>());
        const auto dvh = computeDVH(dose, Tavri::GridSize(1, 1, 1), regions({{"R", all(n)}}));
        const dvh_type& r = *dvh->at("R");
        EXPECT_NEAR(r.meanDose, sum / n, 1e-4 * c.dmax);
        for (const float v : {0.98f, 0.95f, 0.9f, 0.8f, 0.5f, 0.2f, 0.1f, 0.05f, 0.02f}) {
            SCOPED_TRACE(v);
            // The largest dose that at least the fraction v of the voxels receives.
            const double exact = sorted[static_cast<std::size_t>(std::ceil(v * n)) - 1];
            const double offset = r.dose_at_volume(v) - exact;
            EXPECT_GE(offset, -1e-4);
            EXPECT_LE(offset, 2.0 * c.width + 1e-4);
            if (c.typical > 0.0f) {
                EXPECT_NEAR(offset, c.typical, 0.1 * c.width);
            }
        }
    }
}

TEST(DoseVolumeHistogram, WeighsVoxelsByTheirFractionInsideTheRegion) {
    // Half a voxel at 1 Gy, a whole one at 4 Gy: mean (0.5 + 4) / 1.5 = 3.
    Tavri::CubicArray<float> dose(2, 1, 1, 0.0f);
    dose[0] = 1.0f;
    dose[1] = 4.0f;
    const auto dvh =
        computeDVH(dose, Tavri::GridSize(10, 10, 10), regions({{"R", {{0u, 0.5f}, {1u, 1.0f}}}}));
    const dvh_type& r = *dvh->at("R");
    EXPECT_NEAR(r.meanDose, 3.0f, 1e-6);
    EXPECT_NEAR(r.volume, 1.5f, 1e-6);
    EXPECT_NEAR(r.bins[25][1], 1.0f / 3.0f, 1e-6);  // 1 Gy / 0.04 Gy
    EXPECT_NEAR(r.bins.back()[1], 2.0f / 3.0f, 1e-6);
}

TEST(DoseVolumeHistogram, GivesZeroDosesForAZeroSum) {
    const auto dvh = computeDVH(Tavri::CubicArray<float>(3, 1, 1, 0.0f), Tavri::GridSize(1, 1, 1),
                                regions({{"R", all(3)}}));
    const dvh_type& r = *dvh->at("R");
    ASSERT_EQ(r.bins.size(), 1u);
    EXPECT_EQ(r.bins[0][0], 0.0f);
    EXPECT_EQ(r.bins[0][2], 1.0f);
    for (const float v : {0.02f, 0.5f, 0.98f})
        EXPECT_EQ(r.dose_at_volume(v), 0.0f);
}

TEST(DoseVolumeHistogram, KeepsUniformDoseStatisticsInsideItsBin) {
    const auto dvh = computeDVH(Tavri::CubicArray<float>(10, 1, 1, 2.0f), Tavri::GridSize(1, 1, 1),
                                regions({{"R", all(10)}}));
    const dvh_type& r = *dvh->at("R");
    for (const float v : {0.98f, 0.95f, 0.9f, 0.8f, 0.5f, 0.2f, 0.1f, 0.05f, 0.02f})
        EXPECT_EQ(r.dose_at_volume(v), 2.0f) << v;
}

TEST(DoseVolumeHistogram, DefinesTheMeanOfAnEmptyRegionAsZero) {
    const auto dvh = computeDVH(Tavri::CubicArray<float>(3, 1, 1, 5.0f), Tavri::GridSize(1, 1, 1),
                                regions({{"empty", {}}}));
    const dvh_type& r = *dvh->at("empty");
    EXPECT_EQ(r.volume, 0.0f);
    EXPECT_EQ(r.meanDose, 0.0f);
    EXPECT_EQ(r.maxDose, 0.0f);
    EXPECT_EQ(r.minDose, 1e10f);
    for (const auto& bin : r.bins) {
        EXPECT_EQ(bin[1], 0.0f);
        EXPECT_EQ(bin[2], 0.0f);
    }
}

TEST(DoseVolumeHistogram, RefusesAVoxelOutsideTheDose) {
    EXPECT_THROW(computeDVH(Tavri::CubicArray<float>(3, 1, 1, 5.0f), Tavri::GridSize(1, 1, 1),
                            regions({{"R", {{3u, 1.0f}}}})),
                 std::out_of_range);
}

TEST(DoseVolumeHistogram, RefusesADoseBeyondItsBins) {
    // Bins of 0.1 Gy: an infinite or absurd dose would ask for a bin count without bound.
    const struct {
        float dmax;
        const char* message;
    } cases[] = {
        {2.0e6f,
         "computeDVH: a summed dose of 2e+06 Gy exceeds the 1e+06 Gy that the "
         "histograms cover"},
        {std::numeric_limits<float>::infinity(),
         "computeDVH: a summed dose of inf Gy exceeds the 1e+06 Gy that the histograms cover"},
    };
    for (const auto& c : cases) {
        Tavri::CubicArray<float> dose(2, 1, 1, 1.0f);
        dose[1] = c.dmax;
        try {
            computeDVH(dose, Tavri::GridSize(1, 1, 1), regions({{"R", all(2)}}));
            ADD_FAILURE() << "accepted " << c.dmax;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(DoseVolumeHistogram, GivesEveryRegionAFileOfItsOwn) {
    const struct {
        std::vector<std::string> regions;
        std::vector<std::string> files;  // in map order of the regions
    } cases[] = {
        {{"PTV 1.5/boost", "Rectum"}, {"PTV15boost", "Rectum"}},
        {{"", "***"}, {"ROI", "ROI_2"}},
        {{"a b", "ab"}, {"ab", "ab_2"}},
        // Windows file names ignore case.
        {{"PTV", "ptv"}, {"PTV", "ptv_2"}},
        // A name that is itself free keeps it; the colliding ones go around it.
        {{"a b", "ab", "ab_2"}, {"ab", "ab_3", "ab_2"}},
    };
    for (const auto& c : cases) {
        DvhMap histograms;
        for (const auto& name : c.regions)
            histograms[name] = boost::make_shared<dvh_type>();
        const auto names = dvhFileNames(histograms);
        std::vector<std::string> files;
        for (const auto& region : histograms)
            files.push_back(names.at(region.first));
        EXPECT_EQ(files, c.files);

        // The files written are those names, none overwriting another.
        TempDir dir;
        storeDVHs(histograms, dir.str());
        std::set<std::string> expected, written;
        for (const auto& file : c.files)
            expected.insert({file + ".dvh", file + ".txt"});
        for (const auto& entry : boost::filesystem::directory_iterator(dir.path()))
            written.insert(entry.path().filename().string());
        EXPECT_EQ(written, expected);
    }
    EXPECT_EQ(sanitizeFileName("a-b_c.d e/\xe4"), "a-b_cde");
}

TEST(DoseVolumeHistogram, WritesTheHistogramAndStatisticsFiles) {
    TempDir dir;
    Tavri::CubicArray<float> dose(2, 1, 1, 0.0f);
    dose[0] = 1.0f;
    dose[1] = 4.0f;
    const auto dvh = computeDVH(dose, Tavri::GridSize(10, 10, 10),
                                regions({{"PTV 1", {{0u, 0.5f}, {1u, 1.0f}}}}));
    const std::string out = dir.file("nested/dvh");
    storeDVHs(*dvh, out);
    const std::string histogram = slurp(out + "/PTV1.dvh");
    std::istringstream lines(histogram);
    std::string first;
    std::getline(lines, first);
    EXPECT_EQ(first, "    0.04\t       0\t       1");
    EXPECT_EQ(std::count(histogram.begin(), histogram.end(), '\n'), 100);
    EXPECT_NE(histogram.find("\n       4\t   0.667\t   0.667\n"), std::string::npos) << histogram;
    const std::string statistics = slurp(out + "/PTV1.txt");
    EXPECT_EQ(statistics.substr(0, statistics.find("D98")),
              "volume[ccm]: 1.5\nmax dose:    4\nmean dose:   3\nmin dose:    1\n");
    std::istringstream rows(statistics);
    int count = 0;
    for (std::string row; std::getline(rows, row); ++count)
        EXPECT_TRUE(row.size() > 13 && row[12] == ' ' && row[13] != ' ') << row;
    EXPECT_EQ(count, 13);
}

TEST(DoseVolumeHistogram, RecordsFilesItCannotCreateAndGoesOn) {
    TempDir dir;
    const auto dvh = computeDVH(Tavri::CubicArray<float>(2, 1, 1, 1.0f), Tavri::GridSize(1, 1, 1),
                                regions({{"A&B", all(2)}, {"C", all(2)}, {"D", all(2)}}));
    // Links into a directory that does not exist: the files cannot be created.
    boost::filesystem::create_directories(dir.file("dvh"));
    ASSERT_EQ(symlink(dir.file("missing/AB.dvh").c_str(), dir.file("dvh/AB.dvh").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("missing/D.txt").c_str(), dir.file("dvh/D.txt").c_str()), 0);
    LogCapture log;
    storeDVHs(*dvh, dir.file("dvh"));
    EXPECT_TRUE(log.contains("\t<Error>Could not create DVH output file '" + dir.file("dvh/AB") +
                             ".dvh'</Error>"))
        << log.text();
    EXPECT_FALSE(boost::filesystem::exists(dir.file("dvh/AB.txt")));
    EXPECT_TRUE(boost::filesystem::is_regular_file(dir.file("dvh/C.dvh")));
    EXPECT_TRUE(boost::filesystem::is_regular_file(dir.file("dvh/C.txt")));
    // A statistics file that cannot be created keeps its histogram.
    EXPECT_TRUE(log.contains("\t<Error>Could not create ROI statistics file '" + dir.file("dvh/D") +
                             ".txt'</Error>"))
        << log.text();
    EXPECT_TRUE(boost::filesystem::is_regular_file(dir.file("dvh/D.dvh")));
    EXPECT_EQ(log.records().size(), 2u) << log.text();

    // A directory that cannot be created costs every file, with an escaped path.
    log.clear();
    const std::string blocked = dir.write("a&b", "not a directory") + "/dvh";
    storeDVHs(*dvh, blocked);
    EXPECT_TRUE(log.contains("\t<Error>Could not create DVH output directory '" +
                             dir.file("a&#38;b") + "/dvh'</Error>"))
        << log.text();
}

TEST(DoseVolumeHistogram, FailsOnAFileItCannotWriteCompletelyAndRemovesIt) {
    if (!enterPrivateMounts())
        GTEST_SKIP() << "needs a mount namespace of its own (run as root)";
    // A link to a file on a full disk: every write fails after the file has been opened. The
    // file goes; the link stays, pointing at nothing.
    for (const char* file : {"R.dvh", "R.txt"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        FullDisk fullDisk(dir.file("full"));
        const auto dvh = computeDVH(Tavri::CubicArray<float>(2, 1, 1, 1.0f),
                                    Tavri::GridSize(1, 1, 1), regions({{"R", all(2)}}));
        const std::string path = dir.file(std::string("dvh/") + file);
        fullDisk.linkAt(path);
        LogCapture log;
        EXPECT_THROW(storeDVHs(*dvh, dir.file("dvh")), DvhWriteError);
        EXPECT_TRUE(log.contains("\t<Error>Could not write DVH output file '" + path + "'</Error>"))
            << log.text();
        EXPECT_TRUE(boost::filesystem::is_symlink(path));
        EXPECT_EQ(fullDisk.files(), std::vector<std::string>());
    }
}

TEST(DoseVolumeHistogram, FailsOnANameThatIsNotARegularFileAndLeavesIt) {
    const struct {
        const char* name;
        std::function<void(const std::string& path)> make;
        boost::filesystem::file_type type;
    } cases[] = {
        {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         boost::filesystem::fifo_file},
        {"directory", [](const std::string& path) { boost::filesystem::create_directories(path); },
         boost::filesystem::directory_file},
        {"device",
         [](const std::string& path) { ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); },
         boost::filesystem::character_file},
    };
    for (const auto& c : cases) {
        for (const char* file : {"R.dvh", "R.txt"}) {
            SCOPED_TRACE(std::string(c.name) + " " + file);
            TempDir dir;
            const auto dvh = computeDVH(Tavri::CubicArray<float>(2, 1, 1, 1.0f),
                                        Tavri::GridSize(1, 1, 1), regions({{"R", all(2)}}));
            boost::filesystem::create_directories(dir.file("dvh"));
            const std::string path = dir.file(std::string("dvh/") + file);
            c.make(path);
            LogCapture log;
            EXPECT_THROW(storeDVHs(*dvh, dir.file("dvh")), DvhWriteError);
            EXPECT_EQ(log.records(),
                      std::vector<std::string>{"\t<Error>DVH output file '" + path +
                                               "' is not a regular file; nothing was written to "
                                               "it</Error>"});
            EXPECT_EQ(boost::filesystem::status(path).type(), c.type);
        }
    }
}
