/*
 * Checks how a structure set takes over its ROI list and how density settings, followed by the
 * density windows, rewrite or erase its ROIs. Each parameterized case builds a set with makeSet,
 * applies its settings together with the shared WINDOWS, and compares the remaining ROIs and the
 * captured log lines with what the case expects. The log capture has to be created before the
 * settings are applied, because erasures are reported during that call.
 */
#include "DesktopClientDICOM/StructureSet.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/LogCapture.h"

namespace {

struct RoiSpec {
    std::string name;
    float density;
};

// Numbers the ROIs from 1 in the order given and gives each one its own copy of the same contour,
// so the cases differ only in name and density.
std::unique_ptr<StructureSet> makeSet(const std::vector<RoiSpec>& rois) {
    auto list = std::make_unique<StructureSet::RoiList>();
    int number = 1;
    RoiContour contour;
    // The first point is repeated at the end, which closes the triangle.
    contour.points = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
    for (const RoiSpec& r : rois)
        list->push_back(std::make_unique<StructureSetRoi>(
            r.name, number++, std::vector<RoiContour>{contour}, r.density));
    // The list is passed as an lvalue and the constructor empties it, so it must not be used after
    // this call.
    return std::make_unique<StructureSet>("PID", "Name", "1.2.3", "1.2.9",
                                          std::vector<std::string>{"a", "b"}, "1.2.4", list);
}

// Each entry is lower bound, upper bound and replacement density. Both bounds belong to the
// window: 7.9 and 8.1 both become 8.0, and 4.64 becomes 4.54.
const std::vector<DensityOverrideRange> WINDOWS = {{7.9f, 8.1f, 8.0f}, {4.44f, 4.64f, 4.54f}};

struct Result {
    std::string name;
    float density;
    bool priority;
};

// Flattens the ROIs in list order, so expectations are compared by position and a changed order
// would show up as a mismatch.
std::vector<Result> results(const StructureSet& set) {
    std::vector<Result> r;
    for (const auto& roi : set.getRois())
        r.push_back({roi->getName(), roi->getDensity(), roi->hasPriority()});
    return r;
}

}  // namespace

TEST(StructureSetTest, TakesOverTheRoiListAndRefusesANullOne) {
    auto list = std::make_unique<StructureSet::RoiList>();
    list->push_back(std::make_unique<StructureSetRoi>("A", 3, std::vector<RoiContour>{}, -1.0f));
    const StructureSet set("PID", "Name", "1.2.3", "", {"u"}, "1.2.4", list);
    // The constructor takes ownership through the caller's pointer and leaves it null.
    EXPECT_EQ(list, nullptr);
    ASSERT_EQ(set.getRois().size(), 1u);
    EXPECT_EQ(set.getRois()[0]->getNumber(), 3);
    EXPECT_EQ(set.getPatientID(), "PID");
    EXPECT_EQ(set.getPatientName(), "Name");
    EXPECT_EQ(set.getStudyInstanceUID(), "1.2.3");
    EXPECT_EQ(set.getSOPInstanceUID(), "");
    EXPECT_EQ(set.getReferencedSOPInstanceUIDs(), std::vector<std::string>{"u"});
    EXPECT_EQ(set.getFrameOfReferenceUID(), "1.2.4");

    std::unique_ptr<StructureSet::RoiList> none;
    try {
        // FAIL returns from the test, so a constructor that accepts the null list cannot pass
        // unnoticed.
        StructureSet("PID", "Name", "1.2.3", "", {}, "1.2.4", none);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid Allocation of StructureSet");
    }
}

TEST(StructureSetTest, RoiKeepsItsContoursAndDensity) {
    StructureSetRoi roi("Lung", 7, {}, -1.0f);
    RoiContour c;
    c.points = {{1, 2}, {3, 4}, {1, 2}};
    c.z = 5;
    roi.addContour(c);
    // Adding an identical contour again must store a second entry; contours are not merged.
    roi.addContour(c);
    roi.setDensity(0.3f);
    EXPECT_EQ(roi.getContours().size(), 2u);
    EXPECT_EQ(roi.getContours()[1].z, 5);
    EXPECT_EQ(roi.getDensity(), 0.3f);
    // Setting a density on the ROI directly leaves its priority flag off.
    EXPECT_FALSE(roi.hasPriority());
}

// The name becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores. The records list the exact log lines in order; an empty list demands that nothing
// is logged.
struct DensityCase {
    const char* name;
    std::vector<RoiSpec> rois;
    std::vector<RoiDensitySetting> settings;
    std::vector<Result> expected;
    std::vector<std::string> records;
};

