/*
 * Feeds small XML beam model documents to BeamModelIO and checks the fields that come out or the
 * exact error text. A test usually starts from the map that goodFields returns, with dotted keys
 * such as mlcgeometry.sid, changes a few entries, and has documentOf turn the map into XML. That
 * text then goes through readDocument when a record is expected, or through failureOf when an
 * error message is. The expected messages are compared word for word, so a change of wording in
 * the reader has to be made here too. The nominal energy parser is also called directly, without a
 * document.
 */
#include "BeamModelIO/AnnotatedPhotonSourceModel.h"
#include "BeamModelIO/BeamModelIO.h"
#include "tests/support/BbmTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace {

using bbmtest::Fields;
using Tavri::BeamModelIO;

// Reading takes two steps, text to property tree and tree to record, and either one can throw.
// Malformed XML fails in the first, missing or bad content in the second.
BeamModelIO readDocument(const std::string& xml) {
    return BeamModelIO(BeamModelIO::convertStringToPt(xml));
}

// Turns the outcome into a string, so that an unexpected success shows up as a mismatch with "<no
// failure>" in the test output. Only std::runtime_error is caught; an exception of another kind
// passes through and fails the test by itself.
std::string failureOf(const std::string& xml) {
    try {
        readDocument(xml);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no failure>";
}

// Exact comparison of doubles works here because values such as 20.5 and 100.25 have exact binary
// forms. The collimator numbers differ from one another (121.25, 122.25, 128.25), so two swapped
// fields would be noticed.
TEST(BeamModelIOContent, ReadsEveryFieldOfAGoodDocument) {
    const BeamModelIO record = readDocument(bbmtest::documentOf(bbmtest::goodFields()));
    EXPECT_EQ(record.ver, "2.1");
    EXPECT_EQ(record.creation_step_index, 7);
    EXPECT_EQ(record.creation_message, "commissioned");
    EXPECT_EQ(record.source_model_id, "Linac1_6X");
    EXPECT_EQ(record.vendor_id, "elekta");
    EXPECT_EQ(record.nominal_energy_id, "6X");
    EXPECT_EQ(record.nominal_energy, 6.0);
    EXPECT_EQ(record.pri_weight, 1.5);
    EXPECT_EQ(record.e_fluence_profile_unit, 20.5);
    EXPECT_EQ(record.e_fluence_profile, (std::vector<double>{1.0, 0.5, 0.0}));
    EXPECT_EQ(record.sid, 1000.0);
    EXPECT_EQ(record.type, "MLCX");
    EXPECT_EQ(record.leaf_edges, (std::vector<double>{-10, 0, 10}));
    EXPECT_EQ(record.max_leaf_retractions, (std::vector<double>{200, 200}));
    EXPECT_EQ(record.max_yjaw_retraction, 100.25);
    EXPECT_EQ(record.xjaw_end_correction, 121.25);
    EXPECT_EQ(record.leaf_gap_width, 122.25);
    EXPECT_EQ(record.mlc_scatter, 128.25);
}

TEST(BeamModelIOContent, ReadsTopLevelElementsInAnyOrderAndIgnoresOthers) {
    const std::string good = bbmtest::documentOf(bbmtest::goodFields());
    const std::size_t mlc = good.find("<mlcgeometry>");
    // Moves everything from <mlcgeometry> onward to the front, after an unknown element. The XML
    // declaration is cut from the part that now comes second, because a declaration may stand only
    // at the very start of a document.
    const std::string reordered =
        "<other>x</other>\n" + good.substr(mlc) + good.substr(0, mlc).substr(good.find("?>") + 2);
    EXPECT_EQ(readDocument(reordered).type, "MLCX");
}

TEST(BeamModelIOContent, DefaultsWithoutCreationInfo) {
    // With all three keys gone the reader falls back to defaults. That differs from the
    // EmptyCreationInfo case below, where the element is present but empty and reading fails.
    Fields f = bbmtest::goodFields();
    f.erase("beammodelinfo.ver");
    f.erase("beammodelinfo.creation_step_index");
    f.erase("beammodelinfo.creation_message");
    const BeamModelIO record = readDocument(bbmtest::documentOf(f));
    EXPECT_EQ(record.ver, "1.0");
    EXPECT_EQ(record.creation_step_index, -1);
    EXPECT_EQ(record.creation_message, "unknown");
}

TEST(BeamModelIOContent, OptionalCollimatorParametersFallBackToDefaults) {
    // Empty text and text that is no number both lead to the default, without an error. Other
    // collimator values are mandatory: a missing xjaw_height or sid is reported as a failure in
    // the cases below.
    for (const std::string& value : {std::string(), std::string("wide")}) {
        Fields f = bbmtest::goodFields();
        for (const char* name : {"leaf_gap_width", "xjaw_shift", "yjaw_shift", "leaf_shift",
                                 "xjaw_backscatter", "yjaw_backscatter", "mlc_scatter"}) {
            f[std::string("mlcgeometry.") + name] = value;
        }
        const BeamModelIO record = readDocument(bbmtest::documentOf(f));
        EXPECT_EQ(record.leaf_gap_width, 0.1) << value;
        EXPECT_EQ(record.xjaw_shift, 0.0);
        EXPECT_EQ(record.yjaw_shift, 0.0);
        EXPECT_EQ(record.leaf_shift, 0.0);
        EXPECT_EQ(record.xjaw_backscatter, 0.0);
        EXPECT_EQ(record.yjaw_backscatter, 0.0);
        EXPECT_EQ(record.mlc_scatter, 0.0);
    }
}

TEST(BeamModelIOContent, ReadsNumbersWithSurroundingWhiteSpaceAndNegativeZeroLastEntry) {
    Fields f = bbmtest::goodFields();
    f["photonsourcemodel.b_pri"] = "\n      4.25\n    ";
    // Negative zero compares equal to 0.0, so this list meets the rule that the last entry must be
    // zero.
    f["photonsourcemodel.e_fluence_profile"] =
        "<e_fluence_profile_value>2</e_fluence_profile_value>"
        "<e_fluence_profile_value>-0</e_fluence_profile_value>";
    const BeamModelIO record = readDocument(bbmtest::documentOf(f));
    EXPECT_EQ(record.b_pri, 4.25);
    EXPECT_EQ(record.e_fluence_profile.size(), 2u);
}

// One way to spoil a good document. The name becomes part of the test name, so it must be unique
// and made of letters and digits; change edits a fresh field map in place; expected is the whole
// message, not a fragment.
struct ContentCase {
    const char* name;
    std::function<void(Fields&)> change;
    std::string expected;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// ContentCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const ContentCase& c, std::ostream* os) {
    *os << c.name;
}

class BeamModelIOFailure : public ::testing::TestWithParam<ContentCase> {};

TEST_P(BeamModelIOFailure, ReportsTheFixedText) {
    Fields f = bbmtest::goodFields();
    GetParam().change(f);
    EXPECT_EQ(failureOf(bbmtest::documentOf(f)), GetParam().expected);
}

const std::string kLastEntry =
    "The last entry of the list of \"e_fluence_profile_value\" entries under "
    "\"e_fluence_profile\" is required to have the value '0.0'";

// The messages depend on the kind of value. Numeric source and collimator parameters give "Could
// not read PT data" whether they are missing or unreadable, while sid, the lists and the creation
// index tell a missing node from a failed conversion. The quoted "i" and "d" are the type names
// GCC and Clang produce for int and double.
INSTANTIATE_TEST_SUITE_P(
    Cases, BeamModelIOFailure,
    ::testing::Values(
        ContentCase{"EmptyCreationInfo",
                    [](Fields& f) {
                        // The version is removed as well, yet the message is expected to name
                        // creation_step_index.
                        f.erase("beammodelinfo.ver");
                        f.erase("beammodelinfo.creation_step_index");
                        f.erase("beammodelinfo.creation_message");
                        f["beammodelinfo"] = "";
                    },
                    "Error when parsing beam model: No such node "
                    "(beammodelinfo.creation_step_index)"},
        ContentCase{"CreationIndexNotANumber",
                    [](Fields& f) { f["beammodelinfo.creation_step_index"] = "seven"; },
                    "Error when trying to get data from beam model: 'conversion of data to type "
                    "\"i\" failed"},
        ContentCase{"MissingSourceParameter", [](Fields& f) { f.erase("photonsourcemodel.b_pri"); },
                    "Could not read PT data \"photonsourcemodel.b_pri\""},
        ContentCase{"SourceParameterWithUnit",
                    [](Fields& f) { f["photonsourcemodel.sigma_e"] = "3.5 mm"; },
                    "Could not read PT data \"photonsourcemodel.sigma_e\""},
        ContentCase{"MissingSid", [](Fields& f) { f.erase("mlcgeometry.sid"); },
                    "Error when parsing beam model: No such node (mlcgeometry.sid)"},
        ContentCase{"MissingCollimatorParameter",
                    [](Fields& f) { f.erase("mlcgeometry.xjaw_height"); },
                    "Could not read PT data \"mlcgeometry.xjaw_height\""},
        ContentCase{"MissingFluenceProfile",
                    [](Fields& f) { f.erase("photonsourcemodel.e_fluence_profile"); },
                    "Error when parsing beam model: No such node "
                    "(photonsourcemodel.e_fluence_profile)"},
        ContentCase{"FluenceProfileNotEndingInZero",
                    [](Fields& f) {
                        // Close to zero is not enough: a last entry of 0.001 is refused.
                        f["photonsourcemodel.e_fluence_profile"] =
                            "<e_fluence_profile_value>1</e_fluence_profile_value>"
                            "<e_fluence_profile_value>0.001</e_fluence_profile_value>";
                    },
                    kLastEntry},
        ContentCase{"FluenceProfileEndingInNaN",
                    [](Fields& f) {
                        // The entry already fails as a number, so the conversion message appears
                        // and not the one about the last entry.
                        f["photonsourcemodel.e_fluence_profile"] =
                            "<e_fluence_profile_value>nan</e_fluence_profile_value>";
                    },
                    "Error when trying to get data from beam model: 'conversion of data to type "
                    "\"d\" failed"},
        ContentCase{"CommentInFluenceProfile",
                    [](Fields& f) { f["photonsourcemodel.e_fluence_profile"] = "<!-- none -->"; },
                    "Can only have \"e_fluence_profile_value\" entries under "
                    "\"e_fluence_profile\""},
        ContentCase{"FluenceProfileWithoutEntries",
                    [](Fields& f) { f["photonsourcemodel.e_fluence_profile"] = " "; },
                    "The list of \"e_fluence_profile_value\" entries under "
                    "\"e_fluence_profile\" is required to end with the value '0.0' but is "
                    "empty"},
        ContentCase{"ForeignLeafEdgeEntry",
                    [](Fields& f) {
                        // A valid first entry does not save the list; one child with another name
                        // is enough to refuse it.
                        f["mlcgeometry.leaf_edges"] = "<leaf_edge>1</leaf_edge><edge>2</edge>";
                    },
                    "Can only have \"leaf_edge\" entries under \"leaf_edges\""},
        ContentCase{"AttributeInRetractions",
                    [](Fields& f) {
                        // The regular list has to go first, so that the one with the attribute is
                        // the only one in the document.
                        f.erase("mlcgeometry.max_leaf_retractions");
                        // The field map has no way to express attributes, so this value closes its
                        // own <zz> element, inserts the list, and opens a second <zz> for the
                        // closing tag that follows. The property tree stores an attribute as an
                        // extra child node, which therefore counts as a foreign entry, as the XML
                        // comment does in CommentInFluenceProfile.
                        f["mlcgeometry.zz"] =
                            "</zz><max_leaf_retractions unit=\"mm\">"
                            "<retraction>1</retraction>"
                            "</max_leaf_retractions><zz>";
                    },
                    "Can only have \"retraction\" entries under \"max_leaf_retractions\""},
        ContentCase{"LeafEdgeNotANumber",
                    [](Fields& f) { f["mlcgeometry.leaf_edges"] = "<leaf_edge>a</leaf_edge>"; },
                    "Error when trying to get data from beam model: 'conversion of data to type "
                    "\"d\" failed"},
        ContentCase{"EnergyAboveRange",
                    [](Fields& f) { f["photonsourcemodel.nominal_energy"] = "25.5"; },
                    "Conversion of nominal energy ID into nominal energy: value out of bounds"},
        ContentCase{"EnergyStartingWithLetter",
                    [](Fields& f) { f["photonsourcemodel.nominal_energy"] = "X6"; },
                    "Conversion of nominal energy ID into nominal energy failed"},
        ContentCase{"EnergyNotANumber",
                    [](Fields& f) { f["photonsourcemodel.nominal_energy"] = "nan"; },
                    "Conversion of nominal energy ID into nominal energy: value out of bounds"}),
    [](const ::testing::TestParamInfo<ContentCase>& info) { return info.param.name; });

// Neither input is reported as malformed XML; both get the message about constructing the record.
TEST(BeamModelIOContent, RefusesDocumentsWithoutContent) {
    EXPECT_EQ(failureOf(""), "Constructing BeamModelIO with invalid input");
    EXPECT_EQ(failureOf("<?xml version=\"1.0\"?>"), "Constructing BeamModelIO with invalid input");
}

TEST(BeamModelIOContent, DocumentUnderOneRootFailsAtTheFirstSourceKey) {
    // Keys are looked up from the top level, so nothing is found below <root>. Absent creation
    // info only yields defaults, which makes source_model_id the first key to fail. The text
    // passed to size() must match the declaration documentOf writes, character for character, or
    // the cut lands in the wrong place.
    const std::string xml =
        "<root>" +
        bbmtest::documentOf(bbmtest::goodFields())
            .substr(std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n").size()) +
        "</root>";
    EXPECT_EQ(failureOf(xml),
              "Error when parsing beam model: No such node (photonsourcemodel.source_model_id)");
}

TEST(BeamModelIOContent, MalformedXmlNamesTheReaderMessage) {
    const std::string message = failureOf("<photonsourcemodel><a></photonsourcemodel>");
    // Searching backward from position 0 can match only at the start, so this is a prefix test.
    // The remainder is the XML parser's own wording and is left open.
    EXPECT_EQ(
        message.rfind("Error when trying to convert data from String to Pt (error message: '", 0),
        0u)
        << message;
}

// Leading blanks are skipped and whatever follows the longest readable number is ignored: "1e1FFF"
// is read as 1e1, giving 10, and "0x10" as hexadecimal 16. The limits 1 and 25 are themselves
// accepted.
TEST(NominalEnergy, AcceptsNumberPrefixesWithinBounds) {
    struct Case {
        const char* text;
        double energy;
    } cases[] = {{"6X", 6.0},      {"1", 1.0},       {"25", 25.0},
                 {"  15MV", 15.0}, {"1e1FFF", 10.0}, {"0x10", 16.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(Tavri::AnnotatedPhotonSourceModel::extractNominalEnergyFromID(c.text), c.energy)
            << c.text;
    }
    // Covers values just outside the limits, infinity, a negative number, and 1e400, which is too
    // large for a double. Each must surface as std::runtime_error.
    for (const char* bad : {"0.99", "25.0001", "inf", "-6", "1e400"}) {
        EXPECT_THROW(Tavri::AnnotatedPhotonSourceModel::extractNominalEnergyFromID(bad),
                     std::runtime_error)
            << bad;
    }
}

// Text fields become "XXX", numbers 9999 and the leaf edge list empty. The version survives as
// "2.1" and does not return to the default "1.0", so a reset record still carries creation info
// from its document.
TEST(BeamModelIOContent, ResetSetsSentinels) {
    BeamModelIO record = readDocument(bbmtest::documentOf(bbmtest::goodFields()));
    record.reset();
    EXPECT_EQ(record.source_model_id, "XXX");
    EXPECT_EQ(record.type, "XXX");
    EXPECT_EQ(record.nominal_energy_id, "9999");
    EXPECT_EQ(record.sid, 9999.0);
    EXPECT_EQ(record.mlc_scatter, 9999.0);
    EXPECT_TRUE(record.leaf_edges.empty());
    EXPECT_EQ(record.ver, "2.1");
}

}  // namespace
