// Forming the requests for the real import of the phantom against the stand-in server's real
// machine list.
#include <gtest/gtest.h>

#include "plancalc/session/CalcRequestManager.h"
#include "tests/support/PhantomImport.h"
#include "tests/support/SessionTestSupport.h"

namespace {

// Forms calculation requests from an imported plan and a machine list and checks which machine
// each beam gets. The suite fetches the list once from a server that lives only during the suite's
// setup, so the tests work from the stored list alone. Each test imports its own phantom, builds a
// manager from import and list, then takes the requests or catches the error. One parameterised
// body serves successful and failing choices; further tests cover an empty list, a second taking
// and an unknown error code.
class CalcRequestManagerTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        directory_ = new TempDir;
        Tavri::StandInServer server(standInOptions(phantomMachineFixture()));
        tuneSessionsFor(server);
        // Ownership passes to the static raw pointer, which the suite's teardown deletes.
        machines_ = fetchMachines().release();
    }
    static void TearDownTestSuite() {
        delete machines_;
        delete directory_;
    }

    // The phantom with one beam per model. Every import refuses a plan without beams, so an
    // empty list of beam models is the phantom's import with its list emptied.
    std::unique_ptr<AllDataManager> import(const std::vector<BeamModelVersionEntry>& models) {
        if (models.empty())
            return PhantomImport::withoutBeamModels(dir_);
        return PhantomImport::make(dir_, models);
    }

    TempDir dir_;
    LogCapture log_;
    static TempDir* directory_;
    static Tavri::MachineSpecificationContainer* machines_;
};

TempDir* CalcRequestManagerTest::directory_ = nullptr;
Tavri::MachineSpecificationContainer* CalcRequestManagerTest::machines_ = nullptr;

struct ChoiceCase {
    const char* name;
    // One entry per beam; a revision of -1 names none and leaves the choice to the manager.
    std::vector<BeamModelVersionEntry> models;
    std::vector<const char*> chosenNames;  // empty: the choice fails
    const char* error;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class MachineChoiceTest : public CalcRequestManagerTest,
                          public testing::WithParamInterface<ChoiceCase> {};

TEST_P(MachineChoiceTest, PicksTheNamedRevisionOrElseTheFirstOfTheHighest) {
    const ChoiceCase& c = GetParam();
    // Without a fetched list the dereferences below would be undefined, so the test stops here.
    ASSERT_NE(machines_, nullptr);
    auto data = import(c.models);
    if (c.chosenNames.empty()) {
        try {
            CalcRequestManager manager(*data, *machines_);
            FAIL() << "no error";
        } catch (const CalcRequestManager::Error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        return;
    }
    CalcRequestManager manager(*data, *machines_);
    auto requests = manager.calcRequests();
    // A fatal check, because the loop indexes chosenNames by the position of the request.
    ASSERT_EQ(requests->size(), c.chosenNames.size());
    for (std::size_t i = 0; i < requests->size(); ++i) {
        // Requests keep the order of the beams: with two models, index 0 belongs to LINAC1_6X with
        // an ID ending in _0, index 1 to LINAC1_10X with _1.
        EXPECT_EQ(toStdString((*requests)[i]->beamInfo().name()), c.chosenNames[i]) << i;
        EXPECT_EQ(toStdString((*requests)[i]->calcRequestID()),
                  "1.2.3/1.2.3.4_" + std::to_string(i));
    }
    // Forming requests stores no dose result, so the manager must still report results
    // outstanding.
    EXPECT_FALSE(manager.allStored());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, MachineChoiceTest,
    testing::Values(
        ChoiceCase{"HighestReceiptFirstOfEquals",
                   {{"LINAC1_6X", -1}, {"LINAC1_10X", -1}},
                   {"Linac 1 first", "Linac 1 high"},
                   ""},
        ChoiceCase{"NamedRevision", {{"LINAC1_6X", 3}}, {"Linac 1 old"}, ""},
        ChoiceCase{"NamedRevisionNotHeld",
                   {{"LINAC1_6X", 5}},
                   {},
                   "CRM: Requested machine specification not found on server: "
                   "'LINAC1_6X_revision 5'"},
        ChoiceCase{"LetterCaseDiffers",
                   {{"linac1_6x", -1}},
                   {},
                   "CRM: Requested machine specification not found on server: 'linac1_6x'"},
        ChoiceCase{"NoBeamModel", {}, {}, "CRM: Invalid plan data for calculation request: ''"}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(CalcRequestManagerTest, AnEmptyMachineListFailsBeforeAnythingIsLogged) {
    auto data = import({{"LINAC1_6X", -1}});
    const Tavri::MachineSpecificationContainer empty{Tavri::Array<Tavri::MachineSpecification>()};
    try {
        CalcRequestManager manager(*data, empty);
        FAIL() << "no error";
    } catch (const CalcRequestManager::Error& e) {
        EXPECT_STREQ(e.what(), "CRM: Empty set of machine specifications obtained from server: ''");
    }
    // The constructor logs this text for requests it forms, so its absence shows that the check on
    // the list comes first.
    EXPECT_EQ(log_.text().find("Issued calculation request"), std::string::npos) << log_.text();
}

TEST_F(CalcRequestManagerTest, HandsItsRequestsOutOnlyOnce) {
    auto data = import({{"LINAC1_6X", -1}});
    CalcRequestManager manager(*data, *machines_);
    EXPECT_EQ(manager.calcRequests()->size(), 1u);
    try {
        // The call above already took the requests; a second taking must throw instead of
        // returning null or an empty list.
        manager.calcRequests();
        FAIL() << "no error";
    } catch (const CalcRequestManager::Error& e) {
        EXPECT_EQ(e.code(), CalcRequestManager::Error::REQUESTS_TAKEN);
        EXPECT_STREQ(e.what(), "CRM: Illegal request for calculation request data: ''");
    }
}

TEST(CalcRequestManagerErrorTest, UnknownCodesHaveTheFallbackText) {
    // The detail text "x" is dropped when the code is unknown.
    EXPECT_STREQ(CalcRequestManager::Error(9, "x").what(),
                 "CRM: Unknown error in CalcRequestManager");
}

}  // namespace
