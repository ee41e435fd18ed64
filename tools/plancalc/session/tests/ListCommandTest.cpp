// The beam-model and queue list commands against the stand-in server over loopback.
#include <gtest/gtest.h>

#include "plancalc/session/BeamModelListWriter.h"
#include "plancalc/session/BeamModelListWriterToStream.h"
#include "plancalc/session/QueueWriter.h"
#include "tests/support/ImportFixture.h"
#include "tests/support/SessionTestSupport.h"
#include "tests/support/TempDir.h"

namespace {

// Asks a server for its beam models or its queue, turns the answer into an XML document and checks
// that document. createList runs the session and reports through its flag whether it failed;
// writeToFile then puts the document into a file. Since createList takes only a host, the sessions
// have to be tuned for the started server before it is called. Splitting the version text and the
// errors of writeToFile are tested without a server. The constant is the version text expected in
// the queue test, whose server script sets none.
const char* const VERSION =
    "1.5.2.3330, UDI:(01)00000000000000(10)1523330(11)201228, 2.0.0Srv v1_57 REL";

TEST(BeamModelListTest, ListsTheServersBeamModelsByteForByte) {
    TempDir dir;
    Tavri::StandInServer server(standInOptions(machineFixture()));
    tuneSessionsFor(server);

    // Starts as true, so the check below passes only if createList really clears it.
    bool failed = true;
    auto document = BeamModelListWriter::createList("127.0.0.1", "physics", true, failed);
    EXPECT_FALSE(failed);
    const std::string path = dir.file("BeamModelList.xml");
    BeamModelListWriter::writeToFile(document, path);

    EXPECT_EQ(readWholeFile(path), expectedBeamModelList());
}

TEST(BeamModelListTest, EscapesServerTextsSoTheDocumentStaysWellFormed) {
    TempDir dir;
    // Puts characters with a meaning in XML into several fields, and a control character into the
    // energy.
    Tavri::StandInServer server(standInOptions(
        "{\"machines\": [{\"beamModelID\": \"A&B\", \"name\": \"<beam>\", "
        "\"energy\": \"6\\u001b[31m\", "
        "\"commissioningDate\": \"'d'\", \"owner\": \"o\", \"receiptNmbr\": 1, "
        "\"collimatorLimits\": {\"mlcType\": \"MLC120\", \"leafEdges\": [-1.0, 0.0, 1.0], "
        "\"maxLeafRetractions\": [20.0, 20.0], \"maxXJawRetraction\": 20.0, "
        "\"maxYJawRetraction\": 20.0}}], \"serverVersion\": \"x\\\"y\"}"));
    tuneSessionsFor(server);

    bool failed = true;
    auto document = BeamModelListWriter::createList("127.0.0.1", "physics", true, failed);
    EXPECT_FALSE(failed);
    // The escape character has no place in XML 1.0 and comes out as &#65533;, the replacement
    // character, while the harmless [31m after it stays. The version text x"y has no comma to
    // split at, so it goes whole into LibraryVersion and leaves the other three attributes empty.
    EXPECT_EQ(document->str(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<DosvaraBeamModelList DosvaraVersion=\"\" BuildType=\"\" UDI=\"\" "
              "LibraryVersion=\"x&#34;y\">\n"
              "\t<BeamModelNumber>1</BeamModelNumber>\n\t<BeamModel>\n\t\t<ID>A&#38;B</ID>\n"
              "\t\t<ReceiptNumber>1</ReceiptNumber>\n\t\t<Energy>6&#65533;[31m</Energy>\n"
              "\t\t<SourceFileName>&#60;beam&#62;</SourceFileName>\n"
              "\t\t<CommissioningDate>&#39;d&#39;</CommissioningDate>\n\t</BeamModel>\n"
              "</DosvaraBeamModelList>\n");
}

TEST(QueueListTest, ListsTheServersQueueByteForByte) {
    TempDir dir;
    // The second client has no name, which tests that an absent value leaves out its element
    // instead of writing an empty one.
    Tavri::StandInServer server(standInOptions(
        "{\"sessionId\": 42, \"queue\": ["
        "{\"client\": {\"ip\": \"10.0.0.5\", \"name\": \"Client <1>\", \"sessionID\": 7, "
        "\"credentials\": \"user\"}, \"request\": {\"calcRequestID\": \"R1\", "
        "\"patientModelID\": \"P&Q\", \"planID\": \"PL\", \"beamModelID\": \"B\", "
        "\"date\": \"D\", \"myID\": 1}},"
        "{\"client\": {\"ip\": \"10.0.0.6\", \"sessionID\": 8, \"credentials\": \"user\"}, "
        "\"request\": {\"calcRequestID\": \"R2\", \"patientModelID\": \"P2\", \"planID\": "
        "\"PL2\", \"beamModelID\": \"B2\", \"date\": \"D2\", \"myID\": 2}}]}"));
    tuneSessionsFor(server);

    bool failed = true;
    auto document = QueueWriter::createList("127.0.0.1", "physics", true, failed);
    EXPECT_FALSE(failed);
    const std::string path = dir.file("QueueList.xml");
    QueueWriter::writeToFile(document, path);
    // The session ID from the script and the version text share one element. The second QueueItem
    // starts directly with ClientIPAddress, because its ClientName is left out.
    const std::string expected =
        std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<DosvaraQueue>\n") +
        "\t<ServerVersion>Session ID [42], Version: [" + VERSION + "]</ServerVersion>\n" +
        "\t<QueueLengthNumber>2</QueueLengthNumber>\n"
        "\t<QueueItem>\n\t\t<ClientName>Client &#60;1&#62;</ClientName>\n"
        "\t\t<ClientIPAddress>10.0.0.5</ClientIPAddress>\n\t\t<RequestDate>D</RequestDate>\n"
        "\t\t<PatientModelID>P&#38;Q</PatientModelID>\n\t\t<PlanID>PL</PlanID>\n"
        "\t\t<BeamModelID>B</BeamModelID>\n\t</QueueItem>\n"
        "\t<QueueItem>\n\t\t<ClientIPAddress>10.0.0.6</ClientIPAddress>\n"
        "\t\t<RequestDate>D2</RequestDate>\n\t\t<PatientModelID>P2</PatientModelID>\n"
        "\t\t<PlanID>PL2</PlanID>\n\t\t<BeamModelID>B2</BeamModelID>\n\t</QueueItem>\n"
        "</DosvaraQueue>\n";
    EXPECT_EQ(readWholeFile(path), expected);
}

struct ListFailureCase {
    const char* name;
    const char* fault;
    const char* host;
    // Chooses the command: true runs the beam-model list, false the queue list. Each kind of
    // failure therefore stands in the table twice.
    bool models;
};

void PrintTo(const ListFailureCase& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class ListFailureTest : public testing::TestWithParam<ListFailureCase> {};

// A failed session gives an empty document and reports the failure to the caller.
TEST_P(ListFailureTest, GivesAnEmptyDocumentAndReportsTheFailure) {
    const ListFailureCase& c = GetParam();
    TempDir dir;
    Tavri::StandInServer server(standInOptions(machineFixture(), c.fault));
    tuneSessionsFor(server);

    // Starts as false, the reverse of the successful tests, so that createList has to set it.
    bool failed = false;
    auto document = c.models ? BeamModelListWriter::createList(c.host, "physics", true, failed)
                             : QueueWriter::createList(c.host, "physics", true, failed);
    EXPECT_TRUE(failed);
    // The document is dereferenced with no null check: a failure gives an empty stream, not a null
    // pointer, and callers have to look at the flag.
    EXPECT_EQ(document->str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, ListFailureTest,
    testing::Values(ListFailureCase{"ModelsUnreachable", "refuse-both", "127.0.0.1", true},
                    ListFailureCase{"QueueUnreachable", "refuse-both", "127.0.0.1", false},
                    ListFailureCase{"ModelsDroppedConnection", "drop-mid-frame", "127.0.0.1", true},
                    ListFailureCase{"QueueDroppedConnection", "drop-mid-frame", "127.0.0.1", false},
                    ListFailureCase{"ModelsEmptyHost", "", "", true},
                    ListFailureCase{"QueueEmptyHost", "", "", false}),
    [](const testing::TestParamInfo<ListFailureCase>& info) {
        return std::string(info.param.name);
    });

// A version text as the server sends it and the four parts expected from it; an empty string means
// that the attribute stays empty.
struct VersionCase {
    const char* text;
    const char* dosvaraVersion;
    const char* buildType;
    const char* udi;
    const char* libraryVersion;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ServerVersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P(ServerVersionTest, IsTakenApartIntoTheFourAttributes) {
    const VersionCase& c = GetParam();
    // Called directly on the text, so these cases need neither a server nor a document.
    const auto parts = BeamModelListWriterToStream::splitServerVersion(c.text);
    EXPECT_EQ(parts.dosvaraVersion, c.dosvaraVersion);
    EXPECT_EQ(parts.buildType, c.buildType);
    EXPECT_EQ(parts.udi, c.udi);
    EXPECT_EQ(parts.libraryVersion, c.libraryVersion);
}

// The rows fix where each piece goes. A second piece starting with UDI: is the UDI and leaves the
// build type empty, and Debug is the build type even when it comes last, so the last piece is not
// always the library version. A text without a comma, such as "1.5.3 x", is kept whole as the
// library version even if it starts like a version number.
INSTANTIATE_TEST_SUITE_P(
    Texts, ServerVersionTest,
    testing::Values(VersionCase{"1.5.2.3330, 2.0.0Srv v1_57 REL", "1.5.2.3330", "", "",
                                "2.0.0Srv v1_57 REL"},
                    VersionCase{"1.5.2.3330, UDI:(01)1(10)2, 2.0.0 REL", "1.5.2.3330", "",
                                "UDI:(01)1(10)2", "2.0.0 REL"},
                    VersionCase{"1.5.2.3330, Debug, UDI:(01)1, lib 2", "1.5.2.3330", "Debug",
                                "UDI:(01)1", "lib 2"},
                    VersionCase{"noSpaceAtAll", "", "", "", "noSpaceAtAll"},
                    VersionCase{"1.5.3 x", "", "", "", "1.5.3 x"}, VersionCase{"", "", "", "", ""},
                    VersionCase{"1.5.2.3330, Debug", "1.5.2.3330", "Debug", "", ""}),
    [](const testing::TestParamInfo<VersionCase>& info) {
        // Test names may hold only letters, digits and underscores, which rules out the version
        // texts, so the cases are numbered.
        return "Case" + std::to_string(info.index);
    });

TEST(ListWriterFileTest, RefusesAnEmptyPathBeforeTouchingAnyFile) {
    // The document is valid and not empty, so the error can come only from the path.
    auto document = std::make_shared<std::stringstream>("x");
    try {
        BeamModelListWriter::writeToFile(document, "");
        // Reached only if nothing was thrown; without it a missing error would let the test pass.
        FAIL();
    } catch (const BeamModelListWriter::Error& e) {
        EXPECT_STREQ(e.what(), "BeamModelListWriter initialized with empty path & file name");
    }
    try {
        QueueWriter::writeToFile(document, "");
        FAIL();
    } catch (const QueueWriter::Error& e) {
        EXPECT_STREQ(e.what(), "QueueWriter initialized with empty path & file name");
    }
}

TEST(ListWriterFileTest, ReportsAFileThatCannotBeCreated) {
    TempDir dir;
    auto document = std::make_shared<std::stringstream>("x");
    // The directory "missing" is never made, so the file in it cannot be created.
    const std::string path = dir.file("missing/QueueList.xml");
    try {
        QueueWriter::writeToFile(document, path);
        FAIL();
    } catch (const QueueWriter::Error& e) {
        // This message brings its own tab and Error element, unlike the plain text for an empty
        // path, so a caller that wraps messages has to treat the two differently.
        EXPECT_EQ(std::string(e.what()),
                  "\t<Error>Could not create Queue output file '" + path + "</Error>");
    }
}

}  // namespace