class StructureSetDensityTest : public ::testing::TestWithParam<DensityCase> {};

TEST_P(StructureSetDensityTest, AppliesTheSettingsThenTheMetalWindows) {
    const DensityCase& c = GetParam();
    auto set = makeSet(c.rois);
    LogCapture log;
    set->applyDensitySettings(c.settings, WINDOWS);
    const std::vector<Result> got = results(*set);
    // Stops the test on a size mismatch, since the loop below would otherwise read past the end of
    // the shorter list.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, c.expected[i].name);
        EXPECT_FLOAT_EQ(got[i].density, c.expected[i].density) << got[i].name;
        EXPECT_EQ(got[i].priority, c.expected[i].priority) << got[i].name;
    }
    EXPECT_EQ(log.records(), c.records);
}

// A setting holds the priority flag, the density and the ROI name, matched without regard to case.
// A negative density erases the ROI, while 0 is a valid density. With no settings the windows are
// skipped too: Rod stays at 8.05 although it lies between 7.9 and 8.1. With X, X, Y, erasing the
// first X moves the second into its place, so a loop that stepped on regardless would miss it.
INSTANTIATE_TEST_SUITE_P(
    Settings, StructureSetDensityTest,
    ::testing::Values(
        DensityCase{"NoSettingsChangeNothing", {{"Rod", 8.05f}}, {}, {{"Rod", 8.05f, false}}, {}},
        DensityCase{"LastMatchWins",
                    {{"Rectum", -1.0f}},
                    {{false, 1.0f, "RECTUM"}, {true, 1.05f, "rectum"}},
                    {{"Rectum", 1.05f, true}},
                    {}},
        DensityCase{"ZeroKeepsTheRoi",
                    {{"Air", -1.0f}},
                    {{false, 0.0f, "AIR"}},
                    {{"Air", 0.0f, false}},
                    {}},
        DensityCase{"NegativeErasesWithEscapedName",
                    {{"a<b", 1.2f}, {"Keep", -1.0f}},
                    {{false, -1e-6f, "A<B"}},
                    {{"Keep", -1.0f, false}},
                    {"\t<Notification>Erased ROI a&#60;b from structure set</Notification>"}},
        DensityCase{"ConsecutiveErasuresSkipNothing",
                    {{"X", -1.0f}, {"X", -1.0f}, {"Y", -1.0f}},
                    {{false, -1e-6f, "x"}},
                    {{"Y", -1.0f, false}},
                    {"\t<Notification>Erased ROI X from structure set</Notification>",
                     "\t<Notification>Erased ROI X from structure set</Notification>"}},
        DensityCase{
            "MetalWindowsInclusive",
            {{"Steel", 7.9f}, {"Ti", 4.64f}, {"Bone", 5.0f}, {"Body", -1.0f}, {"None", -1.0f}},
            {{false, 1.0f, "BODY"}},
            {{"Steel", 8.0f, false},
             {"Ti", 4.54f, false},
             {"Bone", 5.0f, false},
             {"Body", 1.0f, false},
             {"None", -1.0f, false}},
            {}},
        DensityCase{"SettingInAWindowIsMapped",
                    {{"Implant", -1.0f}},
                    {{true, 8.1f, "implant"}},
                    {{"Implant", 8.0f, true}},
                    {}},
        DensityCase{"UnmatchedSettingDoesNothing",
                    {{"Liver", 1.06f}},
                    {{true, 2.0f, "Kidney"}},
                    {{"Liver", 1.06f, false}},
                    {}},
        DensityCase{"NamesDifferingInCaseShareASetting",
                    {{"Ptv", -1.0f}, {"PTV", -1.0f}},
                    {{true, 1.1f, "ptv"}},
                    {{"Ptv", 1.1f, true}, {"PTV", 1.1f, true}},
                    {}}),
    [](const ::testing::TestParamInfo<DensityCase>& info) { return std::string(info.param.name); });

TEST(StructureSetTest, EmptySetIgnoresSettings) {
    auto set = makeSet({});
    LogCapture log;
    // Even the negative density logs nothing here, as there is no ROI to erase.
    set->applyDensitySettings({{false, -1e-6f, "BODY"}, {false, 1.0f, "X"}}, WINDOWS);
    EXPECT_TRUE(set->getRois().empty());
    EXPECT_TRUE(log.records().empty());
}
