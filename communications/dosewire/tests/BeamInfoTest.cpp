/*
 * Checks construction, equality, error texts and archive form of BeamInfo and of the machine
 * specification and container types that carry it. Values come from the factory F; round_trip
 * writes an object to bytes and reads it back, and its hex form lets a test replace the leading
 * fields to imitate other versions. The receipt number runs through the tests: it starts at 0, can
 * be updated, counts in equality and is stored in version 1 but not in version 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dosewire/BeamInfo.h"
#include "dosewire/MachineSpecification.h"
#include "dosewire/MachineSpecificationContainer.h"
#include "dosewire/tests/support/ArchiveRoundTrip.h"
#include "dosewire/tests/support/TestValueFactory.h"

namespace {

using Tavri::Array;
using Tavri::BeamInfo;
using Tavri::MachineSpecification;
using Tavri::MachineSpecificationContainer;
using Tavri::UserCredentials;
using F = Tavri::TestValueFactory;
using E = BeamInfo::Error;

// `error` is the expected ErrorType as a number, or -1 for acceptance. The rows fix the order of
// the checks: ID, name, energy, date, credentials (6) and last spaces in the ID (4). So "Linac
// 6MV" without an owner raises 6, and raises 4 once the owner is given.
TEST(BeamInfo, RaisesFirstFailingCheck) {
    const struct {
        const char* id;
        const char* name;
        const char* energy;
        const char* date;
        const char* owner;
        int error;
    } cases[] = {{"Linac_6MV", "Linac", "6MV", "2024", "me", -1},
                 {"", "", "", "", "", 0},
                 {"Linac_6MV", "", "", "", "", 1},
                 {"Linac_6MV", "Linac", "", "", "", 2},
                 {"Linac_6MV", "Linac", "6MV", "", "", 3},
                 {"Linac 6MV", "Linac", "6MV", "2024", "", 6},
                 {"Linac 6MV", "Linac", "6MV", "2024", "me", 4}};
    for (const auto& c : cases) {
        const std::string owner = c.owner;
        try {
            const BeamInfo info(
                F::text(c.id), F::text(c.name), F::text(c.energy), F::text(c.date),
                owner.empty() ? UserCredentials() : UserCredentials(F::text(owner)));
            EXPECT_EQ(c.error, -1) << c.id << " accepted";
            EXPECT_EQ(info.receiptNmbr(), 0u);
        } catch (const E& e) {
            EXPECT_EQ(static_cast<int>(e.type()), c.error) << e.what();
        }
    }
}

// The position in the list is the enum value, so reordering either one breaks the match: 4 is the
// text about spaces, 6 the one about credentials.
TEST(BeamInfo, ErrorTexts) {
    const std::vector<std::string> texts = {
        "No beam model ID provided to constructor",
        "No beam name provided to constructor",
        "No beam energy provided to constructor",
        "No commissioning date provided to constructor",
        "Beam model ID provided to constructor contains spaces.",
        "Specified version is not supported by BeamInfo::serialize()",
        "The user credentials are not valid.",
        "Unknown error in BeamInfo"};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(E(static_cast<E::ErrorType>(i)).what(), texts[i]) << i;
    }
}

TEST(MachineSpecification, ReceiptNumberTakesPartInEquality) {
    MachineSpecification a = F::machine();
    const MachineSpecification b = F::machine();
    EXPECT_TRUE(a == b);
    a.updateReceiptNmbr(4);
    EXPECT_EQ(a.receiptNmbr(), 4u);
    // A number set on the specification must show in its beam information as well.
    EXPECT_EQ(a.beamInfo().receiptNmbr(), 4u);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(F::machine("Other") != b);
    EXPECT_TRUE(F::machine("Linac_6MV", "OTHER") != b);
    EXPECT_EQ(F::str(b.beamModelID()), "Linac_6MV");
    EXPECT_EQ(F::str(b.energy()), "6MV");
}

TEST(MachineSpecificationContainer, ComparesMachinesInOrder) {
    const MachineSpecification machines[] = {F::machine("A"), F::machine("B")};
    const MachineSpecificationContainer ab(Array<MachineSpecification>(machines, machines + 2));
    // This list is a prefix of `ab`, so the comparison must notice the count and not only matching
    // leading machines.
    const MachineSpecificationContainer a(Array<MachineSpecification>(machines, machines + 1));
    ASSERT_EQ(ab.count(), 2u);
    EXPECT_EQ(F::str(ab.machine(1).beamModelID()), "B");
    EXPECT_TRUE(ab == MachineSpecificationContainer(ab));
    EXPECT_FALSE(ab == a);
    EXPECT_STREQ(
        MachineSpecificationContainer::Error(
            MachineSpecificationContainer::Error::UNSUPPORTED_VERSION)
            .what(),
        "Specified version is not supported by MachineSpecificationContainer::serialize()");
    EXPECT_STREQ(
        MachineSpecification::Error(MachineSpecification::Error::UNSUPPORTED_VERSION).what(),
        "Specified version is not supported by MachineSpecification::serialize()");
}

TEST(BeamInfo, VersionZeroReadsWithReceiptNumberZero) {
    BeamInfo info = F::beamInfo();
    info.updateReceiptNmbr(5);
    const std::string hex = round_trip::bodyHex(round_trip::write(info));
    // tracked, version 1, object 0, receipt number 5
    const std::string v1 = "01 01 01 01 00 01 05 ";
    ASSERT_EQ(hex.substr(0, v1.size()), v1);
    BeamInfo back = F::beamInfo("x");
    round_trip::read(round_trip::write(info), back);
    EXPECT_TRUE(back == info);

    // Version 0 has no receipt number: after tracked (01 01), version 0 (00) and object 0 (00) the
    // remaining fields follow directly. `back` still holds 5 from the read above, so a 0 proves
    // that the reader resets it.
    round_trip::read(round_trip::fromBodyHex("01 01 00 00 " + hex.substr(v1.size())), back);
    EXPECT_EQ(back.receiptNmbr(), 0u);
    EXPECT_EQ(F::str(back.beamModelID()), "Linac_6MV");

    try {
        // Only the version value differs from the bytes accepted above, 02 instead of 01, so the
        // refusal comes from the version alone.
        round_trip::read(round_trip::fromBodyHex("01 01 01 02 00 01 05 " + hex.substr(v1.size())),
                         back);
        FAIL() << "version 2 accepted";
    } catch (const E& e) {
        EXPECT_EQ(e.type(), E::UNSUPPORTED_VERSION);
    }
}

TEST(MachineSpecificationContainer, ArchiveRoundTripThroughSharedPointer) {
    MachineSpecification machines[] = {F::machine("A"), F::machine("B", "MLC2")};
    // Only the second machine gets a number, so losing it or mixing up the two machines would
    // show.
    machines[1].updateReceiptNmbr(3);
    const boost::shared_ptr<MachineSpecificationContainer> list(
        new MachineSpecificationContainer(Array<MachineSpecification>(machines, machines + 2)));
    const auto back =
        round_trip::readPointer<MachineSpecificationContainer>(round_trip::writePointer(list));
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == *list);
    EXPECT_EQ(back->machine(1).receiptNmbr(), 3u);
}

}  // namespace
