// The import's rules one step at a time; the program tests run them together.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/numeric/ublas/matrix.hpp>

#include "plancalc/import/importSteps.h"
#include "tests/support/LogCapture.h"

namespace {

using importSteps::check;
using importSteps::validateFramesOfReference;

// One row of the validation table: a severity level and whether the compared values differ, then
// the two outcomes expected. A row with throws and warns both false also demands an empty log.
struct LevelCase {
    const char* name;
    ValidationLevel level;
    bool mismatch;
    bool throws;
    bool warns;
};

class ValidationLevelTest : public testing::TestWithParam<LevelCase> {};

// Runs check once per row and observes both of its channels, the exception and the client log,
// since a level may use one, the other or neither.
TEST_P(ValidationLevelTest, NoneSkipsWarningLogsErrorStops) {
    const LevelCase& c = GetParam();
    LogCapture log;
    bool threw = false;
    try {
        // The message holds an ampersand on purpose: the exception must carry it raw, while the
        // log record must carry it escaped as &#38; to stay valid XML.
        check(c.level, c.mismatch, "PatientID & name differ");
    } catch (const AllDataManager::Error& e) {
        threw = true;
        EXPECT_STREQ(e.what(), "PatientID & name differ");
    }
    EXPECT_EQ(threw, c.throws);
    // Compared in both directions, so an Error row also fails if check writes a Warning record
    // besides throwing.
    EXPECT_EQ(log.contains("\t<Warning>PatientID &#38; name differ</Warning>"), c.warns)
        << log.text();
    // For the silent rows the absence of this one warning is not enough: no record of another kind
    // may appear either.
    if (!c.throws && !c.warns) {
        EXPECT_TRUE(log.records().empty()) << log.text();
    }
}

// With a mismatch each level has its own outcome: None nothing, Warning a record, Error an
// exception. The two match rows show that the stricter levels stay silent when nothing differs.
INSTANTIATE_TEST_SUITE_P(
    Levels, ValidationLevelTest,
    testing::Values(LevelCase{"NoneMismatch", ValidationLevel::None, true, false, false},
                    LevelCase{"WarningMismatch", ValidationLevel::Warning, true, false, true},
                    LevelCase{"ErrorMismatch", ValidationLevel::Error, true, true, false},
                    LevelCase{"WarningMatch", ValidationLevel::Warning, false, false, false},
                    LevelCase{"ErrorMatch", ValidationLevel::Error, false, false, false}),
    [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

// The matrix is the 4 by 4 identity because the choice under test is judged by the two frame
// names; a new object per call lets the test tell equal registrations apart.
std::shared_ptr<Registration> registration(const std::string& from, const std::string& to) {
    return std::make_shared<Registration>(from, to,
                                          boost::numeric::ublas::identity_matrix<double>(4));
}

// One row of inputs and expected outcome. The image set's own frame and UID are fixed in the test
// body, so a row varies the structure set, the plan and the registrations around them.
struct FrameCase {
    const char* name;
    std::string structureSetFrame;
    std::string planFrame;
    std::string planStructureSetUID;
    std::vector<std::shared_ptr<Registration>> registrations;
    int chosen;         // index into registrations; -1: none
    const char* error;  // empty: accepted
    const char* warning;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class FramesOfReferenceTest : public testing::TestWithParam<FrameCase> {};

// The image set lies in frame "A", its structure set is "SS".
TEST_P(FramesOfReferenceTest, ChoosesTheRegistrationFromTheImageSetToThePlan) {
    const FrameCase& c = GetParam();
    LogCapture log;
    std::shared_ptr<Registration> chosen;
    std::string error;
    try {
        // If this call throws, the assignment does not happen and chosen stays null, so rows that
        // expect an error also use -1 for the chosen index.
        chosen = validateFramesOfReference("A", c.structureSetFrame, c.planFrame, "SS",
                                           c.planStructureSetUID, c.registrations);
    } catch (const AllDataManager::Error& e) {
        error = e.what();
    }
    // An accepted row leaves error empty, so this one comparison checks both that nothing was
    // thrown and, for refused rows, the complete text.
    EXPECT_EQ(error, c.error);
    // Pointers are compared, not contents: with two equal A to B registrations only the object at
    // index 0 passes.
    if (c.chosen < 0)
        EXPECT_EQ(chosen, nullptr);
    else
        EXPECT_EQ(chosen, c.registrations[static_cast<std::size_t>(c.chosen)]);
    // A row without a warning text demands that the log holds no Warning record at all.
    if (*c.warning)
        EXPECT_TRUE(log.contains(std::string("\t<Warning>") + c.warning + "</Warning>"))
            << log.text();
    else
        EXPECT_EQ(log.text().find("<Warning>"), std::string::npos) << log.text();
}

const char* const MISMATCH_NO_REGISTRATION =
    "Frames of Reference of Structure/Image Set and Plan do not match, and no Registration "
    "given.";
const char* const MISMATCH_NO_LINK =
    "Frames of Reference of Structure/Image Set and Plan do not match, none of the "
    "Registrations given provided a link.";

// Direction and order matter here. With A to C and A to B given and the plan in B, index 1 is
// chosen; B to A alone is not turned round and is refused. A plan that names the structure set
// "SS" gets no registration even though A to C would fit.
INSTANTIATE_TEST_SUITE_P(
    Frames, FramesOfReferenceTest,
    testing::Values(
        FrameCase{"SameFrame", "A", "A", "", {}, -1, "", ""},
        FrameCase{"StructureSetElsewhere",
                  "B",
                  "A",
                  "",
                  {},
                  -1,
                  "Frames of Reference of Structure Set and Image Set do not match - ROI contours "
                  "must be defined in Frame of Reference of Image Set.",
                  ""},
        FrameCase{"PhantomPlan",
                  "A",
                  "",
                  "",
                  {},
                  -1,
                  "",
                  "Treatment plan has no valid coordinate system association with image set, is "
                  "treated as a phantom plan."},
        FrameCase{"DrawnOnThisStructureSetInAnotherFrame",
                  "A",
                  "C",
                  "SS",
                  {registration("A", "C")},
                  -1,
                  "",
                  "Treatment plan references the structure set but lies in Frame of Reference C "
                  "while the image set lies in A; no registration is applied."},
        FrameCase{"NoRegistration", "A", "C", "", {}, -1, MISMATCH_NO_REGISTRATION, ""},
        FrameCase{"TheSecondRegistrationLinks",
                  "A",
                  "B",
                  "",
                  {registration("A", "C"), registration("A", "B")},
                  1,
                  "",
                  ""},
        FrameCase{"TheFirstOfTwoLinks",
                  "A",
                  "B",
                  "OTHER",
                  {registration("A", "B"), registration("A", "B")},
                  0,
                  "",
                  ""},
        FrameCase{"OnlyTheReverseLinks",
                  "A",
                  "B",
                  "",
                  {registration("B", "A")},
                  -1,
                  MISMATCH_NO_LINK,
                  ""}),
    [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

}  // namespace
