/*
 * Checks the XML list of beam models that BeamModelListWriterToStream produces, character by
 * character. The helpers build machine specifications in memory from an identifier, a name and a
 * receipt number and wrap them in a container, so neither a server nor a file is needed. Two tests
 * compare whole documents, one with two models and one with none, including tabs and the final
 * line break. The third calls the tag writer directly with input it skips or refuses.
 */
#include "CommissioningLib/CollimatorLimitsFactory.h"
#include "dosewire/BeamInfo.h"
#include "dosewire/MachineSpecification.h"
#include "dosewire/MachineSpecificationContainer.h"
#include "dosewire/UserCredentials.h"
#include "linacpush/BeamModelListWriterToStream.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <vector>

namespace {

using Tavri::Array;

Array<char> text(const std::string& s) {
    return Array<char>(s.begin(), s.end());
}

// Energy, date, credentials and limits are the same for each machine, so the expected documents
// differ only in identifier, name and receipt number.
Tavri::MachineSpecification machine(const std::string& id, const std::string& name,
                                    unsigned receipt) {
    // Three leaf edges bound two leaves, which is why there are two leaf retractions.
    const Tavri::CollimatorLimits limits = Tavri::CollimatorLimitsFactory()
                                               .setMlcType("MLCX")
                                               .setLeafEdges({-10, 0, 10})
                                               .setMaxLeafRetractions({20, 20})
                                               .setMaxXJawRetraction(20)
                                               .setMaxYJawRetraction(20)
                                               .make();
    Tavri::BeamInfo info(text(id), text(name), text("6MV"), text("2020-12-01.10:11:12"),
                         Tavri::UserCredentials(text("physics")));
    // The receipt number is not among the constructor arguments above, so it is set before the
    // specification is built from info.
    info.updateReceiptNmbr(receipt);
    return Tavri::MachineSpecification(info, limits);
}

boost::shared_ptr<Tavri::MachineSpecificationContainer> listOf(
    const std::vector<Tavri::MachineSpecification>& machines) {
    return boost::make_shared<Tavri::MachineSpecificationContainer>(
        Array<Tavri::MachineSpecification>(machines.begin(), machines.end()));
}

TEST(BeamModelListWriter, WritesTheDocumentByteForByte) {
    // The receipt numbers are the two ends of the 32-bit unsigned range: 0 has to be written
    // rather than skipped as empty, and 4294967295 must not turn into -1.
    const std::string document =
        BeamModelListWriterToStream::write(
            listOf({machine("LINAC1_6X", "a & b.bbm 1f2e", 0), machine("L2", "n", 4294967295u)}))
            ->str();
    EXPECT_EQ(document,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<DosvaraBeamModelList>\n"
              "\t<BeamModelNumber>2</BeamModelNumber>\n"
              "\t<BeamModel>\n"
              "\t\t<ID>LINAC1_6X</ID>\n"
              "\t\t<ReceiptNumber>0</ReceiptNumber>\n"
              "\t\t<Energy>6MV</Energy>\n"
              "\t\t<SourceFileName>a & b.bbm 1f2e</SourceFileName>\n"
              "\t\t<CommissioningDate>2020-12-01.10:11:12</CommissioningDate>\n"
              "\t</BeamModel>\n"
              "\t<BeamModel>\n"
              "\t\t<ID>L2</ID>\n"
              "\t\t<ReceiptNumber>4294967295</ReceiptNumber>\n"
              "\t\t<Energy>6MV</Energy>\n"
              "\t\t<SourceFileName>n</SourceFileName>\n"
              "\t\t<CommissioningDate>2020-12-01.10:11:12</CommissioningDate>\n"
              "\t</BeamModel>\n"
              "</DosvaraBeamModelList>\n");
}

// The count is still written for an empty list, with no BeamModel element after it.
TEST(BeamModelListWriter, EmptyListHasCountZero) {
    EXPECT_EQ(BeamModelListWriterToStream::write(listOf({}))->str(),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<DosvaraBeamModelList>\n"
              "\t<BeamModelNumber>0</BeamModelNumber>\n"
              "</DosvaraBeamModelList>\n");
}

TEST(BeamModelListWriter, TagWriterSkipsEmptyValuesAndRefusesBadStreams) {
    std::stringstream stream;
    BeamModelListWriterToStream::writeTag(stream, "CommissioningDate", "", 2);
    EXPECT_EQ(stream.str(), "");
    try {
        // An empty tag name is an error even though a value is given, whereas the empty value
        // above was silently left out.
        BeamModelListWriterToStream::writeTag(stream, "", "x", 1);
        // Reached only if nothing was thrown; FAIL also leaves the test at once.
        FAIL();
    } catch (const BeamModelListWriterToStream::Error& e) {
        EXPECT_STREQ(e.what(), "BeamModelListWriter: request to write empty tag.\n");
    }
    // Comes last because the fail state stays on the stream and would spoil the calls above.
    stream.setstate(std::ios::failbit);
    try {
        BeamModelListWriterToStream::writeTag(stream, "ID", "x", 1);
        FAIL();
    } catch (const BeamModelListWriterToStream::Error& e) {
        EXPECT_STREQ(e.what(), "BeamModelListWriter: request to write into invalid file.\n");
    }
}

}  // namespace
